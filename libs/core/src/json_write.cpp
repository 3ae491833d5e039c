// Writing JSON text and turning record forms into sorted generic values.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/utf8.hpp>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brenvolta_core::json {
namespace {

// nlohmann's message without its "[json.exception.…] " prefix.
std::string reason_of(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (!what.empty() && what[0] == '[') {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

template <typename Json>
Result<std::string> dump_with(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::serialization(reason_of(e)));
  } catch (const std::exception& e) {
    return fail(Error::serialization(e.what()));
  }
}

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t invalid_utf8_at(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

Result<void> check_utf8(const std::string& text) {
  auto at = invalid_utf8_at(text);
  if (at == std::string_view::npos) return {};
  return fail(Error::serialization(fmt::format("invalid UTF-8 byte at index {}: 0x{:02X}", at,
                                               static_cast<unsigned char>(text[at]))));
}

Result<void> copy_sorted(const nlohmann::ordered_json& in, nlohmann::json& out) {
  switch (in.type()) {
    case nlohmann::ordered_json::value_t::string: {
      const auto& text = in.get_ref<const std::string&>();
      BRV_TRY(check_utf8(text));
      out = text;
      return {};
    }
    case nlohmann::ordered_json::value_t::array:
      out = nlohmann::json::array();
      for (const auto& item : in) {
        nlohmann::json copy;
        BRV_TRY(copy_sorted(item, copy));
        out.push_back(std::move(copy));
      }
      return {};
    case nlohmann::ordered_json::value_t::object:
      out = nlohmann::json::object();
      for (const auto& [key, member] : in.items()) {
        BRV_TRY(check_utf8(key));
        nlohmann::json copy;
        BRV_TRY(copy_sorted(member, copy));
        out[key] = std::move(copy);
      }
      return {};
    case nlohmann::ordered_json::value_t::boolean:
      out = in.get<bool>();
      return {};
    case nlohmann::ordered_json::value_t::number_integer:
      out = in.get<std::int64_t>();
      return {};
    case nlohmann::ordered_json::value_t::number_unsigned:
      out = in.get<std::uint64_t>();
      return {};
    case nlohmann::ordered_json::value_t::number_float:
      out = in.get<double>();
      return {};
    case nlohmann::ordered_json::value_t::binary:
      return fail(Error::serialization("binary values have no JSON form"));
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded:
      out = nullptr;
      return {};
  }
  return {};
}

// Writes `value` compactly, object keys in the value's own order or, with
// `sort_keys`, in ascending byte order. False for what only nlohmann's writer
// can report exactly (invalid UTF-8) or write (binary and discarded values):
// the caller then hands the value to it.
template <typename Json>
bool write_compact(std::string& out, const Json& value, bool sort_keys) {
  using value_t = typename Json::value_t;
  switch (value.type()) {
    case value_t::null:
      out += "null";
      return true;
    case value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return true;
    case value_t::number_integer:
      append_integer(out, value.template get<std::int64_t>());
      return true;
    case value_t::number_unsigned:
      append_integer(out, value.template get<std::uint64_t>());
      return true;
    case value_t::number_float:
      out += value.dump();  // nlohmann's shortest form that reads back the same
      return true;
    case value_t::string:
      return append_string(out, value.template get_ref<const std::string&>());
    case value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.template get_ref<const typename Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!write_compact(out, item, sort_keys)) return false;
      }
      out.push_back(']');
      return true;
    }
    case value_t::object: {
      const auto& members = value.template get_ref<const typename Json::object_t&>();
      using Member = typename Json::object_t::value_type;
      const auto write_member = [&](const Member& member, bool first) {
        if (!first) out.push_back(',');
        return append_string(out, member.first) && (out.push_back(':'), true) &&
               write_compact(out, member.second, sort_keys);
      };
      out.push_back('{');
      if (sort_keys && !std::is_same_v<Json, nlohmann::json>) {
        std::vector<const Member*> in_order;
        in_order.reserve(members.size());
        for (const auto& member : members) in_order.push_back(&member);
        std::sort(in_order.begin(), in_order.end(),
                  [](const Member* a, const Member* b) { return a->first < b->first; });
        for (std::size_t i = 0; i < in_order.size(); ++i) {
          if (!write_member(*in_order[i], i == 0)) return false;
        }
      } else {
        bool first = true;
        for (const auto& member : members) {
          if (!write_member(member, first)) return false;
          first = false;
        }
      }
      out.push_back('}');
      return true;
    }
    case value_t::binary:
    case value_t::discarded:
      return false;
  }
  return false;
}

