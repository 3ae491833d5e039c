#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The orientation an image declares in its Exif data, and where that data
// lies in a JPEG, PNG or WebP file: the import and the documents turn an
// image by the same reading. Reads outside input: every offset and count is
// checked against the bytes given, nothing is allocated.
namespace brenvolta_core::exif {

// The eight Exif orientations: how the stored pixels must be turned to show
// the picture upright.
enum class Orientation : std::uint8_t {
  Upright = 1,
  MirrorHorizontal = 2,
  Rotate180 = 3,
  MirrorVertical = 4,
  Transpose = 5,   // mirrored along the top-left to bottom-right diagonal
  Rotate90 = 6,    // turned 90 degrees clockwise
  Transverse = 7,  // mirrored along the top-right to bottom-left diagonal
  Rotate270 = 8,   // turned 90 degrees counter-clockwise
};

// Whether the orientation swaps width and height.
bool swaps_axes(Orientation orientation);

// The orientation tag (0x0112) of the first image directory of Exif data:
// a TIFF header ("II" or "MM", 42, the directory's offset), optionally
// preceded by "Exif\0\0". None when the data is malformed, has no such tag,
// or holds a value outside 1 to 8.
std::optional<Orientation> orientation(std::span<const std::uint8_t> exif);

// The contents of the first APP1 segment holding Exif data ("Exif\0\0")
// before the first scan of a JPEG file, on libjpeg's walk of its markers
// (jpeg_markers::Walk::libjpeg), or an empty span.
std::span<const std::uint8_t> in_jpeg(std::span<const std::uint8_t> file);

// The content of the "eXIf" chunk of a PNG file before its image data, or
// an empty span.
std::span<const std::uint8_t> in_png(std::span<const std::uint8_t> file);

// The content of the "EXIF" chunk of a WebP file, or an empty span.
std::span<const std::uint8_t> in_webp(std::span<const std::uint8_t> file);

}  // namespace brenvolta_core::exif
