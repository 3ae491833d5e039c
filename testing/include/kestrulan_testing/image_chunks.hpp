#pragma once

// The chunks of PNG files written byte by byte, for files no encoder
// writes: headers that promise more than their data holds; and Exif data.
// Needs no codec.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kestrulan_testing {

using ImageBytes = std::vector<std::uint8_t>;

// The CRC-32 that ends a PNG chunk, over its type and data.
inline std::uint32_t png_crc(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void append_be32(ImageBytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

inline void append_le32(ImageBytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One PNG chunk with its length and checksum.
inline void append_png_chunk(ImageBytes& out, std::string_view type, const ImageBytes& data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  ImageBytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  append_be32(out, png_crc(typed));
}

// The signature and header chunk of a PNG of width × height pixels of a
// colour type (6 RGBA, 2 RGB, 4 grey and alpha, 0 grey), 8 bits a sample.
inline ImageBytes png_start(std::uint32_t width, std::uint32_t height, std::uint8_t color_type = 6,
                            bool interlaced = false) {
  ImageBytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ImageBytes header;
  append_be32(header, width);
  append_be32(header, height);
  header.insert(header.end(), {8, color_type, 0, 0, static_cast<std::uint8_t>(interlaced)});
  append_png_chunk(out, "IHDR", header);
  return out;
}

// A PNG of 74 bytes whose header declares width × height RGBA pixels and
// whose image data is a zlib stream of six zero bytes, stored: the shape of
// a decompression bomb.
inline ImageBytes png_declaring(std::uint32_t width, std::uint32_t height) {
  ImageBytes out = png_start(width, height);
  // The zlib header, one final stored block of six bytes and their Adler-32.
  append_png_chunk(out, "IDAT", {0x78, 0x01, 0x01, 6, 0, 0xF9, 0xFF, 0, 0, 0, 0, 0, 0, 0, 6, 0, 1});
  append_png_chunk(out, "IEND", {});
  return out;
}

// Exif data (little-endian TIFF) declaring one orientation (1 to 8).
inline ImageBytes exif_orientation(int orientation) {
  return ImageBytes{'I',
                    'I',
                    42,
                    0,
                    8,
                    0,
                    0,
                    0,  // header, first directory at 8
                    1,
                    0,  // one entry
                    0x12,
                    0x01,
                    3,
                    0,
                    1,
                    0,
                    0,
                    0,  // orientation, SHORT, count 1
                    static_cast<std::uint8_t>(orientation),
                    0,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0};  // no next directory
}

}  // namespace kestrulan_testing
