/*
 * Turns a document model into blocks of positioned text, lines, boxes and pictures, and hands them
 * to the paginator. Layout runs in one pass: the first page's parts go in first, then the sections
 * in model order, each measured in points and appended together with the space above it. Fragments
 * are built around their own origin at the left edge of the text area; margins come in only when
 * pages are made or a footer is placed. Images load through a cache that lasts for one layout and
 * gathers failures as messages, so a bad image leaves a gap in the page while the layout carries
 * on. Footers are built separately, because they need the total page count.
 */
#include "render/template.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_documents/render.hpp>
#include <cmath>
#include <map>

#include "render/images.hpp"
#include "render/text.hpp"

namespace brenvolta_documents::render {

namespace {

using namespace model;

// Splits 0xRRGGBB into channels from 0 to 1. For 0x1d4ed8 the bytes are 29, 78 and 216, giving
// about 0.114, 0.306 and 0.847. Dividing by 255.0 keeps the division in floating point; an integer
// one would give 0 for every byte below 255.
constexpr Color hex(unsigned rgb) {
  return Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

constexpr Color black{0, 0, 0};
constexpr Color muted = hex(0x64748b);
constexpr Color rule = hex(0xcbd5e1);
constexpr Color accent = hex(0x1d4ed8);

// Everything horizontal follows from these margins: 210 mm less 25 and 20 leaves a text width of
// 165 mm, and 297 mm less 18 and 32 leaves 247 mm of content height. The bottom margin also has to
// hold the footer, so shrinking it pushes a tall footer into the content.
constexpr double margin_left = 25 * mm;
constexpr double margin_right = 20 * mm;
constexpr double margin_top = 18 * mm;
constexpr double margin_bottom = 32 * mm;
constexpr double text_width = page_width - margin_left - margin_right;
constexpr double content_height = page_height - margin_top - margin_bottom;

// The logo is printed this high, or narrower than this when it would be wider.
constexpr double logo_print_height = 18 * mm;
constexpr double logo_print_width = text_width / 2;

constexpr double body_size = 10;
constexpr double small_size = 8.5;
constexpr double block_gap = 1.2 * body_size;  // space between blocks unless a rule says otherwise

TextStyle style(Face face = Face::regular, double size = body_size, Color color = black) {
  return TextStyle{face, size, color};
}

// The images of one rendering, read once per path; failures are collected
// as messages in the order they are met.
class Images {
 public:
  // Keeps only a reference, so the world must outlive this object.
  explicit Images(const DocumentWorld& world) : world_(world) {}

  // Returns null for an image that is missing or cannot be read, and callers must test for that
  // before they use it or ask for its aspect.
  std::shared_ptr<const ImageFile> get(const std::string& path) {
    // The cache is keyed by the normalised path, so two spellings that normalise to the same path
    // share one entry. A path without a normalised form is its own key.
    const std::string key = virtual_path(path).value_or(path);
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    std::shared_ptr<const ImageFile> image;
    if (SharedBytes bytes = world_.file(path)) {
      auto read = read_image(key, bytes);
      if (auto* error = std::get_if<std::string>(&read)) {
        errors.push_back(image_error(key, *error));
      } else {
        image = std::make_shared<const ImageFile>(std::get<ImageFile>(std::move(read)));
      }
    } else {
      errors.push_back(fmt::format("file not found (searched at {})", key));
    }
    // Failures are cached too, as null. A broken image used in three places is therefore looked up
    // once and reported once.
    cache_.emplace(key, image);
    return image;
  }

  // Moved out by lay_out after the last section has been built.
  std::vector<std::string> errors;

 private:
  const DocumentWorld& world_;
  std::map<std::string, std::shared_ptr<const ImageFile>> cache_;
};

// The image must not be null. The result can be used as a divisor, since upright_aspect gives 1
// for sizes that are not positive.
double aspect(const std::shared_ptr<const ImageFile>& image) {
  return upright_aspect(*image);
}

// The y given is the middle of the line, so a caller that wants the line's top edge at 0 passes
// half the width.
Primitive hline(double x1, double x2, double y, double width, Color color) {
  return Stroke{x1, y, x2, y, width, color};
}

// A text cell: the paragraph moved to (x, y) inside `target`.
double put_text(Fragment& target, std::string_view text, const TextStyle& s, double x, double y,
                double width, TextAlign align = TextAlign::left, double overflow = 0) {
  // The height is taken before the paragraph is moved into the target. It is returned so that
  // callers can advance their y or find the tallest cell of a row; the target's own height is left
  // for the caller to set.
  Fragment p = paragraph(text, s, width, align, overflow);
  const double h = p.height;
  target.place(std::move(p), x, y);
  return h;
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

// Collects the blocks of the document with the spacing rules between them.
class Builder {
 public:
  Builder(Images& images) : images_(images) {}

  // Empties the builder, so it is called once, after the last section.
  std::vector<Block> take() { return std::move(blocks_); }

  void first_page(const DocumentModel& m) {
    letterhead(m.letterhead);
    address_and_info(m);
    Block title;
    title.content = paragraph(m.title, style(Face::bold, 16), text_width);
    add(std::move(title));
    below(2 * mm);
    if (m.intro) {
      add(text_block(*m.intro, style()));
      below(2 * mm);
    }
  }

  // Overload resolution picks the add_section for the section's type. A new alternative in the
  // Section variant needs an overload of its own, or this does not compile.
  void section(const Section& s) {
    std::visit([&](const auto& variant) { add_section(variant); }, s);
  }

 private:
  // Adds a block; its space above is `above` when the layout names one, else
  // the space the previous block asked for below itself, else the block gap.
  void add(Block block, std::optional<double> above = std::nullopt) {
    // An explicit space wins over the one the previous block asked for, and a stored request of 0
    // still counts, since only a missing value falls through to the block gap. After a section
    // title the next block gets 2 mm, unless it names its own space.
    block.space_before = above ? *above : below_ ? *below_ : block_gap;
    // The request holds for one block only. It is dropped even when an explicit space overrode it,
    // so it cannot leak to a later block.
    below_.reset();
    blocks_.push_back(std::move(block));
  }
  void below(double space) { below_ = space; }

  static Block text_block(std::string_view text, const TextStyle& s) {
    Block b;
    b.content = paragraph(text, s, text_width);
    b.breakable = true;
    return b;
  }

  void section_title(const std::optional<std::string>& title) {
    // Without a title nothing is added and any pending request stays, so the section's first block
    // follows the previous content with the usual spacing.
    if (!title) return;
    Block b;
    b.content = paragraph(*title, style(Face::semibold, body_size, accent), text_width);
    // Keeps the title from being left alone at the foot of a page.
    b.keep_with_next = true;
    add(std::move(b), 5 * mm);
    below(2 * mm);
  }

  void letterhead(const Letterhead& head) {
    Fragment f;
    double logo_width = 0;
    double logo_height = logo_print_height;
    std::shared_ptr<const ImageFile> logo;
    if (head.logo) logo = images_.get(*head.logo);
    if (logo) {
      // Starts from the full height and derives the width. A logo of aspect 6 would be 108 mm
      // wide, so it is cut to 82.5 mm and its height becomes 13.75 mm, which keeps its
      // proportions.
      logo_width = logo_height * aspect(logo);
      if (logo_width > logo_print_width) {  // a very wide logo keeps room for the name
        logo_width = logo_print_width;
        logo_height = logo_width / aspect(logo);
      }
      f.items.push_back(Picture{logo, text_width - logo_width, 0, logo_width, logo_height});
    }
    // The name and address wrap beside the logo with 4 mm between them; without a logo they get
    // the full text width. With the widest logo 78.5 mm remain.
    const double left_width = std::max(text_width - logo_width - (logo ? 4 * mm : 0), 1.0);
    double y = put_text(f, head.name, style(Face::bold, 13), 0, 0, left_width);
    if (!head.address_lines.empty()) {
      if (y > 0) y += leading(style());
      y += put_text(f, joined(head.address_lines, " \u00B7 "),
                    style(Face::regular, body_size, muted), 0, y, left_width);
    }
    // The block has to cover whichever side is taller, or the next block would run into the logo.
    f.height = std::max(y, logo ? logo_height : 0.0);
    Block b;
    b.content = std::move(f);
    add(std::move(b), 0);
  }

  void address_and_info(const DocumentModel& m) {
    Fragment f;
    constexpr double field_width = 85 * mm;
    double y = 0;
    if (m.sender_line) {
      y += put_text(f, *m.sender_line, style(Face::regular, 7, muted), 0, 0, field_width);
      y += 1 * mm;
    }
    if (!m.recipient.empty())
      y += put_text(f, joined(m.recipient, "\n"), style(), 0, y, field_width);
    double field_height = y;
    // With a sender line or a recipient the field takes at least 40 mm, so the content below
    // starts at the same height for short and long addresses. With neither, it takes no room.
    if (m.sender_line || !m.recipient.empty()) field_height = std::max(40 * mm, y);

    // The info block, right-aligned in the space right of the address field.
    constexpr double info_left = field_width + 10 * mm;
    // 165 mm less the 85 mm field and a 10 mm gap leaves 70 mm for labels, column gap and values.
    constexpr double info_space = text_width - info_left;
    constexpr double column_gap = 4 * mm;
    double label_width = 0, value_width = 0;
    const TextStyle label_style = style(Face::regular, body_size, muted);
    for (const auto& fact : m.info) {
      label_width = std::max(label_width, natural_width(fact.label, label_style));
      value_width = std::max(value_width, natural_width(fact.value, style()));
    }
    if (label_width + column_gap + value_width > info_space) {
      // Shrinks both columns by the same factor and leaves the gap as it is. Labels of 40 mm and
      // values of 60 mm need 104 mm; the factor is 66 / 100, so they become 26.4 and 39.6 mm, and
      // with the gap fill exactly 70 mm. Longer texts then wrap.
      const double scale = (info_space - column_gap) / std::max(label_width + value_width, 1.0);
      label_width *= scale;
      value_width *= scale;
    }
    // Measured from the right edge, so narrow facts sit against the right margin; when the columns
    // were shrunk this equals info_left.
    const double x0 = text_width - (label_width + column_gap + value_width);
    double info_y = 0;
    for (std::size_t i = 0; i < m.info.size(); ++i) {
      if (i > 0) info_y += 1.6 * mm;
      const double lh = put_text(f, m.info[i].label, label_style, x0, info_y,
                                 std::max(label_width, 1.0), TextAlign::right);
      const double vh = put_text(f, m.info[i].value, style(), x0 + label_width + column_gap, info_y,
                                 std::max(value_width, 1.0));
      // A row is at least one line high, even when its label and value are both empty.
      info_y += std::max({lh, vh, line_box(style())});
    }
    f.height = std::max(field_height, info_y);
    Block b;
    b.content = std::move(f);
    add(std::move(b), 14 * mm);
  }

  void add_section(const TableSection& s) {
    section_title(s.title);
    const std::size_t n = s.columns.size();
    if (n == 0) return;
    double total = 0;
    for (const auto& c : s.columns) total += c.width;
    // Column edges, one more than there are columns: column i runs from x[i] to x[i + 1]. Widths
    // are relative: 1, 2 and 1 give edges at 0, 41.25, 123.75 and 165 mm. If they add up to
    // nothing, the columns share the width equally.
    std::vector<double> x(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const double share = total > 0 ? s.columns[i].width / total : 1.0 / n;
      x[i + 1] = x[i] + share * text_width;
    }
    constexpr double inset_x = 1.5 * mm;
    constexpr double inset_y = 1.8 * mm;

    // Builds one table line, for the header as well as the body. It may be given fewer cells than
    // there are columns, but not more, since each cell looks up its column by index. The height
    // starts at one text line, so a row of empty cells does not collapse.
    auto row = [&](const std::vector<std::string_view>& cells, const TextStyle& s_,
                   double line_width, Color line_color) {
      Fragment f;
      double height = line_box(s_);
      for (std::size_t i = 0; i < cells.size(); ++i) {
        const double width = std::max(x[i + 1] - x[i] - 2 * inset_x, 1.0);
        const TextAlign align =
            s.columns[i].align == Align::right ? TextAlign::right : TextAlign::left;
        height = std::max(
            height, put_text(f, cells[i], s_, x[i] + inset_x, inset_y, width, align, inset_x));
      }
      f.height = height + 2 * inset_y;
      // The rule spans the full text width even when the row is short of cells.
      f.items.push_back(hline(0, text_width, f.height, line_width, line_color));
      return f;
    };

    std::vector<std::string_view> labels;
    for (const auto& c : s.columns) labels.push_back(c.label);
    // Built once and shared: the body rows all point to this fragment, while the head block below
    // holds its own copy.
    auto header = std::make_shared<const Fragment>(row(labels, style(Face::semibold), 0.7, black));
    Block head;
    head.content = *header;
    head.keep_with_next = true;
    add(std::move(head));

    // The cells fill the table row after row, whatever the rows' lengths.
    std::vector<std::string_view> cells;
    // The views point into the section's strings, which outlive this call. With three columns,
    // rows of two and four cells become two full lines of three.
    for (const auto& r : s.rows) {
      for (const auto& cell : r) cells.push_back(cell);
    }
    for (std::size_t start = 0; start < cells.size(); start += n) {
      // The last line may be short: seven cells in three columns leave a third line with one cell.
      // The bound keeps the range inside the vector.
      std::vector<std::string_view> line(cells.begin() + start,
                                         cells.begin() + std::min(start + n, cells.size()));
      Block b;
      b.content = row(line, style(), 0.4, rule);
      b.header = header;
      b.split_inset = inset_y;
      // No space between rows, so that the rule under one row is the top edge of the next.
      add(std::move(b), 0);
    }
  }

  void add_section(const TotalsSection& s) {
    constexpr double block_width = 85 * mm;
    constexpr double gap = 6 * mm;
    const double x0 = text_width - block_width;
    double value_width = 0;
    for (const auto& r : s.rows) {
      value_width = std::max(value_width,
                             natural_width(r.value, style(r.strong ? Face::bold : Face::regular)));
    }
    // The value column is as wide as its widest value, up to 59 mm, which leaves the labels at
    // least 20 mm of the 85 mm block. A widest value of 30 mm leaves 49 mm for labels. Strong rows
    // are measured in bold, the face they are drawn in.
    value_width = std::min(value_width, block_width - gap - 20 * mm);
    const double label_width = block_width - gap - value_width;
    Fragment f;
    double y = 0;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      if (i > 0) y += 1.8 * mm;
      const TextStyle ts = style(s.rows[i].strong ? Face::bold : Face::regular);
      const double lh = put_text(f, s.rows[i].label, ts, x0, y, label_width);
      const double vh = put_text(f, s.rows[i].value, ts, x0 + label_width + gap, y,
                                 std::max(value_width, 1.0), TextAlign::right);
      y += std::max({lh, vh, line_box(ts)});
    }
    f.height = y;
    Block b;
    b.content = std::move(f);
    add(std::move(b), 2 * mm);
  }

  void add_section(const TextSection& s) {
    section_title(s.title);
    add(text_block(s.body, style(Face::regular, s.small ? small_size : body_size)));
  }

  void add_section(const FactsSection& s) {
    section_title(s.title);
    constexpr double label_width = 45 * mm;
    // Each row is its own block, so the paginator can place rows one by one.
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      Fragment f;
      const double lh =
          put_text(f, s.rows[i].label, style(Face::regular, body_size, muted), 0, 0, label_width);
      const double vh =
          put_text(f, s.rows[i].value, style(), label_width, 0, text_width - label_width);
      f.height = std::max({lh, vh, line_box(style())});
      Block b;
      b.content = std::move(f);
      // The first row names no space, so it takes the 2 mm left by the title or the block gap;
      // later rows use the tighter row spacing. Photos, bars and checklists follow the same
      // pattern.
      if (i == 0) {
        add(std::move(b));
      } else {
        add(std::move(b), 1.8 * mm);
      }
    }
  }

  void add_section(const PhotosSection& s) {
    section_title(s.title);
    constexpr double gap = 5 * mm;
    constexpr double column_width = (text_width - gap) / 2;
    const TextStyle caption = style(Face::regular, small_size);
    // Builds one cell, picture above caption. If the image cannot be shown the caption moves to
    // the top, and the failure is already among the collected errors.
    auto item = [&](const PhotoItem& photo) {
      Fragment f;
      double y = 0;
      if (auto image = images_.get(photo.image)) {
        double w = column_width;
        double h = w / aspect(image);
        // The limit is 217 mm of the 247 mm content height, leaving 30 mm for the gap and caption.
        // At 80 mm wide an image of aspect 0.25 would be 320 mm high; it is cut to 217 mm high and
        // 54.25 mm wide.
        const double tallest = content_height - 30 * mm;  // a tall image still fits one page
        if (h > tallest) {
          h = tallest;
          w = h * aspect(image);
        }
        f.items.push_back(Picture{image, 0, 0, w, h});
        y = h + 1.5 * mm;
      }
      y += put_text(f, photo.caption, caption, 0, y, column_width);
      f.height = y;
      return f;
    };
    // Takes two photos at a time into one block, so a pair stays side by side and the taller cell
    // sets the height. An odd last photo stands alone in the left column.
    for (std::size_t i = 0; i < s.items.size(); i += 2) {
      Fragment f = item(s.items[i]);
      if (i + 1 < s.items.size()) {
        Fragment right = item(s.items[i + 1]);
        f.height = std::max(f.height, right.height);
        f.place(std::move(right), column_width + gap, 0);
      }
      Block b;
      b.content = std::move(f);
      if (i == 0) {
        add(std::move(b));
      } else {
        add(std::move(b), gap);
      }
    }
  }

  void add_section(const BarsSection& s) {
    section_title(s.title);
    constexpr double label_width = 50 * mm;
    constexpr double value_width = 30 * mm;
    constexpr double gap = 3 * mm;
    constexpr double bar_left = label_width + gap;
    // 165 mm less the label, the value and two gaps leaves 79 mm for a full bar.
    constexpr double bar_space = text_width - label_width - value_width - 2 * gap;
    constexpr double bar_height = 3.2 * mm;
    const TextStyle ts = style(Face::regular, 9);
    for (std::size_t i = 0; i < s.bars.size(); ++i) {
      const Bar& bar = s.bars[i];
      Fragment label = paragraph(bar.label, ts, label_width);
      Fragment value = paragraph(bar.value, ts, value_width, TextAlign::right);
      // The tallest of the three sets the row height, and the others are centred in it.
      const double height = std::max({label.height, value.height, bar_height});
      Fragment f;
      f.place(std::move(label), 0, (height - label.height) / 2);
      f.place(std::move(value), text_width - value_width, (height - value.height) / 2);
      // A share of 0.25 draws 19.75 mm. Values outside 0 to 1 are clamped, but NaN and both
      // infinities count as 0, so an infinite share draws no bar instead of a full one.
      const double share = std::isfinite(bar.share) ? std::clamp(bar.share, 0.0, 1.0) : 0.0;
      if (share > 0) {
        f.items.push_back(Box{bar_left, (height - bar_height) / 2, share * bar_space, bar_height,
                              accent, true, 0, 0.6 * mm});
      }
      f.height = height;
      Block b;
      b.content = std::move(f);
      if (i == 0) {
        add(std::move(b));
      } else {
        add(std::move(b), 1.6 * mm);
      }
    }
  }

  void add_section(const ChecklistSection& s) {
    section_title(s.title);
    constexpr double box = 3 * mm;
    constexpr double indent = box + 2 * mm;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      Fragment text = paragraph(s.items[i], style(), text_width - indent);
      const double baseline = line_box(style());
      const double box_top = baseline + 0.4 * mm - box;  // lowered 0.4 mm against the baseline
      // If the line box is too low for the 3 mm box, its top would lie above the fragment. With a
      // line box of 2.5 mm the top would be at -0.1 mm, so box and text both move down by 0.1 mm
      // and stay aligned.
      const double shift = std::max(0.0, -box_top);
      Fragment f;
      // Inset by half of the 0.6 pt outline on each side, so that the outline's outer edge
      // measures the full 3 mm.
      f.items.push_back(Box{0.3, box_top + shift, box - 0.6, box - 0.6, black, false, 0.6, 0});
      f.height = std::max(text.height, baseline + 0.4 * mm) + shift;
      f.place(std::move(text), indent, shift);
      Block b;
      b.content = std::move(f);
      if (i == 0) {
        add(std::move(b));
      } else {
        add(std::move(b), 2 * mm);
      }
    }
  }

