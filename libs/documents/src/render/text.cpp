#include "render/text.hpp"

#include <hb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace brenvolta_documents::render {

namespace {

struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// A shaped hard line: glyphs with their byte clusters and pen positions.
struct Shaped {
  std::string text;
  std::vector<unsigned> glyph;
  std::vector<unsigned> cluster;  // byte offset into `text`, non-decreasing
  std::vector<double> pen;        // pen position before each glyph; pen.back() = total width
  std::vector<double> dx, dy;     // glyph offsets
};

Shaped shape_uncached(std::string text, const TextStyle& style) {
  thread_local std::unique_ptr<hb_buffer_t, BufferDeleter> buffer(hb_buffer_create());
  Shaped out;
  out.text = std::move(text);
  const FontFace& face = fonts()[style.face];
  hb_buffer_t* b = buffer.get();
  hb_buffer_clear_contents(b);
  hb_buffer_add_utf8(b, out.text.data(), static_cast<int>(out.text.size()), 0,
                     static_cast<int>(out.text.size()));
  hb_buffer_set_direction(b, HB_DIRECTION_LTR);
  hb_buffer_set_script(b, HB_SCRIPT_LATIN);
  static hb_language_t german = hb_language_from_string("de", -1);
  hb_buffer_set_language(b, german);
  hb_shape(face.shaper, b, nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &count);
  const double scale = style.size / face.units_per_em;
  out.glyph.resize(count);
  out.cluster.resize(count);
  out.pen.resize(count + 1);
  out.dx.resize(count);
  out.dy.resize(count);
  double pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    out.glyph[i] = info[i].codepoint;
    out.cluster[i] = std::min<unsigned>(info[i].cluster, static_cast<unsigned>(out.text.size()));
    if (i > 0 && out.cluster[i] < out.cluster[i - 1]) out.cluster[i] = out.cluster[i - 1];
    out.pen[i] = pen;
    out.dx[i] = pos[i].x_offset * scale;
    out.dy[i] = pos[i].y_offset * scale;
    pen += pos[i].x_advance * scale;
  }
  out.pen[count] = pen;
  return out;
}

}  // namespace

struct ShapingScope::Cache {
  std::unordered_map<std::string, Shaped> shaped;
};

