/*
 * Draws positioned primitives on a cairo context and supplies the geometry that layout and
 * pagination work with: vertical extents, moving, and collecting items into fragments. Each
 * operation visits the Primitive variant and handles its four kinds separately. Fragments are
 * built with relative coordinates and shifted by translate until they sit in page coordinates,
 * which draw then uses unchanged. Items are painted in list order, so a later one covers an
 * earlier one.
 */
#include "render/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/cairo_text.hpp"

namespace brenvolta_documents::render {

namespace {

// Merges several lambdas into one visitor, where overload resolution picks the one for the held
// type. A new kind of Primitive without its own lambda fails to compile at each visit, which shows
// where it must be handled.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 16).
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

void set_color(cairo_t* cr, const Color& c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void show(cairo_t* cr, const std::string& utf8, const std::vector<cairo_glyph_t>& glyphs,
          const std::vector<cairo_text_cluster_t>& clusters) {
  // The clusters must add up to exactly the bytes of `utf8` and the number of glyphs, or cairo
  // puts the context into an error state. The zero flags mean that clusters and glyphs run in the
  // same order.
  cairo_show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs.data(),
                         static_cast<int>(glyphs.size()), clusters.data(),
                         static_cast<int>(clusters.size()), cairo_text_cluster_flags_t{});
}

void draw_run(cairo_t* cr, const GlyphRun& run) {
  if (run.glyphs.empty()) return;
  const FontFace& face = fonts()[run.face];
  cairo_set_font_face(cr, face.cairo);
  cairo_set_font_size(cr, run.size);
  set_color(cr, run.color);
  // The run is const and its glyph positions are relative, so a copy is shifted to page
  // coordinates.
  std::vector<cairo_glyph_t> glyphs = run.glyphs;
  for (auto& g : glyphs) {
    g.x += run.x;
    g.y += run.baseline;
  }
  if (cairo_accepts(run.utf8)) {
    show(cr, run.utf8, glyphs, run.clusters);
    return;
  }
  // The same glyphs over the text cairo takes, each cluster carried over to
  // the bytes its own bytes became.
  std::vector<std::size_t> offsets;
  const std::string text = cairo_text(run.utf8, &offsets);
  std::vector<cairo_text_cluster_t> clusters = run.clusters;
  std::size_t start = 0;
  for (auto& cluster : clusters) {
    const std::size_t end = start + static_cast<std::size_t>(cluster.num_bytes);
    // For "a" followed by one malformed byte, in clusters of one byte each, the offsets are 0, 1
    // and 4, so the clusters become 1 and 3 bytes long. The entry for the end of the text makes
    // `offsets[end]` valid for the last cluster.
    cluster.num_bytes = static_cast<int>(offsets[end] - offsets[start]);
    start = end;
  }
  show(cr, text, glyphs, clusters);
}

void draw_stroke(cairo_t* cr, const Stroke& s) {
  cairo_set_line_width(cr, s.width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  set_color(cr, s.color);
  cairo_move_to(cr, s.x1, s.y1);
  cairo_line_to(cr, s.x2, s.y2);
  cairo_stroke(cr);
}

void draw_box(cairo_t* cr, const Box& b) {
  if (b.w <= 0 || b.h <= 0) return;
  // The cap at h / 2 keeps the two arcs from overlapping, and the cap at w keeps them right of the
  // left edge. A box 3 wide and 10 high with radius 5 gets min(3, 5) = 3.
  const double r = std::clamp(b.right_radius, 0.0, std::min(b.w, b.h / 2));
  cairo_new_path(cr);
  if (r > 0) {
    cairo_move_to(cr, b.x, b.y);
    cairo_line_to(cr, b.x + b.w - r, b.y);
    cairo_arc(cr, b.x + b.w - r, b.y + r, r, -std::numbers::pi / 2, 0);
    cairo_line_to(cr, b.x + b.w, b.y + b.h - r);
    cairo_arc(cr, b.x + b.w - r, b.y + b.h - r, r, 0, std::numbers::pi / 2);
    cairo_line_to(cr, b.x, b.y + b.h);
    cairo_close_path(cr);
  } else {
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  }
  set_color(cr, b.color);
  if (b.filled) {
    cairo_fill(cr);
  } else {
    // The outline is centred on the edge, so half its width lies outside the box; the extents
    // below do not count that half.
    cairo_set_line_width(cr, b.stroke_width);
    cairo_stroke(cr);
  }
}

void draw_picture(cairo_t* cr, const Picture& p) {
  // Surfaces leaves this null for an image that failed and records the error itself.
  if (!p.surface) return;
  const int width = cairo_image_surface_get_width(p.surface.get());
  const int height = cairo_image_surface_get_height(p.surface.get());
  if (width <= 0 || height <= 0 || p.w <= 0 || p.h <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, p.x, p.y);
  // Cairo applies the transform added last first: pixels shrink to a unit square, are turned
  // within it, then stretch to w by h and move to (x, y). So w and h are the size after turning.
  // With no turn, pixel corner (200, 100) of a 200 by 100 image becomes (1, 1) and lands at (x +
  // w, y + h). The size checks above rule out a division by zero and a scale of zero, which cairo
  // treats as an error.
  cairo_scale(cr, p.w, p.h);
  if (p.image) {
    const cairo_matrix_t turn = upright_matrix(p.image->orientation);
    cairo_transform(cr, &turn);
  }
  cairo_scale(cr, 1.0 / width, 1.0 / height);
  cairo_set_source_surface(cr, p.surface.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

double primitive_top(const Primitive& p) {
  return std::visit(Overloaded{
                        [](const GlyphRun& r) { return r.top; },
                        [](const Stroke& s) { return std::min(s.y1, s.y2) - s.width / 2; },
                        [](const Box& b) { return b.y; },
                        [](const Picture& i) { return i.y; },
                    },
                    p);
}

double primitive_bottom(const Primitive& p) {
  return std::visit(Overloaded{
                        [](const GlyphRun& r) { return r.baseline; },
                        [](const Stroke& s) { return std::max(s.y1, s.y2) + s.width / 2; },
                        [](const Box& b) { return b.y + b.h; },
                        [](const Picture& i) { return i.y + i.h; },
                    },
                    p);
}

void translate(Primitive& p, double dx, double dy) {
  std::visit(Overloaded{
                 [&](GlyphRun& r) {
                   // The glyphs stay untouched because they are relative to `x` and `baseline`.
                   // `top` has to move along, or the run's extent would change.
                   r.x += dx;
                   r.baseline += dy;
                   r.top += dy;
                 },
                 [&](Stroke& s) {
                   s.x1 += dx;
                   s.x2 += dx;
                   s.y1 += dy;
                   s.y2 += dy;
                 },
                 [&](Box& b) {
                   b.x += dx;
                   b.y += dy;
                 },
                 [&](Picture& i) {
                   i.x += dx;
                   i.y += dy;
                 },
             },
             p);
}

void Fragment::place(const Fragment& other, double dx, double dy) {
  // Copies each item before moving it, so `other` can be placed again. Neither overload changes
  // `height`; the caller has to set it.
  for (const auto& item : other.items) {
    items.push_back(item);
    translate(items.back(), dx, dy);
  }
}

void Fragment::place(Fragment&& other, double dx, double dy) {
  for (auto& item : other.items) {
    translate(item, dx, dy);
    items.push_back(std::move(item));
  }
}

void draw(cairo_t* cr, const std::vector<Primitive>& items) {
  for (const auto& item : items) {
    std::visit(Overloaded{
                   [&](const GlyphRun& r) { draw_run(cr, r); },
                   [&](const Stroke& s) { draw_stroke(cr, s); },
                   [&](const Box& b) { draw_box(cr, b); },
                   [&](const Picture& p) { draw_picture(cr, p); },
               },
               item);
  }
}

}  // namespace brenvolta_documents::render
