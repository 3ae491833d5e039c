// Scaling, flattening and JPEG encoding of thumbnails.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "codecs.hpp"

namespace brenvolta_images {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// Weights are fixed-point with 16 fraction bits; the taps of one target
// pixel sum to exactly one.
constexpr std::uint32_t kOne = 1u << 16;

// For each target pixel of one direction: the first source pixel and the
// weights of it and the following ones.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> offset;  // into weights; one more entry than pixels
  std::vector<std::uint32_t> weights;
};

// Turns the real weights of one target pixel into fixed point summing to
// kOne (the rounding remainder goes to the largest weight).
void add_pixel(Taps& taps, std::uint32_t first, const std::vector<double>& real) {
  taps.first.push_back(first);
  std::uint32_t sum = 0;
  std::size_t largest = 0;
  const std::size_t start = taps.weights.size();
  for (std::size_t i = 0; i < real.size(); ++i) {
    const auto w = static_cast<std::uint32_t>(std::lround(real[i] * kOne));
    taps.weights.push_back(w);
    sum += w;
    if (real[i] > real[largest]) largest = i;
  }
  taps.weights[start + largest] += kOne - sum;
  taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
}

// Shrinking (or keeping) a side: each target pixel averages the source
// interval it covers, partly covered pixels by their share.
Taps area_taps(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  taps.offset.push_back(0);
  const double scale = static_cast<double>(from) / to;
  std::vector<double> real;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double begin = i * scale;
    const double end = std::min<double>(from, (i + 1) * scale);
    const auto first = static_cast<std::uint32_t>(begin);
    real.clear();
    for (std::uint32_t j = first; j < from && j < end; ++j) {
      const double covered = std::min<double>(end, j + 1.0) - std::max<double>(begin, j);
      real.push_back(covered / scale);
    }
    add_pixel(taps, first, real);
  }
  return taps;
}

// Enlarging a side: each target pixel interpolates between the two source
// pixels nearest to its centre.
Taps bilinear_taps(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  taps.offset.push_back(0);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, from - 1.0);
    const auto first = static_cast<std::uint32_t>(centre);
    const double t = centre - first;
    if (first + 1 >= from || t == 0.0) {
      add_pixel(taps, first, {1.0});
    } else {
      add_pixel(taps, first, {1.0 - t, t});
    }
  }
  return taps;
}

Taps taps_for(std::uint32_t from, std::uint32_t to) {
  return to <= from ? area_taps(from, to) : bilinear_taps(from, to);
}

std::uint8_t round_down(std::uint32_t accumulated) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (accumulated + kOne / 2) >> 16));
}

}  // namespace

Size thumbnail_size(std::uint32_t width, std::uint32_t height, std::uint32_t edge) {
  // r = edge / max(width, height); the longer side becomes the edge, the
  // other side × r rounded half up, all in exact integers.
  const std::uint64_t w = width, h = height, e = edge;
  if (w == 0 || h == 0) return {std::max<std::uint32_t>(1, edge), std::max<std::uint32_t>(1, edge)};
  const auto scaled = [e](std::uint64_t side, std::uint64_t longer) {
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (2 * side * e + longer) / (2 * longer)));
  };
  if (w >= h) return {std::max<std::uint32_t>(1, edge), scaled(h, w)};
  return {scaled(w, h), std::max<std::uint32_t>(1, edge)};
}

Image resize(const Image& image, Size size) {
  const std::size_t c = image.channels;
  if (size.width == image.width && size.height == image.height) return image;
  const Taps across = taps_for(image.width, size.width);
  const Taps down = taps_for(image.height, size.height);

  // Across each source row first, then down the columns.
  std::vector<std::uint8_t> rows(std::size_t{size.width} * image.height * c);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t* source = &image.pixels[y * image.width * c];
    std::uint8_t* target = &rows[y * size.width * c];
    for (std::size_t x = 0; x < size.width; ++x) {
      for (std::size_t ch = 0; ch < c; ++ch) {
        std::uint32_t sum = 0;
        for (std::uint32_t k = across.offset[x], j = across.first[x]; k < across.offset[x + 1];
             ++k, ++j) {
          sum += across.weights[k] * source[j * c + ch];
        }
        target[x * c + ch] = round_down(sum);
      }
    }
  }
  Image out{size.width, size.height, image.channels, {}};
  const std::size_t row_length = std::size_t{size.width} * c;
  out.pixels.resize(row_length * size.height);
  std::vector<std::uint32_t> sums(row_length);
  for (std::size_t y = 0; y < size.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t k = down.offset[y], j = down.first[y]; k < down.offset[y + 1]; ++k, ++j) {
      const std::uint32_t w = down.weights[k];
      const std::uint8_t* source = &rows[j * row_length];
      for (std::size_t i = 0; i < row_length; ++i) sums[i] += w * source[i];
    }
    std::uint8_t* target = &out.pixels[y * row_length];
    for (std::size_t i = 0; i < row_length; ++i) target[i] = round_down(sums[i]);
  }
  return out;
}

std::vector<std::uint8_t> flatten_on_white(const Image& image) {
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::size_t c = image.channels;
  const bool grey = c <= 2;
  const bool alpha = c == 2 || c == 4;
  std::vector<std::uint8_t> rgb(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &image.pixels[i * c];
    const unsigned a = alpha ? p[c - 1] : 255u;
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const unsigned value = grey ? p[0] : p[ch];
      rgb[i * 3 + ch] = static_cast<std::uint8_t>((value * a + 255u * (255u - a)) / 255u);
    }
  }
  return rgb;
}

Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb, Size size,
                                              int quality) {
  tjhandle encoder = tjInitCompress();
  if (!encoder)
    return fail(Error::storage(std::string("encode thumbnail: ") + tjGetErrorStr2(nullptr)));
  unsigned char* jpeg = nullptr;
  unsigned long length = 0;
  const int rc =
      tjCompress2(encoder, rgb.data(), static_cast<int>(size.width), 0,
                  static_cast<int>(size.height), TJPF_RGB, &jpeg, &length, TJSAMP_420, quality, 0);
  Result<std::vector<std::uint8_t>> out;
  if (rc != 0) {
    out = fail(Error::storage(std::string("encode thumbnail: ") + tjGetErrorStr2(encoder)));
  } else {
    out = std::vector<std::uint8_t>(jpeg, jpeg + length);
  }
  tjFree(jpeg);
  tjDestroy(encoder);
  return out;
}

Result<std::vector<std::uint8_t>> thumbnail(std::span<const std::uint8_t> bytes,
                                            std::uint32_t edge) {
  const Decoding decoded = BRV_TRY(decode_for_edge(bytes, edge));
  const Size size = thumbnail_size(decoded.full_size.width, decoded.full_size.height, edge);
  const Image scaled = resize(decoded.image, size);
  return encode_jpeg(flatten_on_white(scaled), size, kThumbnailQuality);
}

}  // namespace brenvolta_images
