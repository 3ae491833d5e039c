#pragma once

// Small images made by the tests themselves, a colour gradient of the given
// size. Each test program links the codec it uses (libturbojpeg, libpng,
// libwebp).

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <kestrulan_testing/image_chunks.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrulan_testing {

inline std::vector<std::uint8_t> gradient_pixels(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(255 * x / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<std::uint8_t>(255 * y / (height > 1 ? height - 1 : 1));
      p[2] = 128;
      p[3] = 255;
    }
  }
  return pixels;
}

inline ImageBytes jpeg_file(int width, int height) {
  auto pixels = gradient_pixels(width, height);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, pixels.data(), width, width * 4, height, TJPF_RGBX, &out, &size, TJSAMP_420, 85,
              0);
  ImageBytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// A PNG of exact pixels (RGBA, row by row).
inline ImageBytes png_of(int width, int height, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  ImageBytes bytes(size);
  png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

inline ImageBytes png_file(int width, int height) {
  return png_of(width, height, gradient_pixels(width, height));
}

// What png_written writes: the colour type, bit depth and interlacing of a
// PNG, its compression level, and whether its samples are all 0.
struct PngPlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  std::uint8_t depth = 8;
  bool interlaced = false;
  int level = 6;
  bool flat = false;
};

// A PNG written by libpng as the plan says, every row with filter "None":
// each sample (x × 7 + y × 13 + channel × 50) modulo 2^depth, or 0 when
// flat. A palette image has 2^depth entries and transparency for its first
// four. Empty when libpng refuses the plan.
inline ImageBytes png_written(const PngPlan& plan) {
  const int channels = std::array{1, 0, 3, 1, 2, 0, 4}.at(plan.color_type);
  const std::uint32_t limit = (1u << plan.depth) - 1;
  std::vector<std::vector<std::uint8_t>> rows(plan.height);
  for (std::uint32_t y = 0; y < plan.height; ++y) {
    std::vector<std::uint8_t>& row = rows[y];
    std::uint32_t bits = 0, filled = 0;
    for (std::uint32_t x = 0; x < plan.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const std::uint32_t sample =
            plan.flat ? 0 : (x * 7 + y * 13 + static_cast<std::uint32_t>(c) * 50) & limit;
        if (plan.depth == 16) {
          row.push_back(static_cast<std::uint8_t>(sample >> 8));
          row.push_back(static_cast<std::uint8_t>(sample));
          continue;
        }
        bits = bits << plan.depth | sample;
        filled += plan.depth;
        if (filled == 8) {
          row.push_back(static_cast<std::uint8_t>(bits));
          bits = filled = 0;
        }
      }
    }
    if (filled > 0) row.push_back(static_cast<std::uint8_t>(bits << (8 - filled)));
  }
  std::vector<png_bytep> row_pointers;
  for (auto& row : rows) row_pointers.push_back(row.data());

  ImageBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* bytes = static_cast<ImageBytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, plan.width, plan.height, plan.depth, plan.color_type,
               plan.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  const png_byte transparency[] = {0, 64, 128, 192};
  if (plan.color_type == PNG_COLOR_TYPE_PALETTE) {
    for (std::uint32_t i = 0; i <= limit; ++i) {
      palette.push_back({static_cast<png_byte>(i * 255 / limit),
                         static_cast<png_byte>(255 - i * 255 / limit),
                         static_cast<png_byte>(i * 37)});
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_set_tRNS(png, info, transparency, 4, nullptr);
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, plan.level);
  png_write_info(png, info);
  if (plan.interlaced) png_set_interlace_handling(png);
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline ImageBytes webp_file(int width, int height) {
  auto pixels = gradient_pixels(width, height);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(pixels.data(), width, height, width * 4, 80, &out);
  ImageBytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

struct NamedImage {
  std::string name;
  ImageBytes content;
};

// PNG and WebP files of every kind an encoder writes: PNG in RGBA, RGB,
// grey and grey with alpha at 1, 8 and 16 bits, with a palette and
// transparency, interlaced or not; WebP lossy and lossless, with alpha and
// without.
inline std::vector<NamedImage> png_and_webp_kinds() {
  const auto gradient = gradient_pixels(120, 90);
  std::vector<std::uint8_t> translucent = gradient;
  for (std::size_t i = 3; i < translucent.size(); i += 4) {
    translucent[i] = static_cast<std::uint8_t>(i / 4);
  }
  const auto webp = [](const std::vector<std::uint8_t>& rgba, bool lossless) {
    std::uint8_t* out = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), 120, 90, 120 * 4, &out)
                                      : WebPEncodeRGBA(rgba.data(), 120, 90, 120 * 4, 80, &out);
    ImageBytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
  };
  return {
      {"png rgba", png_written({300, 200, PNG_COLOR_TYPE_RGB_ALPHA, 8})},
      {"png rgb of 16 bits", png_written({300, 200, PNG_COLOR_TYPE_RGB, 16})},
      {"png grey", png_written({300, 200, PNG_COLOR_TYPE_GRAY, 8})},
      {"png grey of 1 bit, interlaced", png_written({301, 203, PNG_COLOR_TYPE_GRAY, 1, true})},
      {"png grey and alpha of 16 bits", png_written({77, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 16})},
      {"png palette of 8 bits", png_written({300, 200, PNG_COLOR_TYPE_PALETTE, 8})},
      {"png palette of 4 bits, interlaced",
       png_written({123, 45, PNG_COLOR_TYPE_PALETTE, 4, true})},
      {"png rgba, interlaced", png_written({300, 200, PNG_COLOR_TYPE_RGB_ALPHA, 8, true})},
      {"png of one pixel, interlaced", png_written({1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, true})},
      {"webp lossy", webp_file(120, 90)},
      {"webp lossless with alpha", webp(translucent, true)},
      {"webp lossy with alpha", webp(translucent, false)},
      {"webp lossless opaque", webp(gradient, true)},
  };
}

