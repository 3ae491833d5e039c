/*
 * Turns a document model into PDF bytes in stages: the model becomes JSON, the template's model is
 * read back from it and laid out into pages, and those pages are drawn on a cairo surface that
 * streams into a byte vector. A failing stage ends the run with a RenderError, so the caller gets
 * a whole PDF or one error and no partial bytes. Layout finishes before drawing starts because
 * each footer needs the page total. Images get their surfaces only while their page is drawn, so
 * their failures show up during export but are reported as layout errors.
 */
#include <cairo-pdf.h>

#include <brenvolta_documents/render.hpp>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "render/cairo_text.hpp"
#include "render/data.hpp"
#include "render/fonts.hpp"
#include "render/images.hpp"
#include "render/template.hpp"
#include "render/text.hpp"
#include "render/world.hpp"

namespace brenvolta_documents::render {

namespace {

std::string join(const std::vector<std::string>& messages) {
  std::string out;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out += "; ";
    out += messages[i];
  }
  return out;
}

RenderError layout_error(std::string detail) {
  return RenderError{RenderError::Kind::layout, std::move(detail)};
}

RenderError export_error(cairo_status_t status) {
  return RenderError{RenderError::Kind::export_, cairo_status_to_string(status)};
}

// Cairo calls this for each chunk of output, with `closure` being the vector handed over when the
// surface was created. That vector has to outlive any write by the surface.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The surfaces of the images the pages draw: each made when a page first
// draws its image and dropped after the last page that draws it, so a
// decoded image's pixels are held only while its pages are drawn. A JPEG's
// surface holds none.
class Surfaces {
 public:
  explicit Surfaces(const std::vector<Page>& pages) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      for (const auto& item : pages[i]) {
        // Pages are visited in ascending order, so a later page overwrites an earlier one: an
        // image on pages 0 and 2 ends up with 2. The key is the ImageFile's address, so pictures
        // share a surface only when they share that object.
        if (const auto* picture = std::get_if<Picture>(&item)) last_page_[picture->image.get()] = i;
      }
    }
  }

  // The page with each picture's surface; an image the page shows more than
  // once gets copies for its later drawings.
  Page page(Page page) {
    std::set<const ImageFile*> seen;
    for (auto& item : page) {
      auto* picture = std::get_if<Picture>(&item);
      if (!picture) continue;
      picture->surface = surface(*picture->image);
      // The first drawing on a page takes the cached surface and later ones take copies. `seen`
      // starts empty for each page, so the next page uses the cached surface again.
      if (picture->surface && !seen.insert(picture->image.get()).second)
        picture->surface = copy_image(picture->surface);
    }
    return page;
  }

  // Drops the surfaces whose last page `index` was.
  void drawn(std::size_t index) {
    // The keys of `made_` all come from pictures the constructor has seen, so the lookup finds an
    // entry and inserts nothing.
    std::erase_if(made_, [&](const auto& entry) { return last_page_[entry.first] == index; });
  }

  // Gathered over all pages instead of stopping at the first, so one run reports every image that
  // failed.
  std::vector<std::string> errors;

 private:
  std::shared_ptr<cairo_surface_t> surface(const ImageFile& image) {
    if (auto found = made_.find(&image); found != made_.end()) return found->second;
    std::shared_ptr<cairo_surface_t> made;
    auto drawn = image_surface(image);
    if (auto* error = std::get_if<std::string>(&drawn)) {
      errors.push_back(image_error(image.path, *error));
    } else {
      made = std::get<std::shared_ptr<cairo_surface_t>>(std::move(drawn));
    }
    // A failed image is stored too, as a null surface. Its next drawing then finds that entry and
    // does not report the same error again.
    made_.emplace(&image, made);
    return made;
  }

  std::map<const ImageFile*, std::size_t> last_page_;
  std::map<const ImageFile*, std::shared_ptr<cairo_surface_t>> made_;
};

// Draws the laid-out pages, each with its footer, into PDF bytes.
std::expected<std::vector<std::uint8_t>, RenderError> export_pdf(const model::DocumentModel& model,
                                                                 const std::vector<Page>& pages) {
  // Declared before the surface so that it is destroyed after it; the surface writes here through
  // append_bytes.
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_pdf_surface_create_for_stream(append_bytes, &bytes, page_width, page_height),
      cairo_surface_destroy);
  if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(export_error(status));
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                 cairo_text(model.title).c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR,
                                 cairo_text(model.letterhead.name).c_str());
  // No creation date: the same document must always give the same bytes.
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, "");

  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinting fits outlines and metrics to a pixel grid, which a PDF page does not have. With both
  // off, glyphs keep their design shape.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr.get(), options);
  cairo_font_options_destroy(options);

  Surfaces surfaces(pages);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    draw(cr.get(), surfaces.page(pages[i]));
    draw(cr.get(), footer(model.letterhead, i + 1, pages.size()).items);
    cairo_show_page(cr.get());
    // Only after the page and its footer are drawn may its surfaces go. Page indexes count from 0
    // here, while the footer counts from 1.
    surfaces.drawn(i);
  }
  // Image errors come first because they name the cause. A cairo context keeps its first error, so
  // the one status check below covers the drawing of all pages.
  if (!surfaces.errors.empty()) return std::unexpected(layout_error(join(surfaces.errors)));
  if (auto status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(export_error(status));
  }
  // The context gives up its hold on the surface before the surface is finished. Finishing writes
  // the closing parts of the PDF through append_bytes and can itself fail, hence another status
  // check before the bytes are returned.
  cr.reset();
  cairo_surface_finish(surface.get());
  if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(export_error(status));
  }
  return bytes;
}

}  // namespace

std::string RenderError::message() const {
  switch (kind) {
    case Kind::serialization:
      return "document data could not be serialized: " + detail;
    case Kind::layout:
      return "document layout failed: " + detail;
    case Kind::export_:
      // Leaves the switch for the final return, so every path yields a message.
      break;
  }
  return "PDF export failed: " + detail;
}

std::expected<std::vector<std::uint8_t>, RenderError> render_pdf(
    const model::DocumentModel& model, const std::vector<ExtraFile>& extra_files) {
  auto json = model::to_json(model);
  if (!json) {
    const auto* error = json.error().get_if<brenvolta_core::Error::Serialization>();
    return std::unexpected(RenderError{RenderError::Kind::serialization,
                                       error ? error->message : json.error().message()});
  }
  const DocumentWorld world(std::move(*json), extra_files);

  const FontSet& font_set = fonts();
  // The font set is loaded once per process, so a load failure comes back on each later call as
  // well.
  if (!font_set.error.empty()) return std::unexpected(layout_error(font_set.error));

  // The template reads the document from the world's "/data.json".
  auto data = read_data(world.data());
  if (!data) return std::unexpected(layout_error(data.error().message()));
  ShapingScope shaping;
  LaidOut laid_out = lay_out(*data, world);
  // Any layout error stops here, before a PDF surface exists.
  if (!laid_out.errors.empty()) return std::unexpected(layout_error(join(laid_out.errors)));
  return export_pdf(*data, laid_out.pages);
}

}  // namespace brenvolta_documents::render