  void add_section(const WriteInSection& s) {
    Fragment f;
    double y = put_text(f, s.label, style(Face::regular, body_size, muted), 0, 0, text_width);
    // The first line lies 7 mm below the label, which leaves room to write above it. Three lines
    // end 21 mm below the label, and the block ends on the last one.
    for (unsigned i = 0; i < s.lines; ++i) {
      y += 7 * mm;
      f.items.push_back(hline(0, text_width, y, 0.4, rule));
    }
    f.height = y;
    Block b;
    b.content = std::move(f);
    // 2 mm beyond the usual block gap, so the label clearly belongs to the lines below it.
    add(std::move(b), block_gap + 2 * mm);
  }

  void add_section(const SignaturesSection& s) {
    const std::size_t n = s.labels.size();
    // Needed before n - 1 below, which would wrap around for an unsigned 0, and before the
    // division by n.
    if (n == 0) return;
    constexpr double gap = 12 * mm;
    // Two labels give columns of 76.5 mm with 12 mm between them; a single label gets the full
    // width.
    const double column_width =
        (text_width - gap * static_cast<double>(n - 1)) / static_cast<double>(n);
    Fragment f;
    double height = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = static_cast<double>(i) * (column_width + gap);
      f.items.push_back(hline(x, x + column_width, 0.3, 0.6, black));
      height = std::max(height, put_text(f, s.labels[i], style(Face::regular, small_size, muted), x,
                                         0.6 + 1.5 * mm, std::max(column_width, 1.0)));
    }
    f.height = 0.6 + 1.5 * mm + height;
    Block b;
    b.content = std::move(f);
    // The 16 mm above the lines is the room for signing.
    add(std::move(b), 16 * mm);
  }

