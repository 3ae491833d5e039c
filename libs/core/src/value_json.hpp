#pragma once

// Shared pieces of the JSON readers of the value types (ids, times, money).
// Private to the core library.

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brenvolta_core::value_json {

// Names a JSON value the way reading errors mention it: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence" or "map".
template <typename BasicJson>
std::string unexpected(const BasicJson& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.template get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "discarded value";
}

// "invalid type: <value met>, expected <expected>".
template <typename BasicJson>
std::string invalid_type(const BasicJson& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

// "invalid value: <value met>, expected <expected>".
template <typename BasicJson>
std::string invalid_value(const BasicJson& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected(value), expected);
}

// The exception that the nlohmann from_json hooks of the value types throw:
// a type_error (id 302) whose text after the "[json.exception.type_error.302] "
// prefix is `message`.
[[noreturn]] inline void throw_read_error(const std::string& message) {
  throw nlohmann::json::type_error::create(302, message, nullptr);
}

}  // namespace brenvolta_core::value_json
