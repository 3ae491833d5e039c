#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Whether a JPEG file can go into a PDF as its own bytes. The renderer hands
// such a file to cairo as an image's JPEG data; cairo's PDF surface embeds
// that data only where its own reading of the markers finds the frame
// header, and otherwise draws the surface's pixels in its place without a
// word. The store keeps a photo as its own report copy only where the same
// holds, so both ask here.
namespace brenvolta_core::pdf_jpeg {

// The frame header (SOFn) of a JPEG as cairo 1.16 finds it: the first
// SOF0-3, 5-7, 9-11 or 13-15 on cairo's walk of the markers
// (jpeg_markers::Walk::cairo). A byte out of place (stray bytes before a
// marker, an odd number of fill bytes), data that ends before the whole
// frame header, or none found gives none: cairo then does not embed the
// bytes.
struct Frame {
  std::uint8_t marker = 0;  // 0xC0 + n for SOFn
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t components = 0;
  std::uint32_t bits = 0;  // per component
};
std::optional<Frame> frame(std::span<const std::uint8_t> bytes);

// Whether the file goes into a PDF as it is: cairo finds its frame (above),
// and the frame is one that every PDF reader shows, Huffman-coded baseline,
// extended sequential or progressive (SOF0-2), 8 bits per component, grey
// or three components, and at least one pixel in each direction. The frame
// is given for the caller to compare its size with its own reading.
std::optional<Frame> embedded_frame(std::span<const std::uint8_t> bytes);

}  // namespace brenvolta_core::pdf_jpeg
