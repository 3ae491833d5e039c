#pragma once

#include <cairo.h>
#include <hb.h>

#include <array>
#include <cstddef>
#include <string>

// The four embedded faces of "Source Sans 3", parsed once per process and
// afterwards only read, so renderings on any thread can share them.
namespace brenvolta_documents::render {

enum class Face : std::size_t { regular = 0, semibold = 1, bold = 2, italic = 3 };

// One parsed face: the cairo face that draws and embeds it, the HarfBuzz font
// that shapes with it (scaled to units per em), and its vertical metrics as
// fractions of the em.
struct FontFace {
  cairo_font_face_t* cairo = nullptr;
  hb_font_t* shaper = nullptr;
  double units_per_em = 1000.0;
  double cap_height = 0.66;
  double ascender = 1.0;
  double descender = 0.25;  // positive: depth below the baseline
};

struct FontSet {
  std::array<FontFace, 4> faces;
  std::string error;  // set when the embedded files could not be parsed

  const FontFace& operator[](Face face) const { return faces[static_cast<std::size_t>(face)]; }
};

// The process-wide font set; the first call parses the embedded files under a
// one-time guard.
const FontSet& fonts();

}  // namespace brenvolta_documents::render