// Appends a RIFF chunk: the type, the size and the data, padded to an even
// length.
inline void append_webp_chunk(ImageBytes& out, std::string_view type, const ImageBytes& data) {
  out.insert(out.end(), type.begin(), type.end());
  append_le32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 == 1) out.push_back(0);
}

// Writes the RIFF size of `webp` as what follows it.
inline void set_riff_size(ImageBytes& webp) {
  const auto riff_size = static_cast<std::uint32_t>(webp.size() - 8);
  for (int i = 0; i < 4; ++i) webp[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
}

// A lossy WebP in the simple format (its "VP8 " chunk right after the RIFF
// header) turned into the extended format (VP8X) with the feature `flags`
// and the chunks `before` and `after` its frame, as written.
inline ImageBytes webp_extended(const ImageBytes& simple, std::uint32_t flags,
                                const ImageBytes& before, const ImageBytes& after) {
  ImageBytes out{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
  append_le32(out, 10);
  append_le32(out, flags);  // then the canvas size less one, 24 bits each
  for (std::size_t at : {26, 28}) {
    const std::uint32_t side = (simple[at] | (simple[at + 1] & 0x3F) << 8) - 1u;
    for (int shift = 0; shift < 24; shift += 8) {
      out.push_back(static_cast<std::uint8_t>(side >> shift));
    }
  }
  out.insert(out.end(), before.begin(), before.end());
  out.insert(out.end(), simple.begin() + 12, simple.end());
  out.insert(out.end(), after.begin(), after.end());
  set_riff_size(out);
  return out;
}

// The simple WebP turned into the extended format with `exif_bytes` of
// Exif data (zeros) after its bitstream, as cameras pad their files.
inline ImageBytes webp_padded_with_exif(const ImageBytes& simple, std::uint32_t exif_bytes) {
  ImageBytes exif;
  append_webp_chunk(exif, "EXIF", ImageBytes(exif_bytes, 0));
  return webp_extended(simple, 0x08, {}, exif);
}

// A lossy WebP of 16 × 16 pixels whose frame header declares width ×
// height instead: a bitstream of a few dozen bytes that promises a huge
// picture, in a file padded with `exif_bytes` of Exif data when not 0.
inline ImageBytes webp_declaring(std::uint16_t width, std::uint16_t height,
                                 std::uint32_t exif_bytes = 0) {
  ImageBytes simple = webp_file(16, 16);  // "RIFF", size, "WEBP", then the "VP8 " chunk
  simple[26] = static_cast<std::uint8_t>(width & 0xFF);
  simple[27] = static_cast<std::uint8_t>(width >> 8);
  simple[28] = static_cast<std::uint8_t>(height & 0xFF);
  simple[29] = static_cast<std::uint8_t>(height >> 8);
  return exif_bytes == 0 ? simple : webp_padded_with_exif(simple, exif_bytes);
}

// A baseline JPEG of 16 × 16 pixels whose frame header declares width ×
// height instead: its scan ends in the first rows of the promised picture.
inline ImageBytes jpeg_declaring(std::uint16_t width, std::uint16_t height) {
  ImageBytes jpeg = jpeg_file(16, 16);
  for (std::size_t at = 2; at + 8 < jpeg.size(); ++at) {
    if (jpeg[at] != 0xFF || jpeg[at + 1] != 0xC0) continue;
    // Length (2), precision, height (2), width (2).
    jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 6] = static_cast<std::uint8_t>(height & 0xFF);
    jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 8] = static_cast<std::uint8_t>(width & 0xFF);
    break;
  }
  return jpeg;
}

