#include "render/cairo_text.hpp"

#include <algorithm>

namespace brenvolta_documents::render {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

unsigned byte(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

// The length of the well-formed sequence at `i` (1 to 4 bytes), or 0.
std::size_t sequence_length(std::string_view text, std::size_t i, char32_t& code_point) {
  const unsigned lead = byte(text, i);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  struct Lead {
    unsigned first, last;  // lead bytes of this length
    std::size_t length;
    unsigned value_bits;  // mask of the lead's value bits
    char32_t least;       // smallest code point of this length
  };
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
  const Lead* kind = nullptr;
  for (const Lead& l : kLeads) {
    if (lead >= l.first && lead <= l.last) kind = &l;
  }
  if (!kind) return 0;
  const std::size_t length = kind->length;
  char32_t value = lead & kind->value_bits;
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned next = byte(text, i + k);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < kind->least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

bool is_noncharacter(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The length of the sequence at `i` when cairo takes it, else 0.
std::size_t accepted_length(std::string_view text, std::size_t i) {
  char32_t c = 0;
  const std::size_t length = sequence_length(text, i, c);
  return length > 0 && !is_noncharacter(c) ? length : 0;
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
      char32_t c = 0;
      length = std::max<std::size_t>(sequence_length(text, i, c), 1);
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
