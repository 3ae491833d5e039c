#pragma once

// The three decoders behind images::decode. Each checks the limits from the
// header before it allocates pixels and answers none for every failure.
#include <brenvolta_core/exif.hpp>
#include <brenvolta_images/images.hpp>
#include <cstdint>
#include <optional>
#include <span>

namespace brenvolta_images::codecs {

// A decoded image as it is stored, with the orientation it declares.
struct Decoded {
  Image image;
  Size full_size;  // as stored; the image is smaller when reduced
  std::optional<exif::Orientation> orientation;
};

// What a header tells without a pixel decoded: the size as stored, the
// orientation declared, and for a JPEG whether it is coded as every PDF
// reader shows it (Huffman-coded, 8 bits, grey or YCbCr) and its header
// reads without a single warning (no stray bytes before a marker).
struct Header {
  Size size;
  std::optional<exif::Orientation> orientation;
  bool plain_jpeg = false;
};

// Whether width × height × channels fits the limits, and the channels
// they count for a file.
using brenvolta_core::image_data::channels;
using brenvolta_core::image_data::Colours;
using brenvolta_core::image_data::within_limits;

// `reduce_for_edge`: the JPEG may be reduced by DCT scaling as long as it
// keeps thumbnail_size(edge) in both directions; none decodes at full size.
std::optional<Decoded> decode_jpeg(std::span<const std::uint8_t> bytes,
                                   std::optional<std::uint32_t> reduce_for_edge);
std::optional<Decoded> decode_png(std::span<const std::uint8_t> bytes);
std::optional<Decoded> decode_webp(std::span<const std::uint8_t> bytes);

// The headers alone, with the same checks and limits as the decoders. On
// the first bytes of a file they answer what the whole file would, or none;
// the WebP reader needs `complete` to tell "no Exif" from "not yet seen".
std::optional<Header> jpeg_header(std::span<const std::uint8_t> bytes);
std::optional<Header> png_header(std::span<const std::uint8_t> bytes);
std::optional<Header> webp_header(std::span<const std::uint8_t> bytes, bool complete);

// The image turned upright.
Image orient(Image image, exif::Orientation orientation);

}  // namespace brenvolta_images::codecs
