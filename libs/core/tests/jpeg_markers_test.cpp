// The orientation of a JPEG read on libjpeg's walk of its markers: past the
// bytes libjpeg reads past, only before the first scan, the first Exif
// segment.
#include <gtest/gtest.h>

#include <brenvolta_core/exif.hpp>
#include <cstdint>
#include <kestrulan_testing/image_chunks.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The left side is taken by value and grown, so the shared constants below stay unchanged when
// cases are joined from them.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A segment of `marker` holding `data`.
Bytes segment(std::uint8_t marker, const Bytes& data) {
  // The length counts its own two bytes but not the marker: 65 data bytes give 67, written high
  // byte first as 0x00 0x43. Data above 65533 bytes would not fit the field.
  const std::size_t length = data.size() + 2;
  return Bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length & 0xFF)} +
         data;
}

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// The explicit 6 keeps the two zero bytes; a string_view made from the bare literal would end
// after "Exif".
Bytes exif_segment(int orientation) {
  return segment(0xE1, text(std::string_view("Exif\0\0", 6)) +
                           kestrulan_testing::exif_orientation(orientation));
}

const Bytes soi{0xFF, 0xD8};
const Bytes dqt = segment(0xDB, Bytes(65, 0x01));
// Shares marker 0xE1 with Exif, so only the text at the start of the data tells the two apart.
const Bytes xmp = segment(0xE1, text("http://ns.adobe.com/xap/1.0/") + Bytes{0});
// A start of scan and entropy-coded data holding what looks like a marker.
const Bytes scan = segment(0xDA, Bytes(10, 0x00)) + Bytes{0x12, 0xFF, 0x00} + exif_segment(3);

TEST(JpegOrientation, ReadOnLibjpegsWalkOfTheMarkers) {
  // The scan in rest hides an Exif segment with orientation 3, while turned holds 6 and the second
  // of two holds 8. A reader that walks too far or picks the wrong segment thus gives another
  // result than Rotate90.
  const Bytes rest = dqt + scan + Bytes{0xFF, 0xD9};
  const Bytes turned = exif_segment(6);
  const struct Case {
    std::string name;
    Bytes bytes;
    std::optional<exif::Orientation> orientation;
  } cases[] = {
      {"right after the start", soi + turned + rest, exif::Orientation::Rotate90},
      {"after a quantisation table", soi + dqt + turned + scan, exif::Orientation::Rotate90},
      {"behind stray bytes", soi + Bytes{0x00, 0x00} + turned + rest, exif::Orientation::Rotate90},
      {"behind fill bytes", soi + Bytes{0xFF, 0xFF, 0xFF} + turned + rest,
       exif::Orientation::Rotate90},
      {"behind a stuffed 0xFF", soi + Bytes{0xFF, 0x00} + turned + rest,
       exif::Orientation::Rotate90},
      {"behind a restart marker", soi + Bytes{0xFF, 0xD3} + turned + rest,
       exif::Orientation::Rotate90},
      {"after an XMP segment", soi + xmp + turned + rest, exif::Orientation::Rotate90},
      {"the first of two", soi + turned + exif_segment(8) + rest, exif::Orientation::Rotate90},
      {"only after the first scan", soi + dqt + scan, std::nullopt},
      {"without any", soi + rest, std::nullopt},
      {"cut off in its data", soi + Bytes(turned.begin(), turned.end() - 10), std::nullopt},
      {"not behind a start of image", turned + rest, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exif::orientation(exif::in_jpeg(c.bytes)), c.orientation) << c.name;
  }
}

}  // namespace
}  // namespace brenvolta_core
