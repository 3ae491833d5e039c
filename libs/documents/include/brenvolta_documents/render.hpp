#pragma once

#include <brenvolta_documents/model.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// Rendering a document model to PDF with the built-in document template and
// the embedded "Source Sans 3" fonts. The renderer reads no database, no disk
// and no clock: the same model and files always give the same bytes.
namespace brenvolta_documents::render {

// A file the model refers to by virtual path ("/img/logo.png",
// "/img/photo-0.jpg"), handed to the renderer beside the model.
struct ExtraFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// Why a rendering failed. The three kinds, in this order, display as
// "document data could not be serialized: {}", "document layout failed: {}"
// and "PDF export failed: {}".
struct RenderError {
  enum class Kind { serialization, layout, export_ };
  Kind kind;
  std::string detail;  // the JSON writer's error, or the joined layout or export messages

  std::string message() const;
  bool operator==(const RenderError&) const = default;
};

// The box, in pixels at 600 dpi, that the letterhead prints a logo into: it
// is printed 18 mm high, or less when it would be wider than half the text
// width. A logo with more pixels than fit into the box shows no more in
// print; drawn from a copy scaled to fit it, it costs every document what a
// small one costs.
struct PixelBox {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
PixelBox logo_print_box();

// The PDF bytes of `model`, laid out by the document template, or the reason
// it failed; never partial output. Images are served from `extra_files`: the
// first file whose normalized path matches wins; a path with a backslash or
// one that climbs above the root is registered as "/invalid" instead. Safe to
// call from any thread; the fonts are parsed once per process.
std::expected<std::vector<std::uint8_t>, RenderError> render_pdf(
    const model::DocumentModel& model, const std::vector<ExtraFile>& extra_files);

}  // namespace brenvolta_documents::render
