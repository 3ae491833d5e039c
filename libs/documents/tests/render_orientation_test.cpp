// Images stored turned, with their Exif orientation, drawn upright: read
// back from the rendered page of a repair order and an invoice whose logo
// they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_documents/build.hpp>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/jpeg_kinds.hpp>
#include <string>
#include <vector>

#include "case_documents_fixture.hpp"
#include "pdf_fixtures.hpp"

namespace brenvolta_documents::testing {
namespace {

// The logo as it shows upright: 60 × 90 pixels in four quarters.
constexpr int kWidth = 60, kHeight = 90;
constexpr unsigned kRed = 0xE01010, kGreen = 0x10C030, kBlue = 0x1020E0, kYellow = 0xF0D010;
constexpr unsigned kQuarters[2][2] = {{kRed, kGreen}, {kBlue, kYellow}};  // [bottom][right]

// The pixels to store with `orientation` (1 to 8) so that, turned as the
// Exif table says, they show the logo upright; and their width.
std::pair<std::vector<std::uint8_t>, int> stored_pixels(int orientation) {
  const bool swapped = orientation >= 5;
  const int w = swapped ? kHeight : kWidth, h = swapped ? kWidth : kHeight;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The stored pixel shown at (x, y).
      const int sx[] = {x, w - 1 - x, w - 1 - x, x, y, y, w - 1 - y, w - 1 - y};
      const int sy[] = {y, y, h - 1 - y, h - 1 - y, x, h - 1 - x, h - 1 - x, x};
      const unsigned color = kQuarters[y >= kHeight / 2][x >= kWidth / 2];
      std::uint8_t* p =
          &rgba[(static_cast<std::size_t>(sy[orientation - 1]) * w + sx[orientation - 1]) * 4];
      p[0] = static_cast<std::uint8_t>(color >> 16);
      p[1] = static_cast<std::uint8_t>(color >> 8);
      p[2] = static_cast<std::uint8_t>(color);
    }
  }
  return {std::move(rgba), w};
}

// The logo stored with `orientation` in one of the formats.
Bytes turned_logo(ImageFormat format, int orientation) {
  const auto [rgba, width] = stored_pixels(orientation);
  const Bytes stored = encoded_image(format, width, kWidth * kHeight / width, rgba);
  if (format == ImageFormat::png)
    return kestrulan_testing::png_with_orientation(stored, orientation);
  if (format == ImageFormat::webp) {
    return kestrulan_testing::webp_with_orientation(stored, orientation);
  }
  return kestrulan_testing::jpeg_with_orientation(stored, orientation);
}

// The JPEG with two stray bytes before its quantisation table, which libjpeg
// reads past and cairo does not embed: it is decoded.
Bytes with_stray_bytes(Bytes jpeg) {
  return kestrulan_testing::inserted_before_tables(std::move(jpeg), {0x00, 0x00});
}

bool near(const std::uint8_t* p, unsigned color) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(p[c] - static_cast<int>(color >> (16 - 8 * c) & 0xFF)) > 50) return false;
  }
  return true;
}

// Checks that the first page shows the logo upright: the box of its
// colours in the letterhead is 18 mm high and 2 : 3, and each quarter of it
// shows its colour.
void expect_upright_logo(const Bytes& pdf, const std::string& name) {
  constexpr int dpi = 100;
  const Raster page = page_raster(pdf, 1, dpi);
  const int band = 45 * dpi * 10 / 254;  // the letterhead, 45 mm from the top
  int left = page.width, right = -1, top = band, bottom = -1;
  for (int y = 0; y < std::min(band, page.height); ++y) {
    for (int x = 0; x < page.width; ++x) {
      const std::uint8_t* p = &page.rgb[(static_cast<std::size_t>(y) * page.width + x) * 3];
      if (!near(p, kRed) && !near(p, kGreen) && !near(p, kBlue) && !near(p, kYellow)) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << name << ": no logo";
  const int width = right - left + 1, height = bottom - top + 1;
  EXPECT_NEAR(height, 18.0 / 25.4 * dpi, 3) << name;
  EXPECT_NEAR(width, height * kWidth / static_cast<double>(kHeight), 3) << name;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 2; ++column) {
      const int x = left + width * (1 + 2 * column) / 4, y = top + height * (1 + 2 * row) / 4;
      const std::uint8_t* p = &page.rgb[(static_cast<std::size_t>(y) * page.width + x) * 3];
      EXPECT_TRUE(near(p, kQuarters[row][column]))
          << name << ": quarter " << row << ", " << column << " shows " << int{p[0]} << ", "
          << int{p[1]} << ", " << int{p[2]};
    }
  }
}

struct TurnedLogo {
  std::string name;
  Bytes bytes;
  brenvolta_core::MediaType media_type;
};

std::vector<TurnedLogo> turned_logos() {
  std::vector<TurnedLogo> logos;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    logos.push_back({"jpeg of orientation " + std::to_string(orientation),
                     turned_logo(ImageFormat::jpeg, orientation), brenvolta_core::MediaType::Jpeg});
  }
  logos.push_back({"decoded jpeg of orientation 6",
                   with_stray_bytes(turned_logo(ImageFormat::jpeg, 6)),
                   brenvolta_core::MediaType::Jpeg});
  logos.push_back(
      {"png of orientation 7", turned_logo(ImageFormat::png, 7), brenvolta_core::MediaType::Png});
  logos.push_back({"webp of orientation 8", turned_logo(ImageFormat::webp, 8),
                   brenvolta_core::MediaType::Webp});
  return logos;
}

TEST(TurnedImages, TheLogoOfARepairOrderShowsUpright) {
  for (const auto& logo : turned_logos()) {
    CaseFixture f;
    f.logo = build::Logo{logo.bytes, logo.media_type};
    auto built = build::repair_order(f.context(), f.calculation, std::nullopt);
    ASSERT_TRUE(built.has_value()) << logo.name;
    expect_upright_logo(render_ok(built->model, built->files), logo.name);
  }
}

TEST(TurnedImages, TheLogoOfAnInvoiceShowsUpright) {
  for (const auto& logo : turned_logos()) {
    auto model = invoice(1);
    model.letterhead.logo = "/img/logo";
    expect_upright_logo(render_ok(model, {{"/img/logo", logo.bytes}}), logo.name);
  }
}

}  // namespace
}  // namespace brenvolta_documents::testing
