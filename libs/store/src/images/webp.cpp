// WebP decoding through libwebp.
#include <sys/mman.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "codecs.hpp"

namespace brenvolta_store::images::codecs {

namespace {

// The features of a still image within the limits, or none.
std::optional<WebPBitstreamFeatures> still_features(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
  if (features.has_animation) return std::nullopt;
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  if (features.width <= 0 || features.height <= 0 ||
      !within_limits(static_cast<std::uint64_t>(features.width),
                     static_cast<std::uint64_t>(features.height), channels)) {
    return std::nullopt;
  }
  return features;
}

// Pixels decode straight into the image when the file holds at least one
// byte for this many of them, as photographs do many times over. A smaller
// file decodes first into UntouchedPages and is copied from there: its
// header may promise far more pixels than its data holds, which libwebp
// finds out only in the rows it decodes.
constexpr std::uint64_t kPixelsPerByteDecodedInPlace = 64;

// Memory for decoded pixels whose pages the system provides only once they
// are written: a file whose data ends long before the size its header
// promises costs only the pages of the rows decoded until then.
class UntouchedPages {
 public:
  explicit UntouchedPages(std::size_t size) : size_(size) {
    void* mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) data_ = static_cast<std::uint8_t*>(mapped);
  }
  UntouchedPages(const UntouchedPages&) = delete;
  UntouchedPages& operator=(const UntouchedPages&) = delete;
  ~UntouchedPages() {
    if (data_) ::munmap(data_, size_);
  }

  std::uint8_t* data() const { return data_; }  // nullptr when none could be had
  std::size_t size() const { return size_; }

  // Copies the bytes into `out`, giving each band back to the system once
  // it is copied, so that the pixels are held about once, not twice.
  void move_into(std::vector<std::uint8_t>& out) {
    constexpr std::size_t kBand = std::size_t{16} << 20;  // a multiple of the page size
    out.reserve(size_);
    for (std::size_t at = 0; at < size_; at += kBand) {
      const std::size_t n = std::min(kBand, size_ - at);
      out.insert(out.end(), data_ + at, data_ + at + n);
      ::madvise(data_ + at, n, MADV_DONTNEED);
    }
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_;
};

}  // namespace

// The EXIF chunk may follow the image data anywhere, so only the whole file
// says there is none.
std::optional<Header> webp_header(std::span<const std::uint8_t> bytes, bool complete) {
  const auto features = still_features(bytes);
  if (!features) return std::nullopt;
  const auto exif_data = exif::in_webp(bytes);
  if (exif_data.empty() && !complete) return std::nullopt;
  return Header{
      {static_cast<std::uint32_t>(features->width), static_cast<std::uint32_t>(features->height)},
      exif::orientation(exif_data)};
}

std::optional<Decoded> decode_webp(std::span<const std::uint8_t> bytes) {
  const auto found = still_features(bytes);
  if (!found) return std::nullopt;
  const WebPBitstreamFeatures& features = *found;
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  Decoded out;
  const auto width = static_cast<std::uint32_t>(features.width);
  const auto height = static_cast<std::uint32_t>(features.height);
  const std::size_t stride = std::size_t{width} * channels;
  const std::size_t size = stride * height;
  auto* decode = channels == 4 ? WebPDecodeRGBAInto : WebPDecodeRGBInto;
  out.image = Image{width, height, channels, {}};
  if (std::uint64_t{width} * height <= bytes.size() * kPixelsPerByteDecodedInPlace) {
    out.image.pixels.resize(size);
    if (!decode(bytes.data(), bytes.size(), out.image.pixels.data(), size,
                static_cast<int>(stride))) {
      return std::nullopt;
    }
  } else {
    UntouchedPages pixels(size);
    if (!pixels.data() ||
        !decode(bytes.data(), bytes.size(), pixels.data(), size, static_cast<int>(stride))) {
      return std::nullopt;
    }
    pixels.move_into(out.image.pixels);
  }
  out.full_size = {out.image.width, out.image.height};
  out.orientation = exif::orientation(exif::in_webp(bytes));
  return out;
}

}  // namespace brenvolta_store::images::codecs
