#pragma once

// Small text helpers of the command layer.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::text {

// `bytes` as valid UTF-8: every byte that does not begin or continue a
// well-formed sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as display text (parts that are not valid UTF-8 replaced).
inline std::string display(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

// The first `count` characters (Unicode scalar values) of UTF-8 `text`; a
// shorter text stays whole.
std::string_view first_chars(std::string_view text, std::size_t count);

// Standard Base64 (RFC 4648) with padding, on one line.
std::string base64(std::string_view bytes);

// The bytes of standard Base64 text with its padding; none for anything
// else (other characters, a missing or misplaced "=", stray bits).
std::optional<std::string> from_base64(std::string_view text);

}  // namespace brenvolta_desktop_lib::text
