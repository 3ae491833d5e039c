/*
 * Finds the Exif block in a JPEG, PNG or WebP file and reads the image orientation from it. The
 * in_ functions return a view into the caller's bytes, or an empty span if there is no block, and
 * that view can go straight to orientation(). The bytes must therefore outlive the view. Offsets
 * and lengths from the file are compared with the bytes present before they are used.
 */
#include <brenvolta_core/exif.hpp>
#include <brenvolta_core/jpeg_markers.hpp>
#include <cstring>
#include <string_view>

namespace brenvolta_core::exif {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

bool has_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view expected) {
  // The size test comes first because the subtraction would wrap around for input shorter than the
  // expected text.
  return bytes.size() >= expected.size() && at <= bytes.size() - expected.size() &&
         std::memcmp(bytes.data() + at, expected.data(), expected.size()) == 0;
}

// Integers of a TIFF block in its byte order; reads past the end give none.
struct TiffReader {
  std::span<const std::uint8_t> bytes;
  bool big_endian = false;

  std::optional<std::uint32_t> read(std::size_t at, std::size_t width) const {
    if (at > bytes.size() || bytes.size() - at < width) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Takes the most significant byte first in either order: 01 12 in big-endian and 12 01 in
      // little-endian both give 0x0112. The width may be at most 4, as the value holds 32 bits.
      const std::uint32_t byte = bytes[at + (big_endian ? i : width - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }
  std::optional<std::uint32_t> u16(std::size_t at) const { return read(at, 2); }
  std::optional<std::uint32_t> u32(std::size_t at) const { return read(at, 4); }
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint32_t le32(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         p[0];
}

}  // namespace

bool swaps_axes(Orientation orientation) {
  // Exif values 5 to 8 include a quarter turn, so width and height change places; 1 to 4 only flip
  // or rotate by 180 degrees.
  return static_cast<std::uint8_t>(orientation) >= 5;
}

std::optional<Orientation> orientation(std::span<const std::uint8_t> exif) {
  // TIFF offsets count from the byte order mark, so the prefix has to go first. The explicit
  // length 6 keeps the two zero bytes in the comparison.
  if (has_at(exif, 0, std::string_view("Exif\0\0", 6))) exif = exif.subspan(6);
  TiffReader tiff{exif};
  if (has_at(exif, 0, "MM")) {
    tiff.big_endian = true;
  } else if (!has_at(exif, 0, "II")) {
    return std::nullopt;
  }
  // An empty optional also differs from 42, so a block too short to hold the number is rejected
  // here too.
  if (tiff.u16(2) != 42u) return std::nullopt;
  const auto directory = tiff.u32(4);
  if (!directory) return std::nullopt;
  const auto count = tiff.u16(*directory);
  if (!count) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // A directory is a 2-byte count followed by 12-byte entries: with the directory at 8, entry 1
    // starts at 8 + 2 + 12 = 22.
    const std::size_t entry = std::size_t{*directory} + 2 + std::size_t{i} * 12;
    const auto tag = tiff.u16(entry);
    if (!tag) return std::nullopt;
    if (*tag != kOrientationTag) continue;
    if (tiff.u16(entry + 2) != kTypeShort || tiff.u32(entry + 4) != 1u) return std::nullopt;
    // A single short fits into the entry itself, in the first two bytes of its value field, so
    // there is no offset to follow.
    const auto value = tiff.u16(entry + 8);
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return static_cast<Orientation>(*value);
  }
  return std::nullopt;
}

std::span<const std::uint8_t> in_jpeg(std::span<const std::uint8_t> file) {
  using jpeg_markers::Segment;
  constexpr std::uint8_t kApp1 = 0xE1;
  const auto found =
      jpeg_markers::find(file, jpeg_markers::Walk::libjpeg, [](const Segment& segment) {
        // APP1 segments also carry other data such as XMP, so the marker alone does not identify
        // Exif.
        return segment.marker == kApp1 &&
               has_at(jpeg_markers::contents(segment), 0, std::string_view("Exif\0\0", 6));
      });
  return found ? jpeg_markers::contents(*found) : std::span<const std::uint8_t>();
}

std::span<const std::uint8_t> in_png(std::span<const std::uint8_t> file) {
  std::size_t at = 8;  // after the signature
  while (file.size() >= at + 12) {
    const std::uint32_t length = be32(file.data() + at);
    // The loop condition guarantees 12 bytes for length, type and checksum, so this subtraction
    // cannot wrap.
    if (length > file.size() - at - 12) return {};
    if (has_at(file, at + 4, "eXIf")) return file.subspan(at + 8, length);
    if (has_at(file, at + 4, "IDAT") || has_at(file, at + 4, "IEND")) return {};
    at += std::size_t{length} + 12;
  }
  return {};
}

std::span<const std::uint8_t> in_webp(std::span<const std::uint8_t> file) {
  if (!has_at(file, 0, "RIFF") || !has_at(file, 8, "WEBP")) return {};
  std::size_t at = 12;
  while (file.size() >= at + 8) {
    const std::uint32_t length = le32(file.data() + at + 4);
    if (length > file.size() - at - 8) return {};
    if (has_at(file, at, "EXIF")) return file.subspan(at + 8, length);
    // RIFF chunks are padded to an even length: a chunk of 5 bytes advances by 5 + 1 + 8 = 14.
    at += std::size_t{length} + (length & 1u) + 8;
  }
  return {};
}

}  // namespace brenvolta_core::exif
