#pragma once

#include <brenvolta_documents/model.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "render/flow.hpp"
#include "render/world.hpp"

// The one document template: A4 pages with the letterhead, the address field
// and info block, the title and intro on the first page, the sections in
// model order and a footer with the page counter on every page.
namespace brenvolta_documents::render {

inline constexpr double mm = 72.0 / 25.4;
inline constexpr double page_width = 210 * mm;
inline constexpr double page_height = 297 * mm;

struct LaidOut {
  std::vector<Page> pages;          // the flowing content, without footers
  std::vector<std::string> errors;  // missing or undecodable files, in document order
};

// The message of an image that cannot be shown.
std::string image_error(std::string_view path, std::string_view reason);

// Lays out the document read from the world's "/data.json"; images are taken
// from the world's files.
LaidOut lay_out(const model::DocumentModel& model, const DocumentWorld& world);

// The footer of page `number` (counting from 1) of `total` pages, in page coordinates.
Fragment footer(const model::Letterhead& letterhead, std::size_t number, std::size_t total);

}  // namespace brenvolta_documents::render
