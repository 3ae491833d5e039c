// Whether a PNG's image data can fill the pixels its header promises, read
// from its chunks as they stand in files that are cut short, lie about
// their lengths or split their data.
#include <gtest/gtest.h>

#include <brenvolta_core/image_data.hpp>
#include <kestrulan_testing/image_chunks.hpp>
#include <string>
#include <vector>

namespace {

using kestrulan_testing::append_png_chunk;
using kestrulan_testing::ImageBytes;
using kestrulan_testing::png_declaring;
using kestrulan_testing::png_start;

// The PNG start followed by chunks of the given types, each of `length` bytes.
ImageBytes png_with(ImageBytes out, const std::vector<std::string>& types, std::size_t length) {
  for (const auto& type : types) append_png_chunk(out, type, ImageBytes(length, 0));
  append_png_chunk(out, "IEND", {});
  return out;
}

TEST(PngImageData, CountsTheImageDataTheFileHolds) {
  // 1,000 rows of 1 + 4 × 250 bytes: 1,001,000 bytes, which deflate packs
  // into no fewer than 970 bytes.
  const ImageBytes start = png_start(250, 1000);
  ImageBytes lying = png_declaring(14000, 14000);
  lying[33] = 0x7F;  // the image data's length claims 2 GiB, which the file does not hold
  const ImageBytes cut = png_with(start, {"IDAT"}, 2000);

  const struct {
    const char* name;
    ImageBytes file;
    bool can_fill;
  } cases[] = {
      {"74 bytes promising 14,000 × 14,000", png_declaring(14000, 14000), false},
      {"74 bytes promising 16,000 × 12,000", png_declaring(16000, 12000), false},
      {"74 bytes promising 16 × 16", png_declaring(16, 16), true},
      {"a chunk of 970 bytes", png_with(start, {"IDAT"}, 970), true},
      {"a chunk of 969 bytes", png_with(start, {"IDAT"}, 969), false},
      {"the same, interlaced, whose passes have more rows",
       png_with(png_start(250, 1000, /*color_type=*/6, /*interlaced=*/true), {"IDAT"}, 970), false},
      {"ten chunks of 97 bytes", png_with(start, std::vector<std::string>(10, "IDAT"), 97), true},
      {"data after another chunk does not count", png_with(start, {"IDAT", "tEXt", "IDAT"}, 500),
       false},
      {"chunks before the data do not count", png_with(start, {"tEXt", "IDAT"}, 900), false},
      {"a length the file does not hold", lying, false},
      {"the data cut short", ImageBytes(cut.begin(), cut.begin() + 33 + 8 + 900), false},
      {"no image data", png_with(start, {}, 0), false},
      {"a header that cannot be read is left to the decoder",
       ImageBytes(start.begin(), start.begin() + 20), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brenvolta_core::image_data::png_data_can_fill(c.file), c.can_fill) << c.name;
  }
}

}  // namespace
