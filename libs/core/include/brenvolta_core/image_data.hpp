#pragma once

#include <cstdint>
#include <span>

// What the compressed data of an image file can hold, judged from its bytes
// before any pixel is decoded: the import and the documents judge an image
// file by the same rule.
namespace brenvolta_core::image_data {

// The limits of one image, the same at import and in every document:
// width and height of at most 16,000 pixels each, and at most this many bytes
// of decoding memory, counted as the file's own 8-bit channels per pixel.
inline constexpr std::uint32_t kMaxImageEdge = 16000;
inline constexpr std::uint64_t kMaxDecodedBytes = 805'306'368;

// Whether an image of width × height pixels with `channels` channels (1 grey,
// 2 grey and alpha, 3 colour, 4 colour and alpha or CMYK) is within the
// limits; an image without pixels is not.
bool within_limits(std::uint64_t width, std::uint64_t height, std::uint64_t channels);

// What each pixel of an image file holds, as its header declares.
enum class Colours : std::uint8_t {
  grey,
  colour,
  inks,  // the four of a CMYK (or YCCK) JPEG
};

// The channels the limits count for an image file: 1 for grey, 3 for
// colour, 4 for inks, and one more where the file has alpha.
std::uint8_t channels(Colours colours, bool alpha);

// One colour of a CMYK pixel as RGB, from its own ink and the black ink as
// libjpeg gives them: `inverted` (255 = no ink) for a file with Adobe's
// marker, as Adobe's programs and libjpeg write them.
constexpr std::uint8_t rgb_of_inks(std::uint8_t ink, std::uint8_t black, bool inverted) {
  const unsigned own = inverted ? ink : 255u - ink;
  const unsigned k = inverted ? black : 255u - black;
  return static_cast<std::uint8_t>(own * k / 255u);
}

// Deflate expands its input at most this many times: a match of 258 bytes
// takes at least two bits, one for its length and one for its distance.
inline constexpr std::uint64_t kMaxDeflateExpansion = 1032;

// Whether the image data of a PNG (its first run of IDAT chunks, as far as
// the file holds them) is long enough to inflate to the filtered rows its
// header promises (each row a filter byte and its packed samples, for an
// interlaced image those of each of the seven passes). False only when no
// zlib stream of that length can fill them; a file whose header cannot be
// read is left to the decoder, which refuses it.
bool png_data_can_fill(std::span<const std::uint8_t> file);

}  // namespace brenvolta_core::image_data
