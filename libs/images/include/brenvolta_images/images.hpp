#pragma once

#include <brenvolta_core/exif.hpp>
#include <brenvolta_core/image_data.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Image decoding and thumbnails: the check every imported photo passes
// before it is stored, the scaled JPEG copies the page, the photo report and
// the letterhead show, and the decoding of every image a document draws,
// whichever way its file came (import, restore, a cached copy): one decoder
// with one set of limits. JPEG, PNG and WebP are recognised from their first
// bytes.
namespace brenvolta_images {

namespace exif = brenvolta_core::exif;

// The limits of one image (brenvolta_core::image_data::within_limits),
// checked from its header before any pixel buffer is allocated; for JPEG the
// decoding memory also bounds the decoder's own buffers.
inline constexpr std::uint32_t kMaxImageEdge = brenvolta_core::image_data::kMaxImageEdge;
inline constexpr std::uint64_t kMaxDecodedBytes = brenvolta_core::image_data::kMaxDecodedBytes;
// A progressive JPEG with more scans is refused: each scan makes the decoder
// pass over the whole image again, so a small file could cost minutes.
// Encoders write about ten.
inline constexpr int kMaxProgressiveScans = 100;
// The JPEG quality of thumbnails.
inline constexpr int kThumbnailQuality = 82;

// Decoded pixels: 8 bits per channel, rows top to bottom without padding.
// Channels: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  std::vector<std::uint8_t> pixels;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const Size&, const Size&) = default;
};

// The whole content decoded and turned upright by its Exif orientation, so
// width and height are those of the upright picture. CMYK JPEGs come back
// as RGB, grey ones as grey; PNGs of 16 bits as 8. Any failure (no known
// signature, a limit broken, damaged or truncated data, too many
// progressive scans, an animated WebP) is Error::Rule "image_unreadable";
// the codec's own text is dropped.
brenvolta_core::Result<Image> decode(std::span<const std::uint8_t> bytes);

// An image as its file stores it, before it is turned upright, with the
// orientation its Exif data declares (none: upright).
struct Stored {
  Image image;
  std::optional<exif::Orientation> orientation;
};

// The header of an image file as stored: its size before it is turned.
struct StoredHeader {
  Size size;
  std::optional<exif::Orientation> orientation;
};

// decode without the turning: the same checks, limits and failures, the
// pixels as stored. For a drawing that turns them itself.
brenvolta_core::Result<Stored> decode_stored(std::span<const std::uint8_t> bytes);

// upright_size without the turning: the same header checks and failures.
brenvolta_core::Result<StoredHeader> stored_header(std::span<const std::uint8_t> bytes);

// An image decoded for a thumbnail, with the upright size of the picture
// itself (the image may be smaller).
struct Decoding {
  Image image;
  Size full_size;
};

// As decode, but a JPEG may come back reduced by its DCT scaling (by 2, 4
// or 8) where the result still holds at least thumbnail_size(edge) pixels
// in each direction: all its data is still decoded and checked. Edge 1
// gives the smallest decoding, as the import check uses it.
brenvolta_core::Result<Decoding> decode_for_edge(std::span<const std::uint8_t> bytes,
                                                 std::uint32_t edge);

// The upright size of an image file read from its header alone, without a
// pixel decoded: the JPEG markers up to the first scan, the PNG chunks up to
// the image data, the WebP features and chunks, each with the Exif
// orientation, so it is the size decode gives. A header that decode refuses
// (no known signature, a limit broken, damaged or cut short, an animated
// WebP) is Error::Rule "image_unreadable". Damage in the pixel data after
// the header goes unnoticed.
brenvolta_core::Result<Size> upright_size(std::span<const std::uint8_t> bytes);

// upright_size from the first bytes of a file: the same size when they hold
// the whole header, none when they may not (cut short, or any failure, which
// only the whole file can tell apart). A WebP is known only once its Exif
// chunk has been seen.
std::optional<Size> upright_size_of_start(std::span<const std::uint8_t> start);

// Whether a PDF carries the file as it is, without a pixel decoded: a JPEG
// whose frame cairo finds (brenvolta_core::pdf_jpeg::embedded_frame) with the
// size its header gives (stored_header). Such a file is drawn turned as its
// Exif data says, from its own bytes.
bool embeds_as_stored(std::span<const std::uint8_t> bytes);

// Whether a JPEG, from the first bytes of its file, is its own thumbnail at
// `edge`: its header reads whole among them, the thumbnail would have its
// very size, it stands upright as stored (no Exif orientation, or upright),
// it is coded as every PDF reader shows it (Huffman-coded, 8 bits, grey or
// YCbCr), its header reads without a warning, and the PDF renderer finds
// the same frame in it (brenvolta_core::pdf_jpeg::embedded_frame), so the
// file can be shown and embedded as it is.
bool is_own_copy(std::span<const std::uint8_t> start, std::uint32_t edge);

// The size of an image of width × height scaled to fit an edge × edge
// square, keeping its aspect ratio: each side multiplied by the smaller of
// edge / width and edge / height, rounded half away from zero, at least 1.
// Smaller images are enlarged.
Size thumbnail_size(std::uint32_t width, std::uint32_t height, std::uint32_t edge);

// The image resampled to `size`, each direction on its own: a side that
// shrinks averages the source pixels each target pixel covers (partly
// covered ones by their share), a side that grows interpolates between the
// two nearest source pixels.
Image resize(const Image& image, Size size);

// 8-bit RGB of the image laid onto white: each colour channel becomes
// (channel × alpha + 255 × (255 − alpha)) / 255, the remainder dropped; grey
// is repeated into the three channels.
std::vector<std::uint8_t> flatten_on_white(const Image& image);

// JPEG of 8-bit RGB pixels at the given quality (4:2:0). A failure is
// Error::Storage "encode thumbnail: <codec text>".
brenvolta_core::Result<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> rgb,
                                                              Size size, int quality);

// The thumbnail of an image file: decoded (decode_for_edge), scaled to
// thumbnail_size, laid onto white and encoded at quality 82.
brenvolta_core::Result<std::vector<std::uint8_t>> thumbnail(std::span<const std::uint8_t> bytes,
                                                            std::uint32_t edge);

}  // namespace brenvolta_images
