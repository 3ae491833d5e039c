/*
 * Implements the shared text rules on UTF-8 input. Character-based rules walk the text through one
 * decoding loop that hands out each character with its byte range, so they can copy the original
 * bytes without re-encoding. Full case mapping goes through ICU, while the ASCII helpers work on
 * single bytes.
 */
#include "record_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace brenvolta_core::record_text {

namespace {

// Calls `fn(c, begin, end)` for every character of `text`; a malformed
// sequence counts as one U+FFFD character.
template <typename Fn>
void for_each_char(std::string_view text, Fn&& fn) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t begin = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the character and sets c below zero for a malformed sequence, so the
    // loop advances on bad input too.
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    fn(static_cast<char32_t>(c), static_cast<std::size_t>(begin), static_cast<std::size_t>(i));
  }
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for_each_char(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
  return count;
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool any_char(std::string_view text, bool (*test)(char32_t)) {
  // The walk cannot be stopped early, so `test` also runs on the characters after a match.
  bool found = false;
  for_each_char(text, [&](char32_t c, std::size_t, std::size_t) {
    if (test(c)) found = true;
  });
  return found;
}

std::string trim(std::string_view text) {
  // text.size() marks "nothing found yet". For " ab " begin becomes 1 and end 3, giving "ab"; with
  // white space alone begin stays at the size and the result is empty.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for_each_char(text, [&](char32_t c, std::size_t from, std::size_t to) {
    if (is_white_space(c)) return;
    if (begin == text.size()) begin = from;
    end = to;
  });
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

std::string file_name_piece(std::string_view name, std::size_t max_chars) {
  const std::size_t separator = name.find_last_of("/\\");
  // Cut before the walk, because the byte offsets below refer to the shortened name.
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  std::string out;
  std::size_t kept = 0;
  for_each_char(name, [&](char32_t c, std::size_t from, std::size_t to) {
    // Control characters are skipped without counting towards max_chars; a limit of 0 gives an
    // empty result.
    if (kept == max_chars || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return;
    if (c == 0xFFFD) {
      // Writes U+FFFD itself, so malformed bytes do not reach the file name.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(name.substr(from, to - from));
    }
    ++kept;
  });
  return out;
}

std::string to_upper(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::string out;
  // The root locale keeps the result independent of the system language, for example for the
  // Turkish i.
  s.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::string out;
  s.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool in_piece = false;
  for_each_char(text, [&](char32_t c, std::size_t from, std::size_t to) {
    if (is_white_space(c)) {
      in_piece = false;
      return;
    }
    // The blank is added just before a following piece, so " a  b " becomes "a b" with none at
    // either end.
    if (!in_piece && !out.empty()) out += ' ';
    in_piece = true;
    out.append(text.substr(from, to - from));
  });
  return out;
}

std::string remove_ascii(std::string_view text, std::string_view drop) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Compares bytes, so a non-ASCII character in `drop` would tear bytes out of other characters.
    if (drop.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

bool is_valid_email(std::string_view email) {
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  if (email.find('.', at + 1) == std::string_view::npos) return false;
  return !any_char(email, is_white_space);
}

}  // namespace brenvolta_core::record_text
