// WebP decoding through libwebp.
#include <webp/decode.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "codecs.hpp"
#include "untouched_pages.hpp"

namespace brenvolta_store::images::codecs {

namespace {

// The features of a still image within the limits, or none.
std::optional<WebPBitstreamFeatures> still_features(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.has_animation) return std::nullopt;
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  if (features.width <= 0 || features.height <= 0 ||
      !within_limits(static_cast<std::uint64_t>(features.width),
                     static_cast<std::uint64_t>(features.height), channels)) {
    return std::nullopt;
  }
  return features;
}

// The bytes of the picture's own bitstream, the VP8, VP8L and ALPH chunks
// (as far as the file holds them), which leaves out metadata such as Exif
// and colour profiles, however long.
std::uint64_t bitstream_bytes(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kRiffHeader = 12;  // "RIFF", the size, "WEBP"
  constexpr std::size_t kChunkHeader = 8;  // the type and the size
  std::uint64_t total = 0;
  for (std::size_t at = kRiffHeader; at + kChunkHeader <= bytes.size();) {
    const std::uint8_t* chunk = bytes.data() + at;
    const std::uint64_t size = std::uint64_t{chunk[4]} | std::uint64_t{chunk[5]} << 8 |
                               std::uint64_t{chunk[6]} << 16 | std::uint64_t{chunk[7]} << 24;
    const std::uint64_t present = bytes.size() - at - kChunkHeader;
    const std::string_view type(reinterpret_cast<const char*>(chunk), 4);
    if (type == "VP8 " || type == "VP8L" || type == "ALPH") total += std::min(size, present);
    if (size + (size & 1) >= present) break;
    at += kChunkHeader + static_cast<std::size_t>(size + (size & 1));
  }
  return total;
}

// Pixels decode straight into the image when the bitstream holds at least
// one byte for this many of them, as photographs do many times over. A
// smaller one decodes first into UntouchedPages and is copied from there:
// its header may promise far more pixels than its data holds, which libwebp
// finds out only in the rows it decodes.
constexpr std::uint64_t kPixelsPerByteDecodedInPlace = 64;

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

std::optional<Decoded> decode_webp(std::span<const std::uint8_t> bytes) {
  const auto found = still_features(bytes);
  if (!found) return std::nullopt;
  const WebPBitstreamFeatures& features = *found;
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  Decoded out;
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  const std::size_t stride = std::size_t{width} * channels;
  const std::size_t size = stride * height;
  auto* decode = channels == 4 ? WebPDecodeRGBAInto : WebPDecodeRGBInto;
  out.image = Image{width, height, channels, {}};
  if (std::uint64_t{width} * height <= bitstream_bytes(bytes) * kPixelsPerByteDecodedInPlace) {
    out.image.pixels.resize(size);
    if (!decode(bytes.data(), bytes.size(), out.image.pixels.data(), size,
                static_cast<int>(stride))) {
      return std::nullopt;
    }
  } else {
    UntouchedPages pixels(size);
    if (!pixels.data() ||
        !decode(bytes.data(), bytes.size(), pixels.data(), size, static_cast<int>(stride))) {
      return std::nullopt;
    }
    pixels.move_into(out.image.pixels);
  }
  out.full_size = {out.image.width, out.image.height};
  out.orientation = exif::orientation(exif::in_webp(bytes));
  return out;
}

}  // namespace brenvolta_store::images::codecs
