#include <brenvolta_core/pdf_jpeg.hpp>

namespace brenvolta_core::pdf_jpeg {

namespace {

bool is_frame_marker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool stands_alone(std::uint8_t marker) {
  return marker == 0x01 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

std::optional<Frame> frame(std::span<const std::uint8_t> bytes) {
  // The walk of cairo's _cairo_image_info_get_jpeg_info, step for step:
  // `at` is where a marker's 0xFF must stand.
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at + 1 < size) {
    if (bytes[at] != 0xFF) return std::nullopt;
    const std::size_t code = at + 1;
    const std::uint8_t marker = bytes[code];
    if (marker == 0xFF || stands_alone(marker)) {
      at = code + 1;
    } else if (is_frame_marker(marker)) {
      // Length (2), precision, height (2), width (2), number of components.
      if (code + 8 >= size) return std::nullopt;
      const std::uint8_t* p = &bytes[code];
      return Frame{marker, std::uint32_t{p[6]} << 8 | p[7], std::uint32_t{p[4]} << 8 | p[5], p[8],
                   p[3]};
    } else {
      if (code + 2 >= size) return std::nullopt;
      at = code + 1 + (std::size_t{bytes[code + 1]} << 8 | bytes[code + 2]);
    }
  }
  return std::nullopt;
}

std::optional<Frame> embedded_frame(std::span<const std::uint8_t> bytes) {
  const auto found = frame(bytes);
  if (!found || found->marker > 0xC2 || found->bits != 8) return std::nullopt;
  if (found->components != 1 && found->components != 3) return std::nullopt;
  if (found->width == 0 || found->height == 0) return std::nullopt;
  return found;
}

}  // namespace brenvolta_core::pdf_jpeg