  Images& images_;
  std::vector<Block> blocks_;
  std::optional<double> below_;
};

}  // namespace

PixelBox logo_print_box() {
  constexpr double dots_per_point = 600.0 / 72.0;
  return {static_cast<std::uint32_t>(std::ceil(logo_print_width * dots_per_point)),
          static_cast<std::uint32_t>(std::ceil(logo_print_height * dots_per_point))};
}

std::string image_error(std::string_view path, std::string_view reason) {
  return fmt::format("failed to decode image {} ({})", path, reason);
}

LaidOut lay_out(const DocumentModel& model, const DocumentWorld& world) {
  // The builder refers to the image cache and the cache to the world, so this order of declaration
  // matters. Errors are taken only after all sections are built, because images are read while
  // building.
  Images images(world);
  Builder builder(images);
  builder.first_page(model);
  for (const auto& s : model.sections) builder.section(s);
  LaidOut out;
  out.pages =
      paginate(builder.take(), PageArea{margin_left, margin_top, page_height - margin_bottom});
  out.errors = std::move(images.errors);
  return out;
}

Fragment footer(const Letterhead& letterhead, std::size_t number, std::size_t total) {
  const TextStyle ts = style(Face::regular, 7.5, muted);
  constexpr double gap = 4 * mm;
  Fragment f;
  f.items.push_back(hline(0, text_width, 0.25, 0.5, rule));
  double y = 0.5 + 1 * mm;
  // At least 1, so that columns - 1 does not wrap around when the letterhead has no footer
  // columns.
  const std::size_t columns = std::max<std::size_t>(letterhead.footer.size(), 1);
  const double column_width =
      (text_width - gap * static_cast<double>(columns - 1)) / static_cast<double>(columns);
  double tallest = 0;
  for (std::size_t i = 0; i < letterhead.footer.size(); ++i) {
    tallest = std::max(tallest, put_text(f, joined(letterhead.footer[i], "\n"), ts,
                                         static_cast<double>(i) * (column_width + gap), y,
                                         std::max(column_width, 1.0)));
  }
  // The page counter sits one line gap below the columns, so it reads as a line of its own.
  if (tallest > 0) y += tallest + std::max(1 * mm, leading(ts));
  y += put_text(f, fmt::format("Seite {} von {}", number, total), ts, 0, y, text_width,
                TextAlign::right);
  f.height = y;

  // Placed in the bottom margin, 5 mm below the content; a tall footer moves up
  // so it stays on the page.
  double top = page_height - margin_bottom + 5 * mm;
  // The top is normally 270 mm down the page, and the footer has to end 7 mm above the page edge.
  // Up to 20 mm of height fits; a footer of 24 mm starts at 266 mm instead.
  top = std::min(top, page_height - 7 * mm - f.height);
  Fragment placed;
  placed.place(std::move(f), margin_left, top);
  placed.height = page_height;
  return placed;
}

}  // namespace brenvolta_documents::render
