/*
 * Distributes blocks over pages in a single forward pass. The paginator keeps a cursor on the last
 * page, and flow puts each block there, splits it or opens a new page, looping until the block is
 * used up. Two flags steer this: `empty_` drops the space before a block at the top of a page, and
 * `fresh_` tells that another new page would gain nothing, which keeps the loop from running
 * forever. Contents are moved out as they are placed, so a paginator can run only once.
 */
#include "render/flow.hpp"

#include <algorithm>
#include <limits>

namespace brenvolta_documents::render {

namespace {

// Tolerance for rounding in summed heights, so a block that fits exactly is not pushed to the next
// page.
constexpr double epsilon = 1e-6;

// The smallest first part a block can leave on a page.
double first_piece(const Block& block) {
  if (!block.breakable) return block.content.height;
  double smallest = block.content.height;
  for (const auto& item : block.content.items) {
    // Only text offers a place to cut; rules, boxes and pictures do not. With height 40, baselines
    // at 10 and 24 and an inset of 3, the result is 10 + 3 = 13.
    if (std::holds_alternative<GlyphRun>(item)) {
      smallest = std::min(smallest, primitive_bottom(item) + block.split_inset);
    }
  }
  return smallest;
}

struct Split {
  Fragment first;
  Fragment rest;
};

// Cuts a fragment at `height`: what ends above the cut stays, the rest moves
// to the top of a new fragment.
Split split(const Fragment& content, double height, double inset) {
  Split out;
  double first_bottom = 0;
  double rest_top = std::numeric_limits<double>::max();
  for (const auto& item : content.items) {
    const double bottom = primitive_bottom(item);
    // Each item goes whole to one side, so a box that spans the cut moves to the rest.
    if (bottom <= height + epsilon - inset) {
      out.first.items.push_back(item);
      first_bottom = std::max(first_bottom, bottom);
    } else {
      rest_top = std::min(rest_top, primitive_top(item));
      out.rest.items.push_back(item);
    }
  }
  // With one side empty there is no usable cut. The heights stay unset, and flow checks both sides
  // before using them.
  if (out.first.items.empty() || out.rest.items.empty()) return out;
  out.first.height = first_bottom + inset;
  // Take height 40, lines with tops 3 and 17 and baselines 10 and 24, a cut at 20 and an inset of
  // 3. The first part is 10 + 3 = 13 high, the rest moves up by 17 - 3 = 14 so its line starts at
  // 3 again, and its height is 40 - 14 = 26.
  const double shift = std::max(0.0, rest_top - inset);
  for (auto& item : out.rest.items) translate(item, 0, -shift);
  out.rest.height = std::max(0.0, content.height - shift);
  return out;
}

class Paginator {
 public:
  Paginator(std::vector<Block> blocks, const PageArea& area)
      : blocks_(std::move(blocks)), area_(area) {
    pages_.emplace_back();
    y_ = area_.top;
  }

  std::vector<Page> run() {
    for (std::size_t i = 0; i < blocks_.size(); ++i) flow(i);
    return std::move(pages_);
  }

 private:
  double full_height() const { return area_.bottom - area_.top; }

  void place(Fragment content, double space) {
    y_ += space;
    for (auto& item : content.items) {
      translate(item, area_.left, y_);
      pages_.back().push_back(std::move(item));
    }
    y_ += content.height;
    empty_ = false;
  }

  void new_page(const Block& block) {
    pages_.emplace_back();
    y_ = area_.top;
    empty_ = true;
    // Placing the header clears `empty_`, while `fresh_` is set regardless: a page holding only a
    // repeated header still counts as fresh.
    if (block.header) place(*block.header, 0);
    fresh_ = true;
  }

  // Height that the block at `i` and the blocks it is kept with need on this page.
  double chain_need(std::size_t i, double space) const {
    double need = space;
    for (std::size_t j = i; j < blocks_.size(); ++j) {
      if (j > i) need += blocks_[j].space_before;
      if (!blocks_[j].keep_with_next || j + 1 == blocks_.size()) {
        // The chain ends at the first block not kept with its successor, and only that block's
        // smallest piece has to fit. A title 20 high after a space of 10, then a block with 5
        // before it and a first piece of 13, needs 10 + 20 + 5 + 13 = 48.
        need += first_piece(blocks_[j]);
        break;
      }
      need += blocks_[j].content.height;
    }
    return need;
  }

  void flow(std::size_t i) {
    Block& block = blocks_[i];
    for (;;) {
      const double space = empty_ ? 0 : block.space_before;
      const double available = area_.bottom - y_ - space;
      if (block.keep_with_next && !fresh_) {
        const double need = chain_need(i, space);
        // A chain taller than a full page would not fit on a new one either, so it is not moved
        // for that reason.
        if (need > area_.bottom - y_ + epsilon && need <= full_height()) {
          new_page(block);
          continue;
        }
      }
      if (block.content.height <= available + epsilon) {
        place(std::move(block.content), space);
        fresh_ = false;
        return;
      }
      const double header = block.header ? block.header->height : 0;
      // A block not marked breakable is cut only when it is too tall even for a new page below its
      // header.
      if (block.breakable || block.content.height > full_height() - header + epsilon) {
        Split parts = split(block.content, available, block.split_inset);
        if (!parts.first.items.empty() && !parts.rest.items.empty()) {
          place(std::move(parts.first), space);
          block.content = std::move(parts.rest);
          // The rest continues directly below the repeated header. Each split takes at least one
          // item out of the block, so repeated splitting comes to an end.
          block.space_before = 0;
          new_page(block);
          continue;
        }
      }
      if (fresh_) {
        place(std::move(block.content), space);  // fits nowhere: overflows this page alone
        fresh_ = false;
        return;
      }
      new_page(block);
    }
  }

  std::vector<Block> blocks_;
  PageArea area_;
  std::vector<Page> pages_;
  double y_ = 0;
  bool empty_ = true;  // nothing placed yet on this page
  bool fresh_ = true;  // nothing but a repeated header placed yet on this page
};

}  // namespace

std::vector<Page> paginate(std::vector<Block> blocks, const PageArea& area) {
  return Paginator(std::move(blocks), area).run();
}

}  // namespace brenvolta_documents::render
