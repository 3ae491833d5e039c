#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "render/fonts.hpp"
#include "render/images.hpp"

// What the layout draws: positioned primitives collected in fragments, and the
// drawing of one page of them onto a cairo context. Lengths are in points, y
// grows downwards from the top of the fragment or page.
namespace brenvolta_documents::render {

struct Color {
  double r = 0, g = 0, b = 0;
};

// One shaped line of text. Glyph x positions are relative to `x`, and the
// clusters map the glyphs back to `utf8` so the text stays extractable.
struct GlyphRun {
  Face face = Face::regular;
  double size = 10;
  Color color;
  double x = 0;
  double baseline = 0;
  double top = 0;  // top of the line box (the cap height above the baseline)
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string utf8;
};

// A straight line of the given stroke width; y1 == y2 for horizontal rules.
struct Stroke {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 0.5;
  Color color;
};

// A rectangle, filled or outlined; `right_radius` rounds the two right corners.
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  Color color;
  bool filled = true;
  double stroke_width = 0;
  double right_radius = 0;
};

// An image scaled into a rectangle. Its surface is made for the drawing of
// its page (image_surface), so the layout holds no pixels.
struct Picture {
  std::shared_ptr<const ImageFile> image;
  double x = 0, y = 0, w = 0, h = 0;
  std::shared_ptr<cairo_surface_t> surface;
};

using Primitive = std::variant<GlyphRun, Stroke, Box, Picture>;

// Vertical extent of a primitive, used when a fragment is split across pages.
double primitive_top(const Primitive& p);
double primitive_bottom(const Primitive& p);
void translate(Primitive& p, double dx, double dy);

// A block of content of a known height, positioned relative to its top left.
struct Fragment {
  double height = 0;
  std::vector<Primitive> items;

  // Appends `other` moved by (dx, dy).
  void place(const Fragment& other, double dx, double dy);
  void place(Fragment&& other, double dx, double dy);
};

// Draws the primitives of one page in order.
void draw(cairo_t* cr, const std::vector<Primitive>& items);

}  // namespace brenvolta_documents::render
