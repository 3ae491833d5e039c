#include "render/images.hpp"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <brenvolta_core/exif.hpp>
#include <brenvolta_core/image_data.hpp>
#include <brenvolta_core/jpeg_markers.hpp>
#include <brenvolta_core/pdf_jpeg.hpp>
#include <cstring>
#include <string_view>

namespace brenvolta_documents::render {

struct PngReading {
  png_image image;
  PngReading() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;
  ~PngReading() { png_image_free(&image); }  // nothing once the reading has finished
};

namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using Decoded = std::variant<std::shared_ptr<cairo_surface_t>, std::string>;
using Read = std::variant<ImageFile, std::string>;

std::shared_ptr<cairo_surface_t> own(cairo_surface_t* surface) {
  return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic,
                 std::size_t offset = 0) {
  return bytes.size() >= offset + magic.size() &&
         std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
}

bool is_jpeg(const std::vector<std::uint8_t>& bytes) {
  return starts_with(bytes, "\xFF\xD8\xFF");
}
bool is_png(const std::vector<std::uint8_t>& bytes) {
  return starts_with(bytes, "\x89PNG\r\n\x1A\n");
}
bool is_webp(const std::vector<std::uint8_t>& bytes) {
  return starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8);
}

// The import's limits, with the file's own channels: every image the import
// takes is shown, though its surface may hold more bytes (cairo keeps four
// per pixel).
std::string check_size(int width, int height, int channels) {
  if (width <= 0 || height <= 0) return "image has no pixels";
  if (!brenvolta_core::image_data::within_limits(static_cast<std::uint64_t>(width),
                                                 static_cast<std::uint64_t>(height),
                                                 static_cast<std::uint64_t>(channels))) {
    return "image is too large";
  }
  return {};
}

