/*
 * Collects field errors and trims text. ValidationErrors gathers entries in the order they are
 * added, with a maximum on those that break a limit, and into_result turns a non-empty list into a
 * failed result. The text functions strip Unicode white space by decoding one code point at a
 * time, forward from the start and then backward from the end, so multi-byte spaces are removed
 * whole.
 */
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <nlohmann/json.hpp>

namespace brenvolta_core::validation {

void ValidationErrors::add(std::string field, std::string code) {
  items_.push_back({std::move(field), std::move(code)});
}

void ValidationErrors::add_too_long(std::string field, std::size_t max) {
  items_.push_back({std::move(field), "too_long", max});
}

void ValidationErrors::add_too_many(std::string field, std::size_t max) {
  items_.push_back({std::move(field), "too_many", max});
}

// Callable only on an rvalue because the collected entries are moved into the error; an empty list
// means success.
std::expected<void, Error> ValidationErrors::into_result() && {
  if (items_.empty()) return {};
  return fail(Error::validation(std::move(*this)));
}

std::string ValidationErrors::text() const {
  std::string out;
  for (const auto& item : items_) {
    if (!out.empty()) out += ", ";
    out += item.field;
    out += ": ";
    out += item.code;
  }
  return out;
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at `pos` of valid UTF-8 and its length;
// a malformed byte counts as one non-space character.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  std::size_t len = b < 0x80           ? 1
                    : (b >> 5) == 0x6  ? 2
                    : (b >> 4) == 0xE  ? 3
                    : (b >> 3) == 0x1E ? 4
                                       : 0;
  // A lead byte whose sequence runs past the end counts as one malformed byte, which also keeps
  // the loop below inside the string.
  if (len == 0 || pos + len > s.size()) return {0xFFFD, 1};
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    auto cb = static_cast<unsigned char>(s[pos + i]);
    if ((cb >> 6) != 0x2) return {0xFFFD, 1};
    c = (c << 6) | (cb & 0x3F);
  }
  return {c, len};
}

// Start of the code point that ends just before `end`.
std::size_t start_before(std::string_view s, std::size_t end) {
  // Needs end > 0. For U+3000 (E3 80 80) it steps back over both continuation bytes to E3; it
  // moves back at most three bytes from here.
  std::size_t pos = end - 1;
  while (pos > 0 && end - pos < 4 && (static_cast<unsigned char>(s[pos]) >> 6) == 0x2) --pos;
  return pos;
}

}  // namespace

std::optional<std::string> clean(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, len] = decode_at(text, begin);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = start_before(text, end);
    auto [c, len] = decode_at(text, start);
    // The length test stops at malformed tails: with "a", a space and a stray 0x80, the step back
    // reaches the space, whose one byte does not extend to `end`, so nothing is cut.
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  // Empty and all-space text both count as absent.
  if (begin == end) return std::nullopt;
  return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> clean(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return clean(std::string_view(*text));
}

void to_json(nlohmann::json& out, const FieldError& error) {
  out = nlohmann::json{{"field", error.field}, {"code", error.code}};
  if (error.max) out["max"] = *error.max;
}

void to_json(nlohmann::ordered_json& out, const FieldError& error) {
  out = nlohmann::ordered_json::object();
  out["field"] = error.field;
  out["code"] = error.code;
  if (error.max) out["max"] = *error.max;
}

}  // namespace brenvolta_core::validation
