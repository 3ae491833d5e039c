#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/canvas.hpp"

// Plain text set in one face: shaping with HarfBuzz, greedy line breaking at
// blanks, forced breaks at line feeds and emergency breaks inside words that
// are wider than the line: after the last "@", ".", "-" or "/" that fits
// (e-mail and web addresses) and leaves no piece shorter than four characters,
// after the last one that fits where each leaves one, else between letters
// (IBANs, VINs).
namespace brenvolta_documents::render {

struct TextStyle {
  Face face = Face::regular;
  double size = 10;
  Color color;
};

enum class TextAlign { left, right };

// While a scope is alive, the texts shaped on its thread are kept and reused
// for equal texts in the same face and size; one rendering holds one scope.
class ShapingScope {
 public:
  ShapingScope();
  ~ShapingScope();
  ShapingScope(const ShapingScope&) = delete;
  ShapingScope& operator=(const ShapingScope&) = delete;

  struct Cache;

 private:
  std::unique_ptr<Cache> cache_;
  Cache* previous_ = nullptr;
};

// Height of one line box: from the cap height down to the baseline.
double line_box(const TextStyle& style);

// Space between two line boxes of a paragraph (0.6 em).
double leading(const TextStyle& style);

// The text split into its lines at line feeds (also CR LF, CR, NEL, and the
// Unicode line and paragraph separators); tabs become blanks, other control
// characters are dropped. A final line break adds no empty line.
std::vector<std::string> hard_lines(std::string_view text);

// Width of the widest hard line, unbroken.
double natural_width(std::string_view text, const TextStyle& style);

// The text as a paragraph of at most `width` points per line. A single word
// up to `overflow` points wider than the line is kept whole and sticks out
// (into a table cell's inset) instead of being broken. An empty text gives an
// empty fragment of height 0.
Fragment paragraph(std::string_view text, const TextStyle& style, double width,
                   TextAlign align = TextAlign::left, double overflow = 0);

}  // namespace brenvolta_documents::render
