#pragma once

#include <brenvolta_core/attachment.hpp>
#include <cstdint>
#include <span>

// Whether an imported image really is one: the check the file store runs
// before it keeps a photo or logo.
namespace brenvolta_store::images {

// The limits of one image: width and height of at most 16,000 pixels, and at
// most this many bytes of decoded RGBA pixels. Checked from the header
// before any pixel buffer is allocated.
inline constexpr std::uint32_t kMaxImageEdge = 16000;
inline constexpr std::uint64_t kMaxDecodedBytes = 805'306'368;

// Decodes the whole content as `type` (the type sniffed from its first
// bytes) and drops the pixels. False when the header or the pixel data does
// not decode, or the image breaks a limit.
bool decodes(std::span<const std::uint8_t> bytes, brenvolta_core::MediaType type);

}  // namespace brenvolta_store::images
