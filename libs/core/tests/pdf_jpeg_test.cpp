/*
 * Checks how a JPEG's frame header is found and which frames may be embedded. Small byte strings
 * for segments are joined into whole streams, most of them ending in a generated frame header. One
 * test covers the marker walk and the dimensions read from it, the other the narrower choice by
 * coding process, component count, bit depth and height.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdf_jpeg.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_core::pdf_jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes soi{0xFF, 0xD8};
// A JFIF segment and a quantisation table, passed over by their lengths.
const Bytes app0{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// A segment length counts its own two bytes but not the marker: 0x0043 is 67, made of 2 length
// bytes, 1 table byte and 64 entries. A wrong length here would send the walk to the wrong place
// for the next marker.
const Bytes dqt = Bytes{0xFF, 0xDB, 0x00, 0x43, 0x00} + Bytes(64, 0x01);
// A Huffman table: 0xC4 is no frame marker.
const Bytes dht = Bytes{0xFF, 0xC4, 0x00, 0x13, 0x00} + Bytes(16, 0x00);

// A frame header SOFn of 1400 × 1050 (given as 0x0578 × 0x041A).
Bytes sof(std::uint8_t marker, std::uint8_t components = 3, std::uint8_t bits = 8) {
  // The length is 17 for three components: 8 fixed bytes, which include the length itself, plus 3
  // per component. Height comes before width in the header.
  Bytes out{0xFF, marker,    0x00, static_cast<std::uint8_t>(8 + 3 * components),
            bits, 0x04,      0x1A, 0x05,
            0x78, components};
  for (std::uint8_t c = 1; c <= components; ++c) out = out + Bytes{c, 0x11, 0x00};
  return out;
}

TEST(PdfJpeg, TheFrameIsFoundAsCairoWalksTheMarkers) {
  const Bytes head = soi + app0 + dqt;
  const Bytes frame_header = sof(0xC0);
  const auto first = [&](std::size_t n) {
    return Bytes(frame_header.begin(), frame_header.begin() + static_cast<std::ptrdiff_t>(n));
  };
  // Fill bytes pass in a pair but not singly or in threes. Nine header bytes stop just before the
  // component count and ten include it, so a header can be read without its component entries.
  const struct Case {
    std::string name;
    Bytes bytes;
    bool found;
  } cases[] = {
      {"baseline", head + sof(0xC0), true},
      {"after a Huffman table", soi + dht + sof(0xC0), true},
      {"after standalone markers", soi + Bytes{0xFF, 0x01, 0xFF, 0xD0} + sof(0xC1), true},
      {"two fill bytes before a marker", soi + Bytes{0xFF, 0xFF} + sof(0xC0), true},
      {"stray bytes before a marker", soi + app0 + Bytes{0x00, 0x00} + dqt + sof(0xC0), false},
      {"one fill byte before a marker", soi + app0 + Bytes{0xFF} + dqt + sof(0xC0), false},
      {"three fill bytes", soi + app0 + Bytes{0xFF, 0xFF, 0xFF} + dqt + sof(0xC0), false},
      {"frame header cut short", head + first(9), false},
      {"frame header up to its components", head + first(10), true},
      {"segment length cut short", soi + Bytes{0xFF, 0xE0, 0x00}, false},
      {"no frame before the end", head, false},
      {"a segment that runs past the end", soi + Bytes{0xFF, 0xE1, 0x7F, 0xFF, 0x00}, false},
      {"not a JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a'}, false},
  };
  for (const auto& c : cases) {
    const auto found = frame(c.bytes);
    // Stopping here on a mismatch keeps the reads below from touching an empty result. Refused
    // cases then skip the dimension checks.
    ASSERT_EQ(found.has_value(), c.found) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->width, 1400u) << c.name;
    EXPECT_EQ(found->height, 1050u) << c.name;
    EXPECT_EQ(found->components, 3u) << c.name;
    EXPECT_EQ(found->bits, 8u) << c.name;
  }
}

TEST(PdfJpeg, OnlyHuffmanCodedEightBitGreyOrColourFramesAreEmbedded) {
  const Bytes head = soi + app0 + dqt;
  // Markers C0, C1 and C2 are accepted, with one or three components of 8 bits. The 12-bit row
  // uses C1 so that the bit depth alone causes the refusal.
  const struct Case {
    std::string name;
    Bytes bytes;
    bool embedded;
  } cases[] = {
      {"baseline", head + sof(0xC0), true},
      {"extended sequential", head + sof(0xC1), true},
      {"progressive", head + sof(0xC2), true},
      {"grey", head + sof(0xC0, 1), true},
      {"lossless", head + sof(0xC3), false},
      {"hierarchical", head + sof(0xC5), false},
      {"arithmetic-coded", head + sof(0xC9), false},
      {"arithmetic-coded progressive", head + sof(0xCA), false},
      {"cmyk", head + sof(0xC0, 4), false},
      {"two components", head + sof(0xC0, 2), false},
      {"twelve bits", head + sof(0xC1, 3, 12), false},
      {"stray bytes", soi + app0 + Bytes{0x00, 0x00} + dqt + sof(0xC0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(embedded_frame(c.bytes).has_value(), c.embedded) << c.name;
  }
  Bytes empty = head + sof(0xC0);
  // Within the header, bytes 0 to 3 are marker and length, byte 4 the bit depth, and bytes 5 and 6
  // the height, so both must be cleared. The head is 89 bytes long, which puts them at 94 and 95.
  empty[head.size() + 5] = 0;  // height 0
  empty[head.size() + 6] = 0;
  EXPECT_FALSE(embedded_frame(empty)) << "no rows";
}

}  // namespace
}  // namespace brenvolta_core::pdf_jpeg
