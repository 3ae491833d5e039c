#pragma once

#include <cairo.h>

#include <brenvolta_core/exif.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// The images a document shows. The format is recognised from the content.
// The layout needs only an image's size, which comes from its header; its
// surface is made when it is drawn. A JPEG that cairo embeds as it is
// (brenvolta_core::pdf_jpeg::embedded_frame) gets a surface without pixels:
// the PDF carries its original bytes. Any other image is decoded into
// pixels by the import's own decoder (brenvolta_images), with its limits and
// its checks, whichever way the file came; PNG and WebP keep their alpha.
// So every image the import takes draws, and what it refuses fails the
// document with the decoder's reason ("image_unreadable"). An image is shown
// upright, turned as its Exif data says (as the decoder reads it): its
// pixels and an embedded JPEG's bytes stay as stored, and the drawing turns
// them.
namespace brenvolta_documents::render {

// An image file with the size in pixels its header declares and the
// orientation its Exif data declares, read once for the layout and the
// drawing.
struct ImageFile {
  std::string path;  // where the document found it
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  int width = 0;  // as stored, before it is turned
  int height = 0;
  brenvolta_core::exif::Orientation orientation = brenvolta_core::exif::Orientation::Upright;
};

// The width over the height of the image as it is shown, upright.
double upright_aspect(const ImageFile& image);

// The matrix that turns the unit square of the image as stored into the
// unit square of the image shown upright.
cairo_matrix_t upright_matrix(brenvolta_core::exif::Orientation orientation);

// The image file at `path` with the size read from its header, without a
// pixel decoded, or the reason it cannot be shown.
std::variant<ImageFile, std::string> read_image(
    std::string path, std::shared_ptr<const std::vector<std::uint8_t>> bytes);

// The surface that draws the image, or the reason it could not be decoded.
// Drawn scaled to the image's rectangle: an embedded JPEG's surface is a
// single pixel carrying the JPEG bytes (which it keeps alive), the others
// hold all pixels.
std::variant<std::shared_ptr<cairo_surface_t>, std::string> image_surface(const ImageFile& image);

// A separate surface with the same pixels (and the same embedded JPEG bytes).
// A surface is drawn at most once per page: cairo lists a second drawing of
// the same surface twice in the page's resources, which PDF forbids.
std::shared_ptr<cairo_surface_t> copy_image(const std::shared_ptr<cairo_surface_t>& image);

}  // namespace brenvolta_documents::render