template <typename Json>
Result<std::string> dump_compact(const Json& value) {
  std::string out;
  out.reserve(256);
  if (write_compact(out, value, false)) return out;
  return dump_with(value, -1);
}

}  // namespace

namespace {

// The bytes a text cannot simply copy: the quotation mark, the backslash, the
// control characters and every byte of a multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (std::size_t c = 0; c < 256; ++c) {
    special[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  }
  return special;
}();

// Whether any of the eight bytes in `word` is special. A word with none is
// never reported; a word with one may be, whatever its other bytes.
constexpr bool any_special(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
  return ((word & kHigh) | below_space | has_zero(word ^ (kOnes * '"')) |
          has_zero(word ^ (kOnes * '\\'))) != 0;
}

// The length of the run of plain bytes `text` starts with.
std::size_t plain_prefix(std::string_view text) {
  std::size_t i = 0;
  // Plain bytes pass eight at a time.
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (any_special(word)) break;
    i += 8;
  }
  while (i < text.size() && !kSpecial[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

}  // namespace

bool append_string(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  // Most texts need no care at all: they are copied between their quotes at
  // once, and the rest goes byte by byte from the first that needs care.
  const std::size_t at = out.size();
  const std::size_t plain_run = plain_prefix(text);
  const bool whole = plain_run == text.size();
  // The operation is handed the size asked for, not the second argument,
  // which this standard library may pass as the new capacity.
  const std::size_t size = at + plain_run + (whole ? 2 : 1);
  out.resize_and_overwrite(size, [&](char* p, std::size_t) {
    p[at] = '"';
    if (plain_run != 0) std::memcpy(p + at + 1, text.data(), plain_run);
    if (whole) p[size - 1] = '"';
    return size;
  });
  if (whole) return true;
  std::size_t plain = plain_run;  // start of the bytes not yet copied
  std::size_t i = plain_run;
  while (i < text.size()) {
    i += plain_prefix(text.substr(i));
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8::sequence_length(text.substr(i));
      if (length == 0) return false;
      i += length;
      continue;
    }
    out.append(text, plain, i - plain);
    plain = ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text, plain, text.size() - plain);
  out.push_back('"');
  return true;
}

void append_integer(std::string& out, std::int64_t number) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}
void append_integer(std::string& out, std::uint64_t number) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

Result<std::string> dump(const nlohmann::ordered_json& value) {
  return dump_compact(value);
}
Result<std::string> dump(const nlohmann::json& value) {
  return dump_compact(value);
}
Result<std::string> dump_sorted(const nlohmann::ordered_json& value) {
  std::string out;
  out.reserve(256);
  if (write_compact(out, value, true)) return out;
  // The sorted copy reports what cannot be written as it always did.
  const auto copy = BRV_TRY(sorted(value));
  return dump(copy);
}
Result<std::string> dump_pretty(const nlohmann::ordered_json& value) {
  return dump_with(value, 2);
}
Result<std::string> dump_pretty(const nlohmann::json& value) {
  return dump_with(value, 2);
}

Result<nlohmann::json> sorted(const nlohmann::ordered_json& value) {
  nlohmann::json out;
  BRV_TRY(copy_sorted(value, out));
  return out;
}

}  // namespace brenvolta_core::json
