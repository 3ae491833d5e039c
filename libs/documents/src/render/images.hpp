#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Decoding the images a document shows. The format is recognised from the
// content. JPEG files keep their original bytes, which the PDF embeds as they
// are; PNG keeps its alpha channel; WebP is decoded.
namespace brenvolta_documents::render {

// Limits of one image: width and height of at most 16,000 pixels each, and at
// most this many bytes of decoded pixels.
inline constexpr int max_image_edge = 16000;
inline constexpr std::uint64_t max_image_memory = 805'306'368;

// A decoded image as a cairo surface, or the reason it could not be decoded.
// `bytes` must stay alive as long as the surface: a JPEG surface refers to it.
std::variant<std::shared_ptr<cairo_surface_t>, std::string> decode_image(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes);

// A separate surface with the same pixels (and the same embedded JPEG bytes).
// A surface is drawn at most once per page: cairo lists a second drawing of
// the same surface twice in the page's resources, which PDF forbids.
std::shared_ptr<cairo_surface_t> copy_image(const std::shared_ptr<cairo_surface_t>& image);

}  // namespace brenvolta_documents::render
