#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text rules shared by the normalizers of customers, vehicles, employees and
// jobs. Texts are UTF-8; "characters" are Unicode scalar values.
namespace brenvolta_core::record_text {

// Number of characters (not bytes) of `text`.
std::size_t char_count(std::string_view text);

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// Whether the character is a C0 or C1 control character (U+0000 to U+001F,
// U+007F to U+009F).
bool is_control(char32_t c);

// Whether some character of `text` satisfies `test` (a malformed sequence is
// tested as U+FFFD).
bool any_char(std::string_view text, bool (*test)(char32_t));

// `text` without leading and trailing White_Space; may be empty.
std::string trim(std::string_view text);

// Full Unicode case mapping; one character may map to several ("ß" -> "SS").
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// a-z to A-Z; every other byte unchanged.
std::string ascii_upper(std::string_view text);
// A-Z to a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The pieces between runs of White_Space, joined by one blank U+0020.
std::string collapse_white_space(std::string_view text);

// `text` without every occurrence of the bytes in `drop` (ASCII only).
std::string remove_ascii(std::string_view text, std::string_view drop);

// The file-name rule of photos and case documents: the part of `name` after
// its last "/" or "\" (all of it without either), without the control
// characters U+0000 to U+001F and U+007F to U+009F, cut to its first
// `max_chars` characters. May be empty; the caller picks the fallback.
std::string file_name_piece(std::string_view name, std::size_t max_chars);

// The e-mail rule of customers and employees: an "@" that is not the first
// character, a "." somewhere after the first "@", no White_Space anywhere.
bool is_valid_email(std::string_view email);

}  // namespace brenvolta_core::record_text