namespace {

thread_local ShapingScope::Cache* active_cache = nullptr;

// The shaped text, from the active scope's cache when there is one.
const Shaped& shape(std::string text, const TextStyle& style, Shaped& scratch) {
  if (!active_cache) return scratch = shape_uncached(std::move(text), style);
  std::string key(1 + sizeof(double), '\0');
  key[0] = static_cast<char>(style.face);
  std::memcpy(key.data() + 1, &style.size, sizeof(double));
  key += text;
  auto found = active_cache->shaped.find(key);
  if (found == active_cache->shaped.end()) {
    found =
        active_cache->shaped.emplace(std::move(key), shape_uncached(std::move(text), style)).first;
  }
  return found->second;
}

bool is_space(const Shaped& s, std::size_t g) {
  return s.text[s.cluster[g]] == ' ';
}

bool starts_cluster(const Shaped& s, std::size_t g) {
  return g == 0 || g >= s.glyph.size() || s.cluster[g] != s.cluster[g - 1];
}

std::size_t byte_at(const Shaped& s, std::size_t g) {
  return g < s.glyph.size() ? s.cluster[g] : s.text.size();
}

// The characters after which an over-long word (an e-mail or web address, a
// hyphenated name, a path) is broken before it is broken between letters.
bool breaks_after(char c) {
  return c == '@' || c == '.' || c == '-' || c == '/';
}

// A piece of an over-long word shorter than this ("de" of "mueller.de") is left only where the
// word has no other break point that fits.
constexpr std::size_t shortest_piece = 4;

// The number of characters in the glyphs [a, b).
std::size_t characters(const Shaped& s, std::size_t a, std::size_t b) {
  std::size_t count = 0;
  for (std::size_t i = byte_at(s, a); i < byte_at(s, b); ++i) {
    if ((static_cast<unsigned char>(s.text[i]) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The glyphs [a, b) as one drawable run starting at x = 0.
GlyphRun make_run(const Shaped& s, std::size_t a, std::size_t b, const TextStyle& style) {
  GlyphRun run;
  run.face = style.face;
  run.size = style.size;
  run.color = style.color;
  const std::size_t first_byte = byte_at(s, a);
  const std::size_t end_byte = byte_at(s, b);
  run.utf8 = s.text.substr(first_byte, end_byte - first_byte);
  run.glyphs.reserve(b - a);
  for (std::size_t g = a; g < b; ++g) {
    run.glyphs.push_back(cairo_glyph_t{s.glyph[g], s.pen[g] - s.pen[a] + s.dx[g], -s.dy[g]});
  }
  // Clusters: consecutive glyphs sharing a byte offset form one cluster that
  // covers the bytes up to the next cluster's offset.
  std::size_t covered_bytes = 0;
  for (std::size_t g = a; g < b;) {
    std::size_t next = g + 1;
    while (next < b && s.cluster[next] == s.cluster[g]) ++next;
    const std::size_t bytes = byte_at(s, next) - s.cluster[g];
    run.clusters.push_back(
        cairo_text_cluster_t{static_cast<int>(bytes), static_cast<int>(next - g)});
    covered_bytes += bytes;
    g = next;
  }
  if (covered_bytes != run.utf8.size()) run.clusters.clear();  // draw, but without text mapping
  return run;
}

struct LineRange {
  std::size_t a, b;
};

// Greedy breaking of one shaped hard line into glyph ranges of at most
// `width`; a word alone on its line may take up to `widest`.
std::vector<LineRange> break_lines(const Shaped& s, double width, double widest) {
  std::vector<LineRange> lines;
  const std::size_t n = s.glyph.size();
  if (n == 0) {
    lines.push_back({0, 0});
    return lines;
  }
  std::size_t start = 0;     // first glyph of the current line
  std::size_t line_end = 0;  // end of the last word that fits (0 = no word yet)
  bool has_word = false;
  std::size_t g = 0;
  while (g < n) {
    if (is_space(s, g)) {
      ++g;
      continue;
    }
    std::size_t word_end = g;
    while (word_end < n && !is_space(s, word_end)) ++word_end;
    if (s.pen[word_end] - s.pen[start] <= width) {
      line_end = word_end;
      has_word = true;
      g = word_end;
      continue;
    }
    if (has_word) {
      lines.push_back({start, line_end});
      start = g;
      has_word = false;
      continue;  // retry the word on a fresh line
    }
    if (s.pen[word_end] - s.pen[start] <= widest) {
      line_end = word_end;
      has_word = true;
      g = word_end;
      continue;
    }
    // The word alone is too wide: break it between clusters, as many as fit and
    // at least one per line.
    std::size_t cut = g + 1;
    while (cut < word_end && !starts_cluster(s, cut)) ++cut;
    for (std::size_t next = cut; next < word_end;) {
      std::size_t after = next + 1;
      while (after < word_end && !starts_cluster(s, after)) ++after;
      if (s.pen[after] - s.pen[start] > width) break;
      cut = after;
      next = after;
    }
    if (cut >= word_end) {
      line_end = word_end;
      has_word = true;
      g = word_end;
      continue;
    }
    // Where the part that fits holds a break point, the line ends after the last one that
    // leaves no short piece before or after it, else after the last one.
    std::size_t last_point = 0;
    for (std::size_t after = cut; after > g; --after) {
      if (!starts_cluster(s, after) || !breaks_after(s.text[byte_at(s, after) - 1])) continue;
      if (last_point == 0) last_point = after;
      if (characters(s, g, after) >= shortest_piece &&
          characters(s, after, word_end) >= shortest_piece) {
        last_point = after;
        break;
      }
    }
    if (last_point != 0) cut = last_point;
    lines.push_back({start, cut});
    start = cut;
    g = cut;
  }
  lines.push_back({start, has_word ? line_end : start});
  return lines;
}

}  // namespace

ShapingScope::ShapingScope() : cache_(std::make_unique<Cache>()), previous_(active_cache) {
  active_cache = cache_.get();
}

ShapingScope::~ShapingScope() {
  active_cache = previous_;
}

double line_box(const TextStyle& style) {
  return fonts()[style.face].cap_height * style.size;
}

double leading(const TextStyle& style) {
  return 0.6 * style.size;
}

std::vector<std::string> hard_lines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x85) {
      ++i;
      lines.emplace_back();
    } else if (c == 0xE2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      i += 2;
      lines.emplace_back();
    } else if (c == '\t') {
      lines.back().push_back(' ');
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else {
      lines.back().push_back(static_cast<char>(c));
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

double natural_width(std::string_view text, const TextStyle& style) {
  double widest = 0;
  Shaped scratch;
  for (auto& line : hard_lines(text)) {
    widest = std::max(widest, shape(std::move(line), style, scratch).pen.back());
  }
  return widest;
}

Fragment paragraph(std::string_view text, const TextStyle& style, double width, TextAlign align,
                   double overflow) {
  Fragment out;
  if (text.empty()) return out;
  const double box = line_box(style);
  const double gap = leading(style);
  double y = 0;
  bool first = true;
  Shaped scratch;
  for (auto& line : hard_lines(text)) {
    const Shaped& shaped = shape(std::move(line), style, scratch);
    for (const LineRange& range : break_lines(shaped, width, width + overflow)) {
      if (!first) y += gap;
      first = false;
      if (range.b > range.a) {
        GlyphRun run = make_run(shaped, range.a, range.b, style);
        const double line_width = shaped.pen[range.b] - shaped.pen[range.a];
        run.x = align == TextAlign::right ? width - line_width : 0;
        run.top = y;
        run.baseline = y + box;
        out.items.push_back(std::move(run));
      }
      y += box;
    }
  }
  out.height = y;
  return out;
}

}  // namespace brenvolta_documents::render
