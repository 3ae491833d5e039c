#include <brenvolta_core/image_data.hpp>
#include <cstring>

namespace brenvolta_core::image_data {

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkFrameBytes = 12;  // length, type and checksum

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool is_type(const std::uint8_t* p, const char (&type)[5]) {
  return std::memcmp(p, type, 4) == 0;
}

// The filtered bytes of `rows` rows of `width` samples of `bits` bits each.
unsigned __int128 filtered_bytes(std::uint64_t width, std::uint64_t rows, std::uint64_t bits) {
  if (width == 0 || rows == 0) return 0;
  const unsigned __int128 row = (static_cast<unsigned __int128>(width) * bits + 7) / 8;
  return (row + 1) * rows;
}

// The bits of one pixel of a colour type at a bit depth, or 0 for an unknown type.
std::uint64_t pixel_bits(std::uint8_t color_type, std::uint8_t depth) {
  switch (color_type) {
    case 0:  // grey
    case 3:  // palette
      return depth;
    case 2:  // RGB
      return 3u * depth;
    case 4:  // grey and alpha
      return 2u * depth;
    case 6:  // RGBA
      return 4u * depth;
    default:
      return 0;
  }
}

}  // namespace

bool within_limits(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
  return width > 0 && height > 0 && width <= kMaxImageEdge && height <= kMaxImageEdge &&
         width * height * channels <= kMaxDecodedBytes;
}

std::uint8_t channels(Colours colours, bool alpha) {
  const std::uint8_t own = colours == Colours::grey ? 1 : colours == Colours::colour ? 3 : 4;
  return static_cast<std::uint8_t>(own + (alpha ? 1 : 0));
}

bool png_data_can_fill(std::span<const std::uint8_t> file) {
  // The header chunk comes first: length 13, "IHDR", width, height, bit
  // depth, colour type, compression, filter and interlace method.
  constexpr std::size_t kHeaderEnd = kSignatureBytes + 8 + 13;
  if (file.size() < kHeaderEnd) return true;
  const std::uint8_t* header = file.data() + kSignatureBytes;
  if (be32(header) != 13 || !is_type(header + 4, "IHDR")) return true;
  const std::uint64_t width = be32(header + 8);
  const std::uint64_t height = be32(header + 12);
  const std::uint64_t bits = pixel_bits(header[17], header[16]);
  if (bits == 0) return true;
  unsigned __int128 promised = 0;
  if (header[20] == 0) {
    promised = filtered_bytes(width, height, bits);
  } else {
    // Adam7: each pass takes every x_step-th pixel from x_start in every
    // y_step-th row from y_start.
    constexpr std::uint64_t kPasses[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                             {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    for (const auto& [x_start, x_step, y_start, y_step] : kPasses) {
      const std::uint64_t pass_width =
          width > x_start ? (width - x_start + x_step - 1) / x_step : 0;
      const std::uint64_t pass_rows =
          height > y_start ? (height - y_start + y_step - 1) / y_step : 0;
      promised += filtered_bytes(pass_width, pass_rows, bits);
    }
  }

  // The data of the first run of IDAT chunks the file holds; a chunk cut
  // short counts with the bytes that are there.
  std::uint64_t data = 0;
  bool in_data = false;
  std::size_t at = kHeaderEnd + 4;
  while (at + 8 <= file.size()) {
    const std::uint64_t length = be32(file.data() + at);
    const bool idat = is_type(file.data() + at + 4, "IDAT");
    if (in_data && !idat) break;
    const std::uint64_t present = file.size() - at - 8;
    if (idat) {
      in_data = true;
      data += length < present ? length : present;
    }
    if (is_type(file.data() + at + 4, "IEND") || length + kChunkFrameBytes > file.size() - at) {
      break;
    }
    at += static_cast<std::size_t>(length) + kChunkFrameBytes;
  }
  return promised <= static_cast<unsigned __int128>(data) * kMaxDeflateExpansion;
}

}  // namespace brenvolta_core::image_data
