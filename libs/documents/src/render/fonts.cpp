/*
 * Loads the embedded font files and gives each face two views of the same bytes: a cairo face for
 * drawing and a HarfBuzz font for shaping. fonts() does this on its first call and then returns
 * the same set for the rest of the process. A failure does not throw but is kept in the set's
 * `error`, which has to be checked before the faces are used.
 */
#include "render/fonts.hpp"

#include <cairo-ft.h>
#include <ft2build.h>

#include "render/embedded_files.hpp"
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>

namespace brenvolta_documents::render {

namespace {

// Parses one face from memory. The FreeType face lives as long as the process;
// cairo locks it whenever it reads glyph outlines.
std::string load_face(FT_Library library, const embedded::EmbeddedFile& file, FontFace& out) {
  FT_Face face = nullptr;
  // FreeType reads from this memory without copying it, as does the HarfBuzz blob below, so the
  // data must stay in place as long as the fonts.
  if (FT_New_Memory_Face(library, file.data, static_cast<FT_Long>(file.size), 0, &face) != 0) {
    return "embedded font could not be parsed";
  }
  out.cairo = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(out.cairo) != CAIRO_STATUS_SUCCESS) {
    return cairo_status_to_string(cairo_font_face_status(out.cairo));
  }

  hb_blob_t* blob =
      hb_blob_create(reinterpret_cast<const char*>(file.data), static_cast<unsigned>(file.size),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* shaping_face = hb_face_create(blob, 0);
  // The face keeps its own reference to the blob, and the font keeps one to the face, so dropping
  // the local ones here frees nothing still in use.
  hb_blob_destroy(blob);
  out.shaper = hb_font_create(shaping_face);
  hb_face_destroy(shaping_face);
  hb_ot_font_set_funcs(out.shaper);
  const unsigned upem = face->units_per_EM ? face->units_per_EM : 1000;
  // With the scale set to the em size, shaping results come out in font units: at 1000 units per
  // em, an advance of 500 is 5 points at size 10.
  hb_font_set_scale(out.shaper, static_cast<int>(upem), static_cast<int>(upem));
  hb_font_make_immutable(out.shaper);

  out.units_per_em = upem;
  out.ascender = static_cast<double>(face->ascender) / upem;
  // FreeType gives the descender as negative below the baseline; the sign is turned to make it a
  // positive depth.
  out.descender = -static_cast<double>(face->descender) / upem;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->version >= 2 && os2->sCapHeight > 0) {
    out.cap_height = static_cast<double>(os2->sCapHeight) / upem;
  }
  return {};
}

FontSet load_fonts() {
  FontSet set;
  // Not released after loading, because that would also destroy the faces cairo draws from.
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    set.error = "font library could not be initialized";
    return set;
  }
  for (std::size_t i = 0; i < set.faces.size(); ++i) {
    std::string error = load_face(library, embedded::embedded_files[i], set.faces[i]);
    // Keeps the first error only; the remaining faces are still tried.
    if (!error.empty() && set.error.empty()) set.error = error;
  }
  return set;
}

}  // namespace

const FontSet& fonts() {
  // A function-local static is initialized exactly once, also under concurrent first calls.
  static const FontSet set = load_fonts();
  return set;
}

}  // namespace brenvolta_documents::render
