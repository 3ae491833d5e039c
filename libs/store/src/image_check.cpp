/*
 * Tells whether JPEG, PNG or WebP bytes can be decoded, by decoding them in full and dropping the
 * pixels. Each decoder reads the size from the header first and passes it to within_limits, so the
 * pixel buffer is allocated only for sizes within the limits.
 */
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <brenvolta_store/image_check.hpp>
#include <cstring>
#include <vector>

namespace brenvolta_store::images {

namespace {

// Counts four bytes per pixel, so 4000 by 3000 needs 48000000 bytes. The edges are tested first,
// so the product is formed only from bounded values.
bool within_limits(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageEdge && height <= kMaxImageEdge &&
         width * height * 4 <= kMaxDecodedBytes;
}

bool jpeg_decodes(std::span<const std::uint8_t> bytes) {
  tjhandle handle = tjInitDecompress();
  if (!handle) return false;
  auto* data = const_cast<unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  bool ok =
      tjDecompressHeader3(handle, data, size, &width, &height, &subsampling, &colorspace) == 0 &&
      within_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  if (ok) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    // TurboJPEG cannot convert CMYK or YCCK pictures to RGB, so they are decoded as CMYK. Both
    // formats take four bytes per pixel and fit the buffer.
    const int format = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK ? TJPF_CMYK : TJPF_RGBA;
    // A warning also makes the call return an error, for instance when the data ends early. Only a
    // fatal error counts as not decodable.
    ok = tjDecompress2(handle, data, size, pixels.data(), width, 0, height, format, 0) == 0 ||
         tjGetErrorCode(handle) != TJERR_FATAL;
  }
  tjDestroy(handle);
  return ok;
}

bool png_decodes(std::span<const std::uint8_t> bytes) {
  png_image image;
  // libpng expects a cleared structure with the version set before reading begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    png_image_free(&image);
    return false;
  }
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format; RGBA gives
  // four bytes per pixel whatever the file holds.
  image.format = PNG_FORMAT_RGBA;
  if (!within_limits(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool webp_decodes(std::span<const std::uint8_t> bytes) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return false;
  if (!within_limits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
  return WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(),
                            static_cast<int>(stride)) != nullptr;
}

}  // namespace

bool decodes(std::span<const std::uint8_t> bytes, brenvolta_core::MediaType type) {
  switch (type) {
    case brenvolta_core::MediaType::Jpeg:
      return jpeg_decodes(bytes);
    case brenvolta_core::MediaType::Png:
      return png_decodes(bytes);
    case brenvolta_core::MediaType::Webp:
      return webp_decodes(bytes);
  }
  // Reached only for a value outside the three cases, which counts as not decodable.
  return false;
}

}  // namespace brenvolta_store::images
