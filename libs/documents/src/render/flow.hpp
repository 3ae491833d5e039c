#pragma once

#include <memory>
#include <vector>

#include "render/canvas.hpp"

// Flowing blocks of content onto pages: spacing that disappears at the top of
// a page, blocks kept with the next one (section titles), blocks that may be
// split between their lines, and table headers repeated on every page a table
// continues on.
namespace brenvolta_documents::render {

struct Block {
  Fragment content;
  double space_before = 0;      // dropped at the top of a page
  bool keep_with_next = false;  // never the last block of a page when the next one follows
  bool breakable = false;       // may be split between lines across pages
  double split_inset = 0;       // space kept above and below the cut when split
  // Repeated at the top of every page this block starts or continues on,
  // except where it directly follows its own header (table rows).
  std::shared_ptr<const Fragment> header;
};

// The content area of every page, in page coordinates.
struct PageArea {
  double left = 0;
  double top = 0;
  double bottom = 0;
};

using Page = std::vector<Primitive>;

// Distributes the blocks over as many pages as they need; always at least one
// page. A block that fits on no page is split where its lines allow, or placed
// alone on a page.
std::vector<Page> paginate(std::vector<Block> blocks, const PageArea& area);

}  // namespace brenvolta_documents::render
