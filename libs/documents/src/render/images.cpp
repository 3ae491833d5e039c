#include "render/images.hpp"

#include <brenvolta_images/images.hpp>

namespace brenvolta_documents::render {

namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using Decoded = std::variant<std::shared_ptr<cairo_surface_t>, std::string>;
using Read = std::variant<ImageFile, std::string>;
namespace exif = brenvolta_core::exif;

std::shared_ptr<cairo_surface_t> own(cairo_surface_t* surface) {
  return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

// The reason the decoder gives for what it refuses: the code of its error.
std::string reason(const brenvolta_core::Error& error) {
  if (const auto* rule = error.get_if<brenvolta_core::Error::Rule>()) return rule->code;
  return error.message();
}

// A new image surface, or the reason it cannot be made.
Decoded new_surface(cairo_format_t format, int width, int height) {
  auto surface = own(cairo_image_surface_create(format, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::string(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  return surface;
}

// A single pixel that the PDF draws as the JPEG's bytes, scaled up to the
// image's rectangle: cairo embeds a JPEG from its mime data without reading
// the surface's pixels, so none are decoded. Only for a file whose frame
// cairo finds (pdf_jpeg::embedded_frame): for any other cairo would draw the
// one pixel.
Decoded jpeg_surface(const Bytes& bytes) {
  auto made = new_surface(CAIRO_FORMAT_RGB24, 1, 1);
  if (auto* error = std::get_if<std::string>(&made)) return *error;
  auto surface = std::get<std::shared_ptr<cairo_surface_t>>(made);
  // The holder keeps the bytes alive as long as the surface.
  auto* holder = new Bytes(bytes);
  const cairo_status_t status = cairo_surface_set_mime_data(
      surface.get(), CAIRO_MIME_TYPE_JPEG, (*holder)->data(), (*holder)->size(),
      [](void* p) { delete static_cast<Bytes*>(p); }, holder);
  if (status != CAIRO_STATUS_SUCCESS) {
    delete holder;
    return std::string(cairo_status_to_string(status));
  }
  return surface;
}

// The decoded pixels in a cairo surface: RGB24 without alpha, ARGB32 with
// it, premultiplied (on a little-endian machine the bytes of a pixel are B,
// G, R, A).
Decoded pixel_surface(const brenvolta_images::Image& image) {
  const bool alpha = image.channels == 2 || image.channels == 4;
  const bool grey = image.channels <= 2;
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  auto made = new_surface(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  if (auto* error = std::get_if<std::string>(&made)) return *error;
  auto surface = std::get<std::shared_ptr<cairo_surface_t>>(made);
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const std::size_t c = image.channels;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = &image.pixels[static_cast<std::size_t>(y) * width * c];
    unsigned char* to = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, from += c, to += 4) {
      const unsigned a = alpha ? from[c - 1] : 255u;
      const auto mixed = [a](unsigned value) {
        return static_cast<unsigned char>(a == 255 ? value : (value * a + 127) / 255);
      };
      to[0] = mixed(grey ? from[0] : from[2]);
      to[1] = mixed(grey ? from[0] : from[1]);
      to[2] = mixed(from[0]);
      to[3] = static_cast<unsigned char>(a);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace

double upright_aspect(const ImageFile& image) {
  if (image.width <= 0 || image.height <= 0) return 1.0;
  const double stored = static_cast<double>(image.width) / image.height;
  return exif::swaps_axes(image.orientation) ? 1.0 / stored : stored;
}

cairo_matrix_t upright_matrix(exif::Orientation orientation) {
  // Where the stored point (s, t) shows: x = xx s + xy t + x0, y = yx s + yy t + y0.
  using enum exif::Orientation;
  cairo_matrix_t m;
  switch (orientation) {
    case Upright:
      cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
      break;
    case MirrorHorizontal:  // (1 - s, t)
      cairo_matrix_init(&m, -1, 0, 0, 1, 1, 0);
      break;
    case Rotate180:  // (1 - s, 1 - t)
      cairo_matrix_init(&m, -1, 0, 0, -1, 1, 1);
      break;
    case MirrorVertical:  // (s, 1 - t)
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, 1);
      break;
    case Transpose:  // (t, s)
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;
    case Rotate90:  // (1 - t, s)
      cairo_matrix_init(&m, 0, 1, -1, 0, 1, 0);
      break;
    case Transverse:  // (1 - t, 1 - s)
      cairo_matrix_init(&m, 0, -1, -1, 0, 1, 1);
      break;
    case Rotate270:  // (t, 1 - s)
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, 1);
      break;
  }
  return m;
}

std::shared_ptr<cairo_surface_t> copy_image(const std::shared_ptr<cairo_surface_t>& image) {
  cairo_surface_t* source = image.get();
  const int width = cairo_image_surface_get_width(source);
  const int height = cairo_image_surface_get_height(source);
  auto copy =
      own(cairo_image_surface_create(cairo_image_surface_get_format(source), width, height));
  cairo_t* cr = cairo_create(copy.get());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const unsigned char* jpeg = nullptr;
  unsigned long length = 0;
  cairo_surface_get_mime_data(source, CAIRO_MIME_TYPE_JPEG, &jpeg, &length);
  if (jpeg != nullptr) {
    // The copy borrows the JPEG bytes from the original, which it keeps alive.
    cairo_surface_set_mime_data(
        copy.get(), CAIRO_MIME_TYPE_JPEG, jpeg, length,
        [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); },
        cairo_surface_reference(source));
  }
  return copy;
}

Read read_image(std::string path, Bytes bytes) {
  if (!bytes) return std::string("image_unreadable");
  const auto header = brenvolta_images::stored_header(*bytes);
  if (!header) return reason(header.error());
  ImageFile image{std::move(path), std::move(bytes), static_cast<int>(header->size.width),
                  static_cast<int>(header->size.height)};
  image.orientation = header->orientation.value_or(exif::Orientation::Upright);
  return image;
}

Decoded image_surface(const ImageFile& image) {
  const Bytes& bytes = image.bytes;
  if (!bytes) return std::string("image_unreadable");
  if (brenvolta_images::embeds_as_stored(*bytes)) return jpeg_surface(bytes);
  const auto decoded = brenvolta_images::decode_stored(*bytes);
  if (!decoded) return reason(decoded.error());
  return pixel_surface(decoded->image);
}

}  // namespace brenvolta_documents::render
