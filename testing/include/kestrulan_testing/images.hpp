#pragma once

// Small images made by the tests themselves, a colour gradient of the given
// size. Each test program links the codec it uses (libturbojpeg, libpng,
// libwebp).

#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrulan_testing {

using ImageBytes = std::vector<std::uint8_t>;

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

inline ImageBytes png_file(int width, int height) {
  auto pixels = gradient_pixels(width, height);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  ImageBytes bytes(size);
  png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

inline ImageBytes webp_file(int width, int height) {
  auto pixels = gradient_pixels(width, height);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(pixels.data(), width, height, width * 4, 80, &out);
  ImageBytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// Exif data (little-endian TIFF) declaring one orientation (1 to 8).
inline ImageBytes exif_orientation(int orientation) {
  return ImageBytes{'I',
                    'I',
                    42,
                    0,
                    8,
                    0,
                    0,
                    0,  // header, first directory at 8
                    1,
                    0,  // one entry
                    0x12,
                    0x01,
                    3,
                    0,
                    1,
                    0,
                    0,
                    0,  // orientation, SHORT, count 1
                    static_cast<std::uint8_t>(orientation),
                    0,
                    0,
                    0,
                    0,
                    0,
                    0,
                    0};  // no next directory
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
