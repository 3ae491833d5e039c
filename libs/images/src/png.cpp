// PNG decoding through libpng's simplified interface, which keeps libpng's
// own error jumps inside the library and answers success or failure.
#include <png.h>

#include <brenvolta_core/image_data.hpp>
#include <cstring>

#include "codecs.hpp"
#include "untouched_pages.hpp"

namespace brenvolta_images::codecs {

namespace {

// Frees libpng's state however the function returns.
struct PngReader {
  png_image image;
  PngReader() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() { png_image_free(&image); }
};

// Reads the chunks up to the image data (libpng needs all of them) and sets
// the format to 8 bits per channel, grey or colour, with alpha when the file
// has any; the channels, or none on any failure or a limit broken.
std::optional<std::uint8_t> begin(PngReader& reader, std::span<const std::uint8_t> bytes) {
  png_image& image = reader.image;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format &= PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_COLOR;
  const std::uint8_t count =
      channels(image.format & PNG_FORMAT_FLAG_COLOR ? Colours::colour : Colours::grey,
               (image.format & PNG_FORMAT_FLAG_ALPHA) != 0);
  if (!within_limits(image.width, image.height, count)) return std::nullopt;
  return count;
}

}  // namespace

// The eXIf chunk counts only before the image data, which libpng has reached
// once begin succeeds: the first bytes that hold the header hold it too.
std::optional<Header> png_header(std::span<const std::uint8_t> bytes) {
  PngReader reader;
  if (!begin(reader, bytes)) return std::nullopt;
  return Header{{reader.image.width, reader.image.height}, exif::orientation(exif::in_png(bytes))};
}

// A file whose image data is too short to fill the promised pixels is
// refused before memory is taken for them; the others decode into pages
// that are not zero-filled first, as libpng writes every row.
std::optional<Decoded> decode_png(std::span<const std::uint8_t> bytes) {
  PngReader reader;
  png_image& image = reader.image;
  const auto channels = begin(reader, bytes);
  if (!channels || !brenvolta_core::image_data::png_data_can_fill(bytes)) return std::nullopt;
  UntouchedPages pixels(std::size_t{image.width} * image.height * *channels);
  if (!pixels.data() || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return std::nullopt;
  }
  Decoded out;
  out.image = Image{image.width, image.height, *channels, {}};
  pixels.move_into(out.image.pixels);
  out.full_size = {out.image.width, out.image.height};
  out.orientation = exif::orientation(exif::in_png(bytes));
  return out;
}

}  // namespace brenvolta_images::codecs