// A new image surface for an image with `channels` channels in its file, or
// an error text.
std::variant<std::shared_ptr<cairo_surface_t>, std::string> new_surface(cairo_format_t format,
                                                                        int width, int height,
                                                                        int channels) {
  if (auto error = check_size(width, height, channels); !error.empty()) return error;
  auto surface = own(cairo_image_surface_create(format, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::string(cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  return surface;
}

// A new image surface for an image with `channels` channels in its file,
// its pixels written by `fill(pixels, stride)`, which answers an error text
// or an empty one; or the error.
template <typename Fill>
Decoded filled_surface(cairo_format_t format, int width, int height, int channels, Fill fill) {
  auto made = new_surface(format, width, height, channels);
  if (auto* error = std::get_if<std::string>(&made)) return *error;
  auto surface = std::get<std::shared_ptr<cairo_surface_t>>(made);
  cairo_surface_flush(surface.get());
  if (auto error = fill(cairo_image_surface_get_data(surface.get()),
                        cairo_image_surface_get_stride(surface.get()));
      !error.empty()) {
    return error;
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Premultiplies 8-bit BGRA rows in place, as cairo's ARGB32 format wants them
// (on a little-endian machine its bytes are B, G, R, A).
void premultiply(unsigned char* data, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      p[0] = static_cast<unsigned char>((p[0] * a + 127) / 255);
      p[1] = static_cast<unsigned char>((p[1] * a + 127) / 255);
      p[2] = static_cast<unsigned char>((p[2] * a + 127) / 255);
    }
  }
}

struct TurboJpeg {
  tjhandle handle = tjInitDecompress();
  ~TurboJpeg() {
    if (handle) tjDestroy(handle);
  }
};

namespace exif = brenvolta_core::exif;
using brenvolta_core::image_data::Colours;

// The image file of `width` × `height` pixels as stored, with its
// orientation as `exif_data` declares it, within the limits.
Read sized(const Bytes& bytes, int width, int height, int channels,
           std::span<const std::uint8_t> exif_data) {
  if (auto error = check_size(width, height, channels); !error.empty()) return error;
  ImageFile image{{}, bytes, width, height, channels};
  image.orientation = exif::orientation(exif_data).value_or(exif::Orientation::Upright);
  return image;
}

struct JpegHeader {
  int width = 0;
  int height = 0;
  int colorspace = 0;
};

int jpeg_channels(int colorspace) {
  const bool inks = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  return brenvolta_core::image_data::channels(colorspace == TJCS_GRAY ? Colours::grey
                                              : inks                  ? Colours::inks
                                                                      : Colours::colour,
                                              false);
}

int png_channels(const png_image& image) {
  return brenvolta_core::image_data::channels(
      image.format & PNG_FORMAT_FLAG_COLOR ? Colours::colour : Colours::grey,
      (image.format & PNG_FORMAT_FLAG_ALPHA) != 0);
}

// The header of a JPEG, or the reason it cannot be read. turbojpeg fills in
// the size only once libjpeg has read the header; what it may still refuse
// after that leaves the image readable, as the store's import takes it:
// libjpeg's warnings (stray bytes before a marker, which phones and editors
// write) and sampling factors turbojpeg has no name for.
std::variant<JpegHeader, std::string> jpeg_header(tjhandle handle, const Bytes& bytes) {
  JpegHeader header;
  int subsampling = 0;
  tjDecompressHeader3(handle, const_cast<unsigned char*>(bytes->data()),
                      static_cast<unsigned long>(bytes->size()), &header.width, &header.height,
                      &subsampling, &header.colorspace);
  if (header.width <= 0 || header.height <= 0) return std::string(tjGetErrorStr2(handle));
  return header;
}

Read read_jpeg(const Bytes& bytes) {
  TurboJpeg tj;
  if (!tj.handle) return std::string("JPEG decoder could not be started");
  auto header = jpeg_header(tj.handle, bytes);
  if (auto* error = std::get_if<std::string>(&header)) return *error;
  const auto& read = std::get<JpegHeader>(header);
  return sized(bytes, read.width, read.height, jpeg_channels(read.colorspace),
               exif::in_jpeg(*bytes));
}

// libpng's begun reading of `bytes`, up to the image data, within the
// limits and with image data that can fill the pixels, or the reason not.
std::variant<std::shared_ptr<PngReading>, std::string> begin_png(const Bytes& bytes) {
  auto reading = std::make_shared<PngReading>();
  png_image& image = reading->image;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) {
    return std::string(image.message);
  }
  if (auto error = check_size(static_cast<int>(image.width), static_cast<int>(image.height),
                              png_channels(image));
      !error.empty()) {
    return error;
  }
  if (!brenvolta_core::image_data::png_data_can_fill(*bytes)) {
    return std::string("not enough image data");
  }
  return reading;
}

Read read_png(const Bytes& bytes) {
  auto begun = begin_png(bytes);
  if (auto* error = std::get_if<std::string>(&begun)) return *error;
  auto reading = std::get<std::shared_ptr<PngReading>>(std::move(begun));
  const png_image& image = reading->image;
  auto read = sized(bytes, static_cast<int>(image.width), static_cast<int>(image.height),
                    png_channels(image), exif::in_png(*bytes));
  if (auto* file = std::get_if<ImageFile>(&read)) file->png = std::move(reading);
  return read;
}

Read read_webp(const Bytes& bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes->data(), bytes->size(), &features) != VP8_STATUS_OK) {
    return std::string("invalid WebP data");
  }
  return sized(bytes, features.width, features.height,
               brenvolta_core::image_data::channels(Colours::colour, features.has_alpha != 0),
               exif::in_webp(*bytes));
}

// A single pixel that the PDF draws as the JPEG's bytes, scaled up to the
// image's rectangle: cairo embeds a JPEG from its mime data without reading
// the surface's pixels, so none are decoded. Only for a file whose frame
// cairo finds (pdf_jpeg::embedded_frame): for any other cairo would draw the
// one pixel.
Decoded jpeg_surface(const Bytes& bytes) {
  auto made = new_surface(CAIRO_FORMAT_RGB24, 1, 1, 3);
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

// Whether a JPEG has Adobe's APP14 marker before its first scan, found as
// libjpeg finds it: Adobe's programs and libjpeg write it with CMYK, whose
// inks they store inverted.
bool has_adobe_marker(const std::vector<std::uint8_t>& bytes) {
  using brenvolta_core::jpeg_markers::Segment;
  constexpr std::uint8_t kApp14 = 0xEE;
  // Its data: "Adobe", version, two flags and the colour transform.
  constexpr std::size_t kAdobeData = 12;
  return brenvolta_core::jpeg_markers::find(
             bytes, brenvolta_core::jpeg_markers::Walk::libjpeg,
             [](const Segment& segment) {
               const auto data = brenvolta_core::jpeg_markers::contents(segment);
               return segment.marker == kApp14 && data.size() >= kAdobeData &&
                      std::memcmp(data.data(), "Adobe", 5) == 0;
             })
      .has_value();
}

// CMYK pixels as libjpeg gives them, in place into cairo's RGB24 (B, G, R,
// unused on a little-endian machine): `inverted` (255 = no ink) for a file
// with Adobe's marker, as the store's import reads them.
void inks_to_rgb(unsigned char* data, int width, int height, int stride, bool inverted) {
  for (int y = 0; y < height; ++y) {
    unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      const auto rgb = [&](unsigned char ink) {
        return brenvolta_core::image_data::rgb_of_inks(ink, p[3], inverted);
      };
      const unsigned char r = rgb(p[0]), g = rgb(p[1]), b = rgb(p[2]);
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 255;
    }
  }
}

