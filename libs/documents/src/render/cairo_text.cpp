#include "render/cairo_text.hpp"

#include <algorithm>
#include <brenvolta_core/utf8.hpp>

namespace brenvolta_documents::render {

namespace {

namespace utf8 = brenvolta_core::utf8;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

unsigned byte(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The code point of the well-formed sequence of `length` bytes that starts
// `s` (as utf8::sequence_length measured it).
char32_t code_point(std::string_view s, std::size_t length) {
  static constexpr unsigned kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = byte(s, 0) & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(s, k) & 0x3F);
  return value;
}

bool is_noncharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The length of the sequence at `i` when cairo takes it, else 0.
std::size_t accepted_length(std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i);
  const std::size_t length = utf8::sequence_length(rest);
  return length > 0 && !is_noncharacter(code_point(rest, length)) ? length : 0;
}

}  // namespace

bool cairo_accepts(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (byte(text, i) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = accepted_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string cairo_text(std::string_view text, std::vector<std::size_t>* offsets) {
  std::string out;
  out.reserve(text.size() + 8);
  if (offsets) offsets->assign(text.size() + 1, 0);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = accepted_length(text, i);
    const bool kept = length > 0;
    if (!kept) {
      // A noncharacter gives way as a whole, a malformed byte on its own.
      length = std::max<std::size_t>(utf8::sequence_length(text.substr(i)), 1);
    }
    if (offsets) {
      for (std::size_t k = 0; k < length; ++k) (*offsets)[i + k] = out.size() + (kept ? k : 0);
    }
    if (kept) {
      out.append(text.substr(i, length));
    } else {
      out.append(kReplacement);
    }
    i += length;
  }
  if (offsets) offsets->back() = out.size();
  return out;
}

}  // namespace brenvolta_documents::render
