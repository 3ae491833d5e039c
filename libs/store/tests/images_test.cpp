/*
 * Tests the path of a picture from its header to a cached thumbnail. Headers give a size through
 * upright_size, decode yields packed pixels turned upright, and resize and flatten_on_white
 * prepare them for JPEG thumbnails, which FileStore keeps on disk. Expected pixels come from the
 * codec libraries themselves or from small hand-computed pictures. Hostile headers are refused
 * while peak memory is measured, and the header functions have to agree with the decoder on what
 * they accept. The fixture tests at the end damage or remove stored files to show which calls
 * depend on the file and which on the cache.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <brenvolta_core/exif.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/images.hpp>
#include <brenvolta_store/stored_image_size.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/jpeg_kinds.hpp>
#include <kestrulan_testing/peak_memory.hpp>
#include <kestrulan_testing/temp_dir.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_store {
namespace {

namespace exif = brenvolta_core::exif;

using images::Image;
using images::Size;
using kestrulan_testing::ImageBytes;
using kestrulan_testing::png_declaring;
using kestrulan_testing::png_of;
using kestrulan_testing::png_with_orientation;
using kestrulan_testing::png_written;
using kestrulan_testing::webp_declaring;
using kestrulan_testing::webp_with_orientation;

// Gives the rule code, or the message for other errors, so an unexpected kind of error is readable
// in a failed comparison.
std::string code_of(const brenvolta_core::Error& error) {
  const auto* rule = error.get_if<brenvolta_core::Error::Rule>();
  return rule ? rule->code : error.message();
}

// The JPEG with `segments` APP2 segments of 60,000 bytes right after its
// start marker, as large colour profiles come before the frame header.
ImageBytes jpeg_with_long_header(const ImageBytes& jpeg, int segments) {
  ImageBytes out(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < segments; ++i) {
    // The length field counts its own two bytes but not the marker, hence the 2 subtracted below.
    // A segment takes 60,002 bytes in all, so five of them move the frame header back by 300,010
    // bytes.
    const std::size_t length = 60'000;
    out.insert(out.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    out.resize(out.size() + length - 2, 'p');
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A JPEG of uniform pixels in the given pixel format (grey, CMYK, …).
ImageBytes tj_jpeg(int width, int height, int format, int subsampling, std::uint8_t value) {
  const int channels = tjPixelSize[format];
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels, value);
  if (format == TJPF_CMYK) {
    // In this pixel format 255 means no ink and 0 full ink. With `value` at 255 only magenta
    // prints, which decodes to about red 255, green 0, blue 255.
    for (std::size_t i = 1; i < pixels.size(); i += 4) pixels[i] = 0;  // full magenta ink
  }
  tjhandle tj = tjInitCompress();
  // Left null so that TurboJPEG allocates the output. The buffer is then its own and has to go
  // back through tjFree once it has been copied.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, pixels.data(), width, 0, height, format, &out, &size, subsampling, 90, 0);
  ImageBytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// A flat JPEG of 16 × 16 pixels, coded so.
ImageBytes small_jpeg(kestrulan_testing::JpegCoding coding) {
  // The parameter is a copy, so setting the flag here leaves the caller's coding as it was.
  coding.flat = true;
  return kestrulan_testing::jpeg_file(16, 16, coding);
}

Size jpeg_size(const std::vector<std::uint8_t>& jpeg) {
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  tjDecompressHeader3(tj, const_cast<unsigned char*>(jpeg.data()), jpeg.size(), &width, &height,
                      &subsampling, &colorspace);
  tjDestroy(tj);
  return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// The RGB pixels of a JPEG.
std::vector<std::uint8_t> jpeg_pixels(const std::vector<std::uint8_t>& jpeg) {
  // The header is read first because the output buffer has to hold width × height × 3 bytes before
  // decompression starts. The pitch of 0 packs the rows, so the first three bytes are the top-left
  // pixel.
  const Size size = jpeg_size(jpeg);
  std::vector<std::uint8_t> rgb(std::size_t{size.width} * size.height * 3);
  tjhandle tj = tjInitDecompress();
  tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), static_cast<int>(size.width), 0,
                static_cast<int>(size.height), TJPF_RGB, 0);
  tjDestroy(tj);
  return rgb;
}

TEST(ImageDecoding, FixturesDecodeOrAreRefused) {
  const ImageBytes jpeg = kestrulan_testing::jpeg_file(40, 30);
  struct Case {
    const char* name;
    ImageBytes content;
    std::optional<Size> size;  // none: refused with "image_unreadable"
    std::uint8_t channels;
  };
  // Grey stays at one channel and CMYK comes out as three. Orientation 6 swaps 40 × 30 to 30 × 40.
  // The 16,001 × 1 PNG would need little memory and fails on its side length, while 16,000 ×
  // 16,000 keeps to that limit and fails on its total. Of the files with a scan per coefficient,
  // 64 scans decode and 190 are refused.
  const std::vector<Case> cases = {
      {"jpeg", jpeg, Size{40, 30}, 3},
      {"png with alpha", kestrulan_testing::png_file(20, 10), Size{20, 10}, 4},
      {"webp", kestrulan_testing::webp_file(16, 12), Size{16, 12}, 3},
      {"jpeg turned by exif", kestrulan_testing::jpeg_with_orientation(jpeg, 6), Size{30, 40}, 3},
      {"grey jpeg", tj_jpeg(24, 8, TJPF_GRAY, TJSAMP_GRAY, 77), Size{24, 8}, 1},
      {"cmyk jpeg", tj_jpeg(16, 16, TJPF_CMYK, TJSAMP_444, 255), Size{16, 16}, 3},
      {"grey progressive, 64 scans", small_jpeg({.scan_per_coefficient = true, .grey = true}),
       Size{16, 16}, 1},
      {"progressive of 190 scans", small_jpeg({.scan_per_coefficient = true}), std::nullopt, 0},
      {"heic brand", kestrulan_testing::iso_media_head("heic"), std::nullopt, 0},
      {"png bomb over the memory limit", png_declaring(16000, 16000), std::nullopt, 0},
      {"png wider than 16,000", png_declaring(16001, 1), std::nullopt, 0},
      {"png of a short image data", png_declaring(16, 16), std::nullopt, 0},
      {"truncated jpeg", ImageBytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), std::nullopt, 0},
      {"jpeg signature and text", ImageBytes{0xFF, 0xD8, 0xFF, 'a', 'b', 'c'}, std::nullopt, 0},
      {"empty", {}, std::nullopt, 0},
  };
  // A refused case ends with `continue` and a decoded one is checked for size, channels and buffer
  // length. The buffer must be exactly width × height × channels, so rows carry no padding.
  for (const auto& c : cases) {
    auto decoded = images::decode(c.content);
    if (!c.size) {
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_EQ(code_of(decoded.error()), "image_unreadable") << c.name;
      continue;
    }
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message();
    EXPECT_EQ((Size{decoded->width, decoded->height}), *c.size) << c.name;
    EXPECT_EQ(decoded->channels, c.channels) << c.name;
    EXPECT_EQ(decoded->pixels.size(), std::size_t{c.size->width} * c.size->height * c.channels)
        << c.name;
  }
}

TEST(ImageDecoding, CmykAndGreyKeepTheirColours) {
  auto magenta = images::decode(tj_jpeg(16, 16, TJPF_CMYK, TJSAMP_444, 255));
  ASSERT_TRUE(magenta);
  // JPEG is lossy, so the colours are compared with a small tolerance.
  EXPECT_NEAR(magenta->pixels[0], 255, 3);
  EXPECT_NEAR(magenta->pixels[1], 0, 3);
  EXPECT_NEAR(magenta->pixels[2], 255, 3);
  auto grey = images::decode(tj_jpeg(8, 8, TJPF_GRAY, TJSAMP_GRAY, 77));
  ASSERT_TRUE(grey);
  EXPECT_NEAR(grey->pixels[0], 77, 2);
}

TEST(ImageDecoding, EveryExifOrientationTurnsThePictureUpright) {
  // A 3 × 2 picture whose stored top-left pixel is red, top-right green.
  std::vector<std::uint8_t> rgba(3 * 2 * 4, 255);
  // Clears the three colour bytes and leaves every fourth byte at 255, which gives opaque black.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
  rgba[0] = 255, rgba[1] = 0, rgba[2] = 0;   // (0, 0) red
  rgba[8] = 0, rgba[9] = 255, rgba[10] = 0;  // (2, 0) green
  const ImageBytes png = png_of(3, 2, rgba);
  struct Case {
    int orientation;
    Size size;
    std::uint32_t red_x, red_y, green_x, green_y;
  };
  // Orientation 6 turns the picture clockwise by a quarter. A stored pixel (x, y) of the 3 × 2
  // picture lands at (1 − y, x), so red moves from (0, 0) to (1, 0) and green from (2, 0) to (1,
  // 2). The values 5 to 8 swap width and height.
  const Case cases[] = {
      {1, {3, 2}, 0, 0, 2, 0}, {2, {3, 2}, 2, 0, 0, 0}, {3, {3, 2}, 2, 1, 0, 1},
      {4, {3, 2}, 0, 1, 2, 1}, {5, {2, 3}, 0, 0, 0, 2}, {6, {2, 3}, 1, 0, 1, 2},
      {7, {2, 3}, 1, 2, 1, 0}, {8, {2, 3}, 0, 2, 0, 0},
  };
  for (const auto& c : cases) {
    auto decoded = images::decode(png_with_orientation(png, c.orientation));
    ASSERT_TRUE(decoded) << c.orientation;
    ASSERT_EQ((Size{decoded->width, decoded->height}), c.size) << c.orientation;
    // Finds a pixel in packed RGBA rows. In the 2 × 3 result, (1, 2) starts at byte (2 × 2 + 1) ×
    // 4 = 20.
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
      return &decoded->pixels[(std::size_t{y} * decoded->width + x) * 4];
    };
    // Only the red pixel has a non-zero first byte and only the green one a non-zero second byte,
    // so one channel is enough to identify each.
    EXPECT_EQ(at(c.red_x, c.red_y)[0], 255) << c.orientation;
    EXPECT_EQ(at(c.green_x, c.green_y)[1], 255) << c.orientation;
  }
}

TEST(ImageDecoding, ExifReaderRefusesMalformedData) {
  const auto tiff = kestrulan_testing::exif_orientation(6);
  EXPECT_EQ(exif::orientation(tiff), exif::Orientation::Rotate90);
  ImageBytes big_endian{'M',  'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01,
                        0x12, 0,   3, 0,  0, 0, 1, 0, 3, 0, 0};
  EXPECT_EQ(exif::orientation(big_endian), exif::Orientation::Rotate180);
  ImageBytes out_of_range = tiff;
  // Orientations run from 1 to 8, so 9 must give no result and not some default turn.
  out_of_range[18] = 9;
  ImageBytes far_directory = tiff;
  // A TIFF header holds the offset of its first directory from byte 4 on. The changed offset
  // points behind the end of this short buffer, which the reader has to notice before it follows
  // it.
  far_directory[4] = 0xF0;
  for (const auto& bad : {out_of_range, far_directory, ImageBytes(tiff.begin(), tiff.begin() + 15),
                          ImageBytes{'I', 'I', 43, 0}}) {
    EXPECT_EQ(exif::orientation(bad), std::nullopt);
  }
}

// The header of the file is within the limits, but its data ends in the
// first row: it is refused without memory for the promised pixels
// (14,326 × 14,776 × 3 bytes, over 600 MB) ever being touched.
TEST(ImageDecoding, AWebpPromisingMorePixelsThanItsDataHoldsIsRefusedCheaply) {
  const ImageBytes bomb = webp_declaring(14326, 14776);
  // The file is tiny, yet its header passes the size check below. The refusal therefore has to
  // come from comparing the promise with the data.
  EXPECT_LE(bomb.size(), 100u);
  const auto size = images::upright_size(bomb);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (Size{14326, 14776}));

  // Created after the input is built and the header is read, so the growth it reports belongs to
  // the decoding alone. Touching the promised pixels would add about 606 MiB, far above the 64
  // allowed.
  const kestrulan_testing::PeakMemory peak;
  const auto decoded = images::decode(bomb);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(code_of(decoded.error()), "image_unreadable");
  EXPECT_LT(peak.grown_mib(), 64);

  // Small files that hold real pictures still decode as libwebp decodes
  // them: a flat one of 3000 × 2000 pixels (18 MB) in a few kilobytes, and
  // a photograph.
  const auto flat = [] {
    std::vector<std::uint8_t> pixels(std::size_t{3000} * 2000 * 3);
    // Cycles through the three characters of the literal, so each pixel is the same colour (200,
    // 120, 40).
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = "\xC8\x78\x28"[i % 3];
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGB(pixels.data(), 3000, 2000, 3000 * 3, 80, &out);
    ImageBytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
  }();
  // 18,000,000 bytes of pixels in fewer than 20,000 is a ratio above 900 : 1. A high ratio alone
  // can therefore not be the ground for refusing a WebP.
  EXPECT_LT(flat.size(), 20'000u);
  for (const ImageBytes& picture : {flat, kestrulan_testing::webp_file(640, 480)}) {
    const auto real = images::decode(picture);
    ASSERT_TRUE(real);
    int width = 0, height = 0;
    // libwebp allocates this buffer, so it is released with WebPFree after the comparison.
    std::uint8_t* expected = WebPDecodeRGB(picture.data(), picture.size(), &width, &height);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ((Size{real->width, real->height}),
              (Size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}));
    // Compared as one truth value, so a mismatch does not print millions of bytes.
    EXPECT_TRUE(std::equal(real->pixels.begin(), real->pixels.end(), expected,
                           expected + std::size_t(width) * height * 3));
    WebPFree(expected);
  }
}

// Files of a few bytes whose headers promise hundreds of megabytes of
// pixels: a PNG whose image data cannot inflate to them, WebPs whose
// bitstream is as short but which Exif data or junk chunks pad to
// megabytes, and a JPEG whose scan ends in its first rows. Each is
// refused, at decoding and at import, without memory being taken for the
// promised pixels.
TEST(ImageDecoding, APromiseTheImageDataCannotKeepIsRefusedCheaply) {
  TempDir dir;
  const FileStore files = FileStore::for_database(dir.file("kestrulan.db"));
  struct Case {
    std::string name;
    ImageBytes content;
    Size promised;
  };
  // The two PNGs promise 784 and 768 million bytes at four bytes a pixel. Their headers are still
  // accepted, unlike that of 16,000 × 16,000 with 1,024 million, so they reach the check of the
  // image data.
  std::vector<Case> cases = {
      {"png of 14,000 × 14,000 rgba", png_declaring(14000, 14000), {14000, 14000}},
      {"png of 16,000 × 12,000 rgba", png_declaring(16000, 12000), {16000, 12000}},
      {"webp with 3.4 MB of exif", webp_declaring(14326, 14776, 3'400'000), {14326, 14776}},
      {"jpeg of 14,000 × 14,000", kestrulan_testing::jpeg_declaring(14000, 14000), {14000, 14000}},
  };
  // The loop variable is a non-const reference so that the padded contents, megabytes in size, can
  // be moved into the table. These files share one promised size.
  for (auto& junk : kestrulan_testing::webps_promising_beside_junk()) {
    cases.push_back({junk.name, std::move(junk.content), {14000, 14000}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shows that the header passes by itself. Without this the refusals below could come from the
    // size limits and prove nothing about the data.
    EXPECT_EQ(images::upright_size(c.content), c.promised);
    {
      // The inner block ends this measurement before the import gets its own, so neither figure
      // includes the other.
      const kestrulan_testing::PeakMemory peak;
      const auto decoded = images::decode(c.content);
      ASSERT_FALSE(decoded);
      EXPECT_EQ(code_of(decoded.error()), "image_unreadable");
      EXPECT_LT(peak.grown_mib(), 64);
    }
    const kestrulan_testing::PeakMemory peak;
    const auto imported = files.import_bytes(c.content);
    ASSERT_FALSE(imported);
    EXPECT_EQ(code_of(imported.error()), "image_unreadable");
    EXPECT_LT(peak.grown_mib(), 64);
  }
  // Guards the point of the first case: 74 bytes of file against 784 million bytes of pixels.
  EXPECT_EQ(cases[0].content.size(), 74u);
  // Holds if the folder was not created or is empty. The order matters, because is_empty throws
  // for a path that does not exist.
  EXPECT_FALSE(std::filesystem::exists(dir.file("attachments")) &&
               !std::filesystem::is_empty(dir.file("attachments")));
}

// The pixels libpng's simplified reader gives: 8 bits, grey or colour,
// with alpha when the file has any.
Image libpng_pixels(const ImageBytes& png) {
  png_image image{};
  // libpng requires the version to be set before the first call on the structure, and the rest to
  // be zero.
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  // Keeps only the alpha and colour flags, which drops palettes and 16-bit linear output. This
  // must come before the buffer below is made, as channel count and size are computed from the
  // changed format.
  image.format &= PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_COLOR;
  Image out{image.width, image.height,
            static_cast<std::uint8_t>(PNG_IMAGE_SAMPLE_CHANNELS(image.format)),
            std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // No background is given, so alpha is kept in the output, and a row stride of 0 stands for
  // packed rows.
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr));
  png_image_free(&image);
  return out;
}

// The pixels libwebp gives, RGBA when the file has alpha, else RGB.
Image libwebp_pixels(const ImageBytes& webp) {
  WebPBitstreamFeatures features;
  EXPECT_EQ(WebPGetFeatures(webp.data(), webp.size(), &features), VP8_STATUS_OK);
  int width = 0, height = 0;
  // An opaque file is decoded without alpha, so that the channel count matches what images::decode
  // is expected to give.
  std::uint8_t* pixels = features.has_alpha
                             ? WebPDecodeRGBA(webp.data(), webp.size(), &width, &height)
                             : WebPDecodeRGB(webp.data(), webp.size(), &width, &height);
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  // Copies the pixels into the result before libwebp's own buffer is freed below.
  Image out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), channels,
            std::vector<std::uint8_t>(pixels, pixels + std::size_t(width) * height * channels)};
  WebPFree(pixels);
  return out;
}

// Real files of every kind decode as their codecs decode them, among them
// a flat PNG at the best compression zlib has (about 1,028 : 1, close to
// the most deflate can reach), a flat lossless WebP (which has no such
// bound) and a photograph padded with Exif data.
TEST(ImageDecoding, RealPngsAndWebpsDecodeAsTheirCodecsDecodeThem) {
  auto cases = kestrulan_testing::png_and_webp_kinds();
  const ImageBytes photo = kestrulan_testing::webp_file(640, 480);
  // 4000 rows of 4000 grey bytes and one filter byte each make 16,004,000 bytes. At about 1,028 :
  // 1 that is a file of some 15.6 kB, so a bound on the inflated size that is only slightly too
  // strict would refuse this real picture.
  cases.push_back({"png flat grey at best compression",
                   png_written({4000, 4000, PNG_COLOR_TYPE_GRAY, 8, false, 9, true})});
  cases.push_back({"png flat rgb interlaced at best compression",
                   png_written({2000, 2000, PNG_COLOR_TYPE_RGB, 8, true, 9, true})});
  cases.push_back({"webp flat lossless of 3000 × 2000 in a few bytes", [] {
                     // The alpha bytes are 0xA0 too, so the file is not opaque and is compared
                     // through the RGBA branch of libwebp_pixels.
                     const std::vector<std::uint8_t> pixels(std::size_t{3000} * 2000 * 4, 0xA0);
                     std::uint8_t* out = nullptr;
                     const std::size_t size =
                         WebPEncodeLosslessRGBA(pixels.data(), 3000, 2000, 3000 * 4, &out);
                     ImageBytes bytes(out, out + size);
                     WebPFree(out);
                     return bytes;
                   }()});
  cases.push_back({"webp photo with exif", webp_with_orientation(photo, 1)});
  cases.push_back({"webp photo with 3.4 MB of exif",
                   kestrulan_testing::webp_padded_with_exif(photo, 3'400'000)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 0x89 is the first byte of the PNG signature. Anything else is taken for a WebP, so a case of
    // a third format would need its own branch here.
    const Image expected =
        c.content[0] == 0x89 ? libpng_pixels(c.content) : libwebp_pixels(c.content);
    const auto decoded = images::decode(c.content);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ((Size{decoded->width, decoded->height}), (Size{expected.width, expected.height}));
    EXPECT_EQ(decoded->channels, expected.channels);
    EXPECT_TRUE(decoded->pixels == expected.pixels);
  }
}

TEST(ImageHeaders, TheHeaderAloneGivesTheDecodedSize) {
  const ImageBytes jpeg = kestrulan_testing::jpeg_file(40, 30);
  const ImageBytes large = kestrulan_testing::jpeg_file(400, 300);
  const ImageBytes webp = kestrulan_testing::webp_file(16, 12);
  struct Case {
    std::string name;
    ImageBytes content;
    Size size;
    bool decodes = true;  // false: the pixel data after the header is damaged
  };
  // The five long segments push the frame header of one JPEG beyond 300,000 bytes. The files
  // marked false keep a complete header: the large JPEG loses only its last 200 bytes, so its size
  // is still known although decoding fails.
  std::vector<Case> cases = {
      {"png", kestrulan_testing::png_file(20, 10), {20, 10}},
      {"png turned by exif",
       png_with_orientation(kestrulan_testing::png_file(20, 10), 6),
       {10, 20}},
      {"webp", webp, {16, 12}},
      {"webp turned by exif", webp_with_orientation(webp, 8), {12, 16}},
      {"grey jpeg", tj_jpeg(24, 8, TJPF_GRAY, TJSAMP_GRAY, 77), {24, 8}},
      {"cmyk jpeg", tj_jpeg(16, 16, TJPF_CMYK, TJSAMP_444, 255), {16, 16}},
      {"progressive jpeg", small_jpeg({.scan_per_coefficient = true, .grey = true}), {16, 16}},
      {"jpeg with 300 kB before its frame header",
       kestrulan_testing::jpeg_with_orientation(jpeg_with_long_header(jpeg, 5), 6),
       {30, 40}},
      {"jpeg cut in its pixel data",
       ImageBytes(large.begin(), large.end() - 200),
       {400, 300},
       false},
      {"png of a short image data", png_declaring(16, 16), {16, 16}, false},
  };
  // Covers the eight orientations; from 5 on the picture lies on its side and the expected size is
  // swapped.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    cases.push_back({"jpeg of orientation " + std::to_string(orientation),
                     kestrulan_testing::jpeg_with_orientation(jpeg, orientation),
                     orientation >= 5 ? Size{30, 40} : Size{40, 30}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = images::upright_size(c.content);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(*size, c.size);
    auto decoded = images::decode(c.content);
    // Damaged pixel data must not spoil the size, yet it must stop the decoder. Where both succeed
    // they have to agree on the upright size.
    EXPECT_EQ(decoded.has_value(), c.decodes);
    if (decoded) {
      EXPECT_EQ((Size{decoded->width, decoded->height}), c.size);
    }
    // The first bytes answer the same once they hold the header, else none;
    // a WebP without Exif is known only from the whole file.
    const bool webp_without_exif = c.name == "webp";
    EXPECT_EQ(images::upright_size_of_start(c.content),
              webp_without_exif ? std::nullopt : std::optional<Size>(c.size));
    // A PNG's header chunk ends at byte 33, so 24 bytes do not complete it, and they are too few
    // for the other formats as well. A new case needs at least 24 bytes of content.
    const ImageBytes start(c.content.begin(), c.content.begin() + 24);
    EXPECT_EQ(images::upright_size_of_start(start), std::nullopt);
  }
}

TEST(ImageHeaders, AHeaderDecodeRefusesIsRefusedAlike) {
  const ImageBytes jpeg = kestrulan_testing::jpeg_file(40, 30);
  const ImageBytes png = kestrulan_testing::png_file(20, 10);
  const ImageBytes webp = kestrulan_testing::webp_file(16, 12);
  // The first segment alone is 60,002 bytes long, so the cut at 30,000 below falls inside it,
  // before any frame header.
  const ImageBytes long_header = jpeg_with_long_header(jpeg, 1);
  const struct {
    const char* name;
    ImageBytes content;
  } cases[] = {
      {"jpeg cut in its tables", ImageBytes(jpeg.begin(), jpeg.begin() + 60)},
      {"jpeg cut before its first scan",
       ImageBytes(long_header.begin(), long_header.begin() + 30'000)},
      {"jpeg 16,001 wide", kestrulan_testing::jpeg_declaring(16001, 30)},
      {"jpeg 0 wide", kestrulan_testing::jpeg_declaring(0, 30)},
      {"jpeg signature and text", ImageBytes{0xFF, 0xD8, 0xFF, 'a', 'b', 'c'}},
      {"png cut in its header", ImageBytes(png.begin(), png.begin() + 20)},
      {"png wider than 16,000", png_declaring(16001, 1)},
      {"png bomb over the memory limit", png_declaring(16000, 16000)},
      {"webp cut in its header", ImageBytes(webp.begin(), webp.begin() + 20)},
      {"heic brand", kestrulan_testing::iso_media_head("heic")},
      {"empty", {}},
  };
  // The three entry points must agree. A size reported for a file that decode refuses would
  // promise a picture that cannot be shown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = images::decode(c.content);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(code_of(decoded.error()), "image_unreadable");
    auto size = images::upright_size(c.content);
    ASSERT_FALSE(size);
    EXPECT_EQ(code_of(size.error()), "image_unreadable");
    EXPECT_EQ(images::upright_size_of_start(c.content), std::nullopt);
  }
}

// The JPEG with two stray bytes before its first Huffman table, which
// follows the frame header: libjpeg warns, yet cairo finds the frame.
ImageBytes stray_bytes_after_frame(ImageBytes jpeg) {
  const std::uint8_t dht[] = {0xFF, 0xC4};
  // Starts behind the two-byte start marker and finds where the table marker begins, so the zeros
  // land between two segments. Without a match they would be appended at the end.
  const auto at = std::search(jpeg.begin() + 2, jpeg.end(), std::begin(dht), std::end(dht));
  jpeg.insert(at, {0x00, 0x00});
  return jpeg;
}

TEST(ImageHeaders, AJpegIsItsOwnCopyOnlyAtItsOwnSizeUprightAndPlainlyCoded) {
  const ImageBytes jpeg = kestrulan_testing::jpeg_file(400, 300);
  using kestrulan_testing::JpegCoding;
  // `edge` is the long side asked for, and `own` says whether the file could be served unchanged
  // at that size. One pixel more or less already rules it out, as does any turn: orientation 3
  // keeps the size but still needs the pixels moved. CMYK, stored RGB and arithmetic coding fail
  // on the coding alone, and grey and progressive files pass.
  const struct Case {
    const char* name;
    ImageBytes start;
    std::uint32_t edge;
    bool own;
  } cases[] = {
      {"at its long edge", jpeg, 400, true},
      {"tall, at its long edge", kestrulan_testing::jpeg_file(300, 400), 400, true},
      {"to be reduced", jpeg, 399, false},
      {"to be enlarged", jpeg, 401, false},
      {"declared upright", kestrulan_testing::jpeg_with_orientation(jpeg, 1), 400, true},
      {"turned by exif", kestrulan_testing::jpeg_with_orientation(jpeg, 6), 400, false},
      {"turned by exif without swapping", kestrulan_testing::jpeg_with_orientation(jpeg, 3), 400,
       false},
      {"grey", tj_jpeg(24, 8, TJPF_GRAY, TJSAMP_GRAY, 77), 24, true},
      {"progressive", small_jpeg({.scan_per_coefficient = true, .grey = true}), 16, true},
      {"cmyk", tj_jpeg(16, 16, TJPF_CMYK, TJSAMP_444, 255), 16, false},
      {"stored as rgb", small_jpeg({.rgb_stored = true}), 16, false},
      {"arithmetic-coded", small_jpeg({.arithmetic = true}), 16, false},
      {"huffman-coded", small_jpeg({}), 16, true},
      {"stray bytes before a marker",
       kestrulan_testing::jpeg_file(400, 300, JpegCoding{.stray_bytes = true}), 400, false},
      {"stray bytes after the frame", stray_bytes_after_frame(jpeg), 400, false},
      {"a fill byte before a marker",
       kestrulan_testing::jpeg_file(400, 300, JpegCoding{.fill_byte = true}), 400, false},
      {"header cut short", ImageBytes(jpeg.begin(), jpeg.begin() + 100), 400, false},
      {"png", kestrulan_testing::png_file(400, 300), 400, false},
      {"webp", kestrulan_testing::webp_file(400, 300), 400, false},
  };
  // The function answers with a plain yes or no, so a cut header or another format counts as no
  // and not as an error.
  for (const auto& c : cases) {
    EXPECT_EQ(images::is_own_copy(c.start, c.edge), c.own) << c.name;
  }
}

TEST(Thumbnails, SizeFitsTheSquareAndKeepsTheAspect) {
  struct Case {
    std::uint32_t width, height, edge;
    Size expected;
  };
  // The long side becomes `edge` and the other is scaled and rounded: 3 × 2 / 4 = 1.5 gives 2. It
  // does not fall below 1, as 1 × 64 / 10,000 = 0.0064 shows. Smaller pictures are enlarged, 100 ×
  // 50 to 256 × 128.
  const Case cases[] = {
      {4000, 3000, 256, {256, 192}},
      {3000, 4000, 256, {192, 256}},
      {100, 50, 256, {256, 128}},
      {1, 10000, 64, {1, 64}},
      {480, 320, 480, {480, 320}},
      {4, 1, 2, {2, 1}},
      {4, 3, 2, {2, 2}},
      {3, 1, 2, {2, 1}},
      {7, 7, 1, {1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(images::thumbnail_size(c.width, c.height, c.edge), c.expected)
        << c.width << "x" << c.height << " at " << c.edge;
  }
}

TEST(Thumbnails, ShrinkingAveragesAndEnlargingInterpolates) {
  // Two rows of four grey pixels. Each target pixel averages a 2 × 2 block: (0 + 100 + 20 + 40) /
  // 4 = 40 and (200 + 255 + 60 + 80) / 4 = 148.75, rounded to 149.
  const Image shrinking{4, 2, 1, {0, 100, 200, 255, 20, 40, 60, 80}};
  EXPECT_EQ(images::resize(shrinking, {2, 1}).pixels, (std::vector<std::uint8_t>{40, 149}));
  // The middle pixel counts half on each side: (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150.
  const Image thirds{3, 1, 1, {0, 90, 180}};
  // Each target pixel covers one and a half source pixels.
  EXPECT_EQ(images::resize(thirds, {2, 1}).pixels, (std::vector<std::uint8_t>{30, 150}));
  // The target centres fall at −0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two are held
  // at the edge values, and the inner two give 63.75 and 191.25, rounded to 64 and 191.
  const Image enlarging{2, 1, 1, {0, 255}};
  EXPECT_EQ(images::resize(enlarging, {4, 1}).pixels, (std::vector<std::uint8_t>{0, 64, 191, 255}));
}

TEST(Thumbnails, TransparencyIsLaidOntoWhite) {
  // Each channel is mixed with white by alpha. At 51, a fifth of 255, a red of 200 gives 200 × 0.2
  // + 255 × 0.8 = 244. Alpha 0 gives pure white whatever the colour, and 255 leaves the colour
  // alone.
  const Image rgba{4, 1, 4, {0, 0, 0, 128, 10, 20, 30, 0, 10, 20, 30, 255, 200, 100, 0, 51}};
  EXPECT_EQ(images::flatten_on_white(rgba),
            (std::vector<std::uint8_t>{127, 127, 127, 255, 255, 255, 10, 20, 30, 244, 224, 204}));
  // Grey with alpha is widened to three equal channels, so the result is RGB here too.
  const Image grey_alpha{1, 1, 2, {0, 128}};
  EXPECT_EQ(images::flatten_on_white(grey_alpha), (std::vector<std::uint8_t>{127, 127, 127}));
}

class ThumbnailCache : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT needs a function returning void. A failed import is recorded and
  // gives an empty name, which the calling test goes on with.
  std::string import(const ImageBytes& bytes) {
    auto stored = files.import_bytes(bytes);
    EXPECT_TRUE(stored) << stored.error().message();
    return stored ? stored->sha256 : std::string();
  }

  // Declared before the store, whose path is built from it.
  TempDir dir;
  FileStore files = FileStore::for_database(dir.file("kestrulan.db"));
};

TEST_F(ThumbnailCache, ThumbnailsAreMadeOnceAndServedFromTheCache) {
  // 4000 × 3000 turned by orientation 6 is 3000 × 4000, which fits the square of 256 as 192 × 256.
  const auto name =
      import(kestrulan_testing::jpeg_with_orientation(kestrulan_testing::jpeg_file(4000, 3000), 6));
  auto first = files.thumbnail(name, 256);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(jpeg_size(*first), (Size{192, 256}));
  // The cache name joins the digest and the edge, so each size of a picture has its own entry.
  const auto cached = dir.path() / "thumbnails" / (name + "-256.jpg");
  ASSERT_TRUE(std::filesystem::exists(cached));

  // The cache answers without the stored file; another edge needs it.
  std::filesystem::remove(files.attachment_path(name));
  auto second = files.thumbnail(name, 256);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // No entry exists for this edge, so the call has to go back to the attachment and finds it gone.
  auto other = files.thumbnail(name, 128);
  ASSERT_FALSE(other);
  EXPECT_EQ(code_of(other.error()), "attachment_file_missing");
}

TEST_F(ThumbnailCache, FlattenedEnlargedAndRefusedThumbnails) {
  // Half-transparent black becomes grey 127; a 100 × 50 image is enlarged.
  std::vector<std::uint8_t> rgba(100 * 50 * 4, 0);
  // Sets only the alpha bytes, leaving black at 128 of 255.
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 128;
  const auto name = import(png_of(100, 50, rgba));
  auto jpeg = files.thumbnail(name, 256);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg_size(*jpeg), (Size{256, 128}));
  EXPECT_NEAR(jpeg_pixels(*jpeg)[0], 127, 2);

  const std::string pdf = "%PDF-1.7\n%%EOF\n";
  // A PDF lies in the same store under a valid digest, so it passes the name check and fails only
  // when it is decoded.
  auto stored_pdf = files.store_pdf(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  ASSERT_TRUE(stored_pdf);
  auto of_pdf = files.thumbnail(stored_pdf->sha256, 256);
  ASSERT_FALSE(of_pdf);
  EXPECT_EQ(code_of(of_pdf.error()), "image_unreadable");

  for (const std::string& bad : {std::string("../") + name.substr(3), name.substr(1)}) {
    auto refused = files.thumbnail(bad, 256);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(code_of(refused.error()), "attachment_corrupt") << bad;
  }
  std::vector<std::string> cached;
  // Exactly one entry may remain: the refused requests must leave no thumbnail, and writing the
  // good one must leave no temporary file.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "thumbnails")) {
    cached.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(cached, std::vector<std::string>{name + "-256.jpg"});
}

TEST_F(ThumbnailCache, StoredImageSizeReadsTheHeaderOnly) {
  const ImageBytes long_header = kestrulan_testing::jpeg_with_orientation(
      jpeg_with_long_header(kestrulan_testing::jpeg_file(400, 300), 5), 6);
  const auto turned = import(long_header);
  const auto plain = import(kestrulan_testing::jpeg_file(4000, 3000));
  const auto webp = import(kestrulan_testing::webp_file(16, 12));
  const std::string pdf = "%PDF-1.7\n%%EOF\n";
  const auto stored_pdf = files.store_pdf(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  ASSERT_TRUE(stored_pdf);
  // The last three separate the failures: a stored file that is no image, a well-formed digest
  // with no file, and a name of 63 characters.
  const struct {
    std::string name;
    std::optional<Size> size;
    const char* code;
  } cases[] = {
      {turned, Size{300, 400}, ""},
      {plain, Size{4000, 3000}, ""},
      {webp, Size{16, 12}, ""},
      {stored_pdf->sha256, std::nullopt, "image_unreadable"},
      {std::string(64, 'a'), std::nullopt, "attachment_file_missing"},
      {plain.substr(1), std::nullopt, "attachment_corrupt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto size = stored_image_size(files, c.name);
    if (c.size) {
      ASSERT_TRUE(size) << size.error().message();
      EXPECT_EQ(*size, *c.size);
    } else {
      ASSERT_FALSE(size);
      EXPECT_EQ(code_of(size.error()), c.code);
    }
  }

  // The digest is not checked: damage after the header goes unnoticed here,
  // where reading the file refuses it.
  {
    // Opening for reading and writing keeps the content, where an output stream alone would
    // truncate the file. Seven bytes are overwritten in place, so the length and the header stay
    // as they were.
    std::fstream stored(files.attachment_path(plain),
                        std::ios::in | std::ios::out | std::ios::binary);
    stored.seekp(-100, std::ios::end);
    stored.write("damaged", 7);
  }
  EXPECT_EQ(code_of(files.read(plain).error()), "attachment_corrupt");
  auto size = stored_image_size(files, plain);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (Size{4000, 3000}));
}

TEST_F(ThumbnailCache, AJpegThatIsItsOwnCopyIsReadAsStored) {
  // The long side is 1400, so this file can be its own copy at that edge and at no other.
  const ImageBytes small = kestrulan_testing::jpeg_file(1400, 1050);
  const auto plain = import(small);
  const auto turned = import(kestrulan_testing::jpeg_with_orientation(small, 6));
  const auto behind_header = import(jpeg_with_long_header(small, 5));  // beyond 256 KiB
  const auto own = stored_own_copy(files, plain, 1400);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, small);
  // The result is simply empty in each of these cases, be it a picture that needs reducing or
  // turning, a header that lies too far back, or a missing file.
  EXPECT_FALSE(stored_own_copy(files, plain, 1000));
  EXPECT_FALSE(stored_own_copy(files, turned, 1400));
  EXPECT_FALSE(stored_own_copy(files, behind_header, 1400));
  EXPECT_FALSE(stored_own_copy(files, std::string(64, 'a'), 1400));
  // Taking a stored file as it is must not touch the thumbnail cache.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "thumbnails"));

  // A stored file that no longer matches its digest is not taken as it is.
  {
    std::fstream stored(files.attachment_path(plain),
                        std::ios::in | std::ios::out | std::ios::binary);
    // Only the last eight bytes change, so size, orientation and coding still qualify and the
    // digest alone can give the damage away.
    stored.seekp(-8, std::ios::end);
    stored.write("damaged!", 8);
  }
  EXPECT_FALSE(stored_own_copy(files, plain, 1400));
}

TEST_F(ThumbnailCache, AnUnwritableCacheStillAnswers) {
  const auto name = import(kestrulan_testing::jpeg_file(64, 48));
  // A file where the cache folder would be: nothing can be kept.
  std::ofstream(dir.path() / "thumbnails") << "not a folder";
  // Since nothing was kept in the first round, the second has to make the thumbnail again and must
  // not fail on the blocked folder either.
  for (int round = 0; round < 2; ++round) {
    auto jpeg = files.thumbnail(name, 32);
    ASSERT_TRUE(jpeg) << jpeg.error().message();
    EXPECT_EQ(jpeg_size(*jpeg), (Size{32, 24}));
  }
}

}  // namespace
}  // namespace brenvolta_store
