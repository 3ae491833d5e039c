#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text handed to cairo. cairo refuses, with "input string not valid UTF-8",
// any text that holds a Unicode noncharacter (U+FDD0-U+FDEF and the last two
// code points of every plane), which valid UTF-8 may carry. The glyphs are
// shaped from the real text; only the text cairo stores beside them for
// extraction is given in the form it accepts.
namespace brenvolta_documents::render {

// True when cairo takes `text` as it is: well-formed UTF-8 without a
// noncharacter.
bool cairo_accepts(std::string_view text);

// `text` with every noncharacter, and every byte that does not start a
// well-formed sequence, replaced by U+FFFD. When `offsets` is given it gets,
// for every byte position of `text` and its end, the matching position in the
// result (a position inside a replaced sequence maps to its replacement's
// start), so byte ranges over `text` can be carried over.
std::string cairo_text(std::string_view text, std::vector<std::size_t>* offsets = nullptr);

}  // namespace brenvolta_documents::render
