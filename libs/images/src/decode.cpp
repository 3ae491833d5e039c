/*
 * Picks a decoder from the first bytes of a file and turns its answer into the results callers
 * see. Calls that need pixels go through decoded_as, calls that need only the header through
 * header_of. Both give none on failure, which the functions returning a Result turn into the
 * single error image_unreadable. The codecs work on images as stored; turning upright comes
 * afterwards, by orient for pixels and by upright for sizes, and the two must agree on when the
 * sides swap. No state is kept between calls.
 */
#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/pdf_jpeg.hpp>

#include "codecs.hpp"

namespace brenvolta_images {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::MediaType;
using brenvolta_core::Result;

namespace codecs {

// Walks the pixels of the result and looks up the stored pixel for each, so every target pixel is
// written once. The input must be packed, width × height × channels bytes; turning only moves
// pixels, so the result needs just as many.
Image orient(Image image, exif::Orientation orientation) {
  using exif::Orientation;
  if (orientation == Orientation::Upright) return image;
  const std::size_t w = image.width, h = image.height, c = image.channels;
  const bool swap = exif::swaps_axes(orientation);
  Image out{static_cast<std::uint32_t>(swap ? h : w), static_cast<std::uint32_t>(swap ? w : h),
            image.channels, std::vector<std::uint8_t>(image.pixels.size())};
  const std::size_t out_w = out.width, out_h = out.height;
  for (std::size_t y = 0; y < out_h; ++y) {
    for (std::size_t x = 0; x < out_w; ++x) {
      // The stored pixel shown at (x, y).
      std::size_t sx = x, sy = y;
      // The cases that take sx from y must be exactly those for which swaps_axes holds, or the
      // lookup leaves the image when it is not square. Example for Rotate90: 3 × 2 stored becomes
      // 2 × 3; target (0, 0) reads stored (0, 1), the bottom left, and target (1, 2) reads stored
      // (2, 0), the top right.
      switch (orientation) {
        case Orientation::Upright:
          break;
        case Orientation::MirrorHorizontal:
          sx = w - 1 - x;
          break;
        case Orientation::Rotate180:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case Orientation::MirrorVertical:
          sy = h - 1 - y;
          break;
        case Orientation::Transpose:
          sx = y;
          sy = x;
          break;
        case Orientation::Rotate90:
          sx = y;
          sy = h - 1 - x;
          break;
        case Orientation::Transverse:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case Orientation::Rotate270:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      const std::uint8_t* from = &image.pixels[(sy * w + sx) * c];
      std::copy(from, from + c, &out.pixels[(y * out_w + x) * c]);
    }
  }
  return out;
}

}  // namespace codecs

namespace {

std::optional<MediaType> sniffed(std::span<const std::uint8_t> bytes) {
  // first() must not be asked for more than there is, so the minimum keeps short and empty input
  // in range.
  return MediaType::sniff(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
}

// `size` as the image stands upright after `orientation`.
Size upright(Size size, std::optional<exif::Orientation> orientation) {
  if (orientation && exif::swaps_axes(*orientation)) std::swap(size.width, size.height);
  return size;
}

std::optional<codecs::Decoded> decoded_as(std::span<const std::uint8_t> bytes,
                                          std::optional<std::uint32_t> reduce_for_edge) {
  // An unknown signature leaves `type` empty, which equals none of the types and falls through to
  // none. Only the JPEG decoder can reduce.
  const auto type = sniffed(bytes);
  if (type == MediaType::Jpeg) return codecs::decode_jpeg(bytes, reduce_for_edge);
  if (type == MediaType::Png) return codecs::decode_png(bytes);
  if (type == MediaType::Webp) return codecs::decode_webp(bytes);
  return std::nullopt;
}

Result<Decoding> decode_as(std::span<const std::uint8_t> bytes,
                           std::optional<std::uint32_t> reduce_for_edge) {
  auto decoded = decoded_as(bytes, reduce_for_edge);
  if (!decoded) return fail(Error::rule("image_unreadable"));
  // Taken from full_size, not from the image, which may be reduced: 4000 × 3000 stored, reduced by
  // 8 and declared Rotate90, gives a 375 × 500 image with a full size of 3000 × 4000.
  const Size full = upright(decoded->full_size, decoded->orientation);
  if (!decoded->orientation) return Decoding{std::move(decoded->image), full};
  return Decoding{codecs::orient(std::move(decoded->image), *decoded->orientation), full};
}

// The header as stored, or none (see upright_size_of_start).
std::optional<codecs::Header> header_of(std::span<const std::uint8_t> bytes, bool complete) {
  const auto type = sniffed(bytes);
  if (type == MediaType::Jpeg) return codecs::jpeg_header(bytes);
  if (type == MediaType::Png) return codecs::png_header(bytes);
  if (type == MediaType::Webp) return codecs::webp_header(bytes, complete);
  return std::nullopt;
}

// The upright size from the header, or none (see upright_size_of_start).
std::optional<Size> header_size(std::span<const std::uint8_t> bytes, bool complete) {
  const auto header = header_of(bytes, complete);
  if (!header) return std::nullopt;
  return upright(header->size, header->orientation);
}

// Whether cairo finds the frame of the JPEG `bytes` with the size of its header.
bool frame_as_header(std::span<const std::uint8_t> bytes, const codecs::Header& header) {
  const auto frame = brenvolta_core::pdf_jpeg::embedded_frame(bytes);
  // Both sizes are as stored, so the orientation plays no part here.
  return frame && frame->width == header.size.width && frame->height == header.size.height;
}

}  // namespace

Result<Size> upright_size(std::span<const std::uint8_t> bytes) {
  // The bytes are the whole file, so a WebP in which no Exif chunk turns up counts as having none.
  const auto size = header_size(bytes, true);
  if (!size) return fail(Error::rule("image_unreadable"));
  return *size;
}

std::optional<Size> upright_size_of_start(std::span<const std::uint8_t> start) {
  return header_size(start, false);
}

bool embeds_as_stored(std::span<const std::uint8_t> bytes) {
  if (sniffed(bytes) != MediaType::Jpeg) return false;
  const auto header = codecs::jpeg_header(bytes);
  return header && frame_as_header(bytes, *header);
}

bool is_own_copy(std::span<const std::uint8_t> start, std::uint32_t edge) {
  if (sniffed(start) != MediaType::Jpeg) return false;
  const auto header = codecs::jpeg_header(start);
  if (!header || !header->plain_jpeg) return false;
  if (header->orientation && header->orientation != exif::Orientation::Upright) return false;
  // The report embeds an own copy as it is; cairo must find the same frame.
  if (!frame_as_header(start, *header)) return false;
  // Smaller images would be enlarged, so they fail too: at edge 400, 400 × 300 maps to itself,
  // while 200 × 150 maps to 400 × 300.
  return thumbnail_size(header->size.width, header->size.height, edge) == header->size;
}

Result<Image> decode(std::span<const std::uint8_t> bytes) {
  auto decoded = BRV_TRY(decode_as(bytes, std::nullopt));
  // The move is needed: returning a member of a local would otherwise copy the pixels.
  return std::move(decoded.image);
}

Result<Stored> decode_stored(std::span<const std::uint8_t> bytes) {
  auto decoded = decoded_as(bytes, std::nullopt);
  if (!decoded) return fail(Error::rule("image_unreadable"));
  return Stored{std::move(decoded->image), decoded->orientation};
}

Result<StoredHeader> stored_header(std::span<const std::uint8_t> bytes) {
  const auto header = header_of(bytes, true);
  if (!header) return fail(Error::rule("image_unreadable"));
  return StoredHeader{header->size, header->orientation};
}

Result<Decoding> decode_for_edge(std::span<const std::uint8_t> bytes, std::uint32_t edge) {
  // With edge 1 the target is 1 × 1, so a JPEG is reduced by the full 8.
  return decode_as(bytes, edge);
}

}  // namespace brenvolta_images
