/*
 * Finds the frame header of a JPEG and reads its size, depth and component count; embedded_frame
 * then narrows the result to the kinds it accepts.
 */
#include <brenvolta_core/jpeg_markers.hpp>
#include <brenvolta_core/pdf_jpeg.hpp>

namespace brenvolta_core::pdf_jpeg {

namespace {

// C4, C8 and CC lie within the range but do not start a frame: they mark Huffman tables, a
// reserved code and arithmetic coding conditions.
bool is_frame_marker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<Frame> frame(std::span<const std::uint8_t> bytes) {
  using jpeg_markers::Segment;
  const auto found = jpeg_markers::find(bytes, jpeg_markers::Walk::cairo,
                                        [](const Segment& s) { return is_frame_marker(s.marker); });
  // Length (2), precision, height (2), width (2), number of components.
  if (!found || found->after.size() < 8) return std::nullopt;
  const auto p = found->after;
  // Numbers are big-endian, with height stored before width: bytes 04 38 give 4 * 256 + 56 = 1080.
  return Frame{found->marker, std::uint32_t{p[5]} << 8 | p[6], std::uint32_t{p[3]} << 8 | p[4],
               p[7], p[2]};
}

std::optional<Frame> embedded_frame(std::span<const std::uint8_t> bytes) {
  const auto found = frame(bytes);
  if (!found || found->marker > 0xC2 || found->bits != 8) return std::nullopt;
  if (found->components != 1 && found->components != 3) return std::nullopt;
  if (found->width == 0 || found->height == 0) return std::nullopt;
  return found;
}

}  // namespace brenvolta_core::pdf_jpeg
