#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 text that arrives from outside (file names, stored bytes).
namespace brenvolta_core::utf8 {

// Length of the well-formed UTF-8 sequence at the start of `s` (no overlong
// forms, no surrogates, at most U+10FFFF), 0 when there is none.
std::size_t sequence_length(std::string_view s);

// `bytes` as valid UTF-8: every byte that does not begin or continue a
// well-formed sequence becomes U+FFFD.
std::string lossy(std::string_view bytes);

}  // namespace brenvolta_core::utf8