// A chunk of `size` bytes of junk, the same in every run.
inline ImageBytes webp_junk_chunk(std::string_view type, std::uint32_t size) {
  ImageBytes junk(size);
  std::uint32_t state = 12345;
  for (auto& byte : junk) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  ImageBytes out;
  append_webp_chunk(out, type, junk);
  return out;
}

// WebPs whose first frame promises 14,000 × 14,000 pixels (748 MiB with
// alpha) but holds 16 × 16, beside 3.2 MB of junk in chunks the decoder
// reads as frame data or does not read at all: an alpha chunk in the
// extended format; a simple file whose RIFF size says 0x7ffffff0 followed
// by an alpha chunk (which a simple file never has); and a second frame
// past the file's RIFF size.
inline std::vector<NamedImage> webps_promising_beside_junk() {
  constexpr std::uint32_t kJunk = 3'200'000;
  const ImageBytes simple = webp_declaring(14000, 14000);
  ImageBytes lying = simple;
  const ImageBytes alpha = webp_junk_chunk("ALPH", kJunk);
  lying.insert(lying.end(), alpha.begin(), alpha.end());
  for (int i = 0; i < 4; ++i) lying[4 + i] = static_cast<std::uint8_t>(0x7ffffff0 >> (8 * i));
  ImageBytes past = simple;
  const ImageBytes frame = webp_junk_chunk("VP8 ", kJunk);
  past.insert(past.end(), frame.begin(), frame.end());
  return {
      {"webp with junk alpha", webp_extended(simple, 0x10, alpha, {})},
      {"webp whose riff size lies", lying},
      {"webp with a frame past its riff size", past},
  };
}

// The JPEG with an APP1 Exif segment declaring `orientation` right after
// its start marker.
inline ImageBytes jpeg_with_orientation(const ImageBytes& jpeg, int orientation) {
  ImageBytes payload{'E', 'x', 'i', 'f', 0, 0};
  const auto tiff = exif_orientation(orientation);
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  const std::size_t length = payload.size() + 2;
  ImageBytes out;
  out.reserve(jpeg.size() + length + 2);
  for (std::uint8_t byte :
       {jpeg[0], jpeg[1], std::uint8_t{0xFF}, std::uint8_t{0xE1},
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)}) {
    out.push_back(byte);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The PNG with an eXIf chunk declaring `orientation` after its header.
inline ImageBytes png_with_orientation(const ImageBytes& png, int orientation) {
  const std::size_t after_header = 8 + 8 + 13 + 4;
  ImageBytes out(png.begin(), png.begin() + after_header);
  append_png_chunk(out, "eXIf", exif_orientation(orientation));
  out.insert(out.end(), png.begin() + after_header, png.end());
  return out;
}

// The WebP with an EXIF chunk declaring `orientation` after its image data.
inline ImageBytes webp_with_orientation(const ImageBytes& webp, int orientation) {
  ImageBytes out = webp;
  append_webp_chunk(out, "EXIF", exif_orientation(orientation));
  set_riff_size(out);
  return out;
}

// The first bytes of a HEIF file of the given major brand ("heic", "mif1",
// "isom", …) padded to `size` bytes.
inline ImageBytes iso_media_head(std::string_view brand, std::size_t size = 32) {
  std::string head(
      "\0\0\0\x18"
      "ftyp",
      8);
  head += brand;
  head.resize(size, '\0');
  return ImageBytes(head.begin(), head.end());
}

}  // namespace kestrulan_testing
