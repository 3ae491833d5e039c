#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// The markers of a JPEG file, walked as one of the two readers that meet it
// walks them: cairo, which decides whether it embeds the file's own bytes in
// a PDF, and libjpeg, which decodes it. They part on bytes out of place, so
// each question about a file is asked of the walk of the reader it concerns.
namespace brenvolta_core::jpeg_markers {

enum class Walk {
  // cairo 1.16's (_cairo_image_info_get_jpeg_info): from the first byte on,
  // each marker must begin with 0xFF, and a 0xFF 0xFF pair counts as a fill
  // byte after which a marker must begin again; TEM, SOI, EOI and RST0-7
  // stand alone, and every other marker is passed over by its length. A
  // byte out of place (stray bytes before a marker, an odd number of fill
  // bytes) or a length cut off ends the walk.
  cairo,
  // libjpeg's up to the first scan: the file must begin with SOI; before
  // each marker, bytes other than 0xFF (stray bytes, which libjpeg warns
  // of), any run of 0xFF fill bytes and 0xFF 0x00 pairs are passed over; TEM
  // and RST0-7 stand alone, SOS, EOI or a second SOI end the walk, and every
  // other marker is passed over by its length.
  libjpeg,
};

// One marker met on the walk.
struct Segment {
  std::uint8_t marker = 0;  // the code after the 0xFF
  // The bytes after the code up to the end of the file: for a marker that
  // has a segment, its two length bytes, its contents and all that follows.
  std::span<const std::uint8_t> after;
};

// The contents of the segment after its length bytes, as far as the file
// holds them; empty for a length under 2.
std::span<const std::uint8_t> contents(const Segment& segment);

// The first marker of the walk for which `wanted` holds, or none.
std::optional<Segment> find(std::span<const std::uint8_t> bytes, Walk walk,
                            const std::function<bool(const Segment&)>& wanted);

}  // namespace brenvolta_core::jpeg_markers
