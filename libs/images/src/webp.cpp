// WebP decoding through libwebp.
#include <webp/decode.h>

#include <cstddef>

#include "codecs.hpp"
#include "untouched_pages.hpp"

namespace brenvolta_images::codecs {

namespace {

// The features of a still image within the limits, or none.
std::optional<WebPBitstreamFeatures> still_features(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.has_animation) return std::nullopt;
  const std::uint8_t channels = codecs::channels(Colours::colour, features.has_alpha);
  if (features.width <= 0 || features.height <= 0 ||
      !within_limits(static_cast<std::uint64_t>(features.width),
                     static_cast<std::uint64_t>(features.height), channels)) {
    return std::nullopt;
  }
  return features;
}

}  // namespace

// The EXIF chunk may follow the image data anywhere, so only the whole file
// says there is none.
std::optional<Header> webp_header(std::span<const std::uint8_t> bytes, bool complete) {
  const auto features = still_features(bytes);
  if (!features) return std::nullopt;
  const auto exif_data = exif::in_webp(bytes);
  if (exif_data.empty() && !complete) return std::nullopt;
  return Header{
      {static_cast<std::uint32_t>(features->width), static_cast<std::uint32_t>(features->height)},
      exif::orientation(exif_data)};
}

// The pixels decode into pages that are not zero-filled first: a header
// may promise far more pixels than the data holds, which libwebp finds out
// only in the rows it decodes, and no count of the file's bytes tells
// beforehand (a lossless bitstream of a few bytes may fill any size), so
// a file costs the rows it really decodes.
std::optional<Decoded> decode_webp(std::span<const std::uint8_t> bytes) {
  const auto found = still_features(bytes);
  if (!found) return std::nullopt;
  const WebPBitstreamFeatures& features = *found;
  const std::uint8_t channels = codecs::channels(Colours::colour, features.has_alpha);
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  const std::size_t stride = std::size_t{width} * channels;
  const std::size_t size = stride * height;
  auto* decode = channels == 4 ? WebPDecodeRGBAInto : WebPDecodeRGBInto;
  UntouchedPages pixels(size);
  if (!pixels.data() ||
      !decode(bytes.data(), bytes.size(), pixels.data(), size, static_cast<int>(stride))) {
    return std::nullopt;
  }
  Decoded out;
  out.image = Image{width, height, channels, {}};
  pixels.move_into(out.image.pixels);
  out.full_size = {out.image.width, out.image.height};
  out.orientation = exif::orientation(exif::in_webp(bytes));
  return out;
}

}  // namespace brenvolta_images::codecs