// The JPEG decoded into pixels, for a file cairo would not embed as it is.
Decoded decode_jpeg(const ImageFile& image) {
  TurboJpeg tj;
  if (!tj.handle) return std::string("JPEG decoder could not be started");
  const int width = image.width, height = image.height;
  const bool inks = image.channels == 4;
  const bool inverted = inks && has_adobe_marker(*image.bytes);
  return filled_surface(
      CAIRO_FORMAT_RGB24, width, height, image.channels, [&](unsigned char* pixels, int stride) {
        // Without TJFLAG_STOPONWARNING libjpeg decodes past its warnings too.
        if (tjDecompress2(tj.handle, const_cast<unsigned char*>(image.bytes->data()),
                          static_cast<unsigned long>(image.bytes->size()), pixels, width, stride,
                          height, inks ? TJPF_CMYK : TJPF_BGRX, 0) != 0 &&
            tjGetErrorCode(tj.handle) != TJERR_WARNING) {
          return std::string(tjGetErrorStr2(tj.handle));
        }
        if (inks) inks_to_rgb(pixels, width, height, stride, inverted);
        return std::string();
      });
}

// The JPEG's own bytes where cairo takes them with the size its header
// gives, its pixels otherwise.
Decoded jpeg_image(const ImageFile& image) {
  const auto frame = brenvolta_core::pdf_jpeg::embedded_frame(*image.bytes);
  if (frame && static_cast<int>(frame->width) == image.width &&
      static_cast<int>(frame->height) == image.height) {
    return jpeg_surface(image.bytes);
  }
  return decode_jpeg(image);
}

// Finishes the reading the header began; a reading already finished (the
// surface made before) begins again.
Decoded decode_png(const ImageFile& file) {
  std::shared_ptr<PngReading> reading = file.png;
  if (!reading || !reading->image.opaque) {
    auto begun = begin_png(file.bytes);
    if (auto* error = std::get_if<std::string>(&begun)) return *error;
    reading = std::get<std::shared_ptr<PngReading>>(std::move(begun));
  }
  png_image& image = reading->image;
  const int channels = png_channels(image);
  image.format = PNG_FORMAT_BGRA;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  return filled_surface(CAIRO_FORMAT_ARGB32, width, height, channels,
                        [&](unsigned char* pixels, int stride) {
                          // libpng frees its state when the reading finishes,
                          // whether it succeeds or not.
                          if (!png_image_finish_read(&image, nullptr, pixels, stride, nullptr)) {
                            return std::string(image.message);
                          }
                          premultiply(pixels, width, height, stride);
                          return std::string();
                        });
}

Decoded decode_webp(const ImageFile& image) {
  const Bytes& bytes = image.bytes;
  const int width = image.width, height = image.height;
  return filled_surface(
      CAIRO_FORMAT_ARGB32, width, height, image.channels, [&](unsigned char* pixels, int stride) {
        if (!WebPDecodeBGRAInto(bytes->data(), bytes->size(), pixels,
                                static_cast<std::size_t>(stride) * height, stride)) {
          return std::string("invalid WebP data");
        }
        premultiply(pixels, width, height, stride);
        return std::string();
      });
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
  Read read = std::string("unknown image format");
  if (!bytes) return read;
  if (is_jpeg(*bytes)) read = read_jpeg(bytes);
  if (is_png(*bytes)) read = read_png(bytes);
  if (is_webp(*bytes)) read = read_webp(bytes);
  if (auto* image = std::get_if<ImageFile>(&read)) image->path = std::move(path);
  return read;
}

Decoded image_surface(const ImageFile& image) {
  const Bytes& bytes = image.bytes;
  if (!bytes) return std::string("unknown image format");
  if (is_jpeg(*bytes)) return jpeg_image(image);
  if (is_png(*bytes)) return decode_png(image);
  if (is_webp(*bytes)) return decode_webp(image);
  return std::string("unknown image format");
}

}  // namespace brenvolta_documents::render
