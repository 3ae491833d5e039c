// Writing JSON text and turning record forms into sorted generic values.
#include <fmt/format.h>

#include <brenvolta_core/json_write.hpp>
#include <string>
#include <string_view>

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

}  // namespace

Result<std::string> dump(const nlohmann::ordered_json& value) {
  return dump_with(value, -1);
}
Result<std::string> dump(const nlohmann::json& value) {
  return dump_with(value, -1);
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
