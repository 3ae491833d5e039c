#pragma once

#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Writers of JSON text. A record's JSON form is one
//   void to_json(nlohmann::ordered_json& out, const T& value);
// found by argument-dependent lookup, writing the keys in declaration order.
// Text is UTF-8 with only what JSON requires escaped: the quotation mark and
// the backslash, and the control characters U+0000 to U+001F (\b \t \n \f \r
// or \u00xx with lower-case hex). A text that is no valid UTF-8 gives
// Error::Serialization; no exception leaves these functions.
namespace brenvolta_core::json {

// Compact text, keys in the value's own order (declaration order).
Result<std::string> dump(const nlohmann::ordered_json& value);
// Compact text, keys in ascending byte order at every level: the canonical
// form that request hashes, outbox payloads and settings documents use.
Result<std::string> dump(const nlohmann::json& value);
// The same canonical text of a value in declaration order: the bytes
// dump(sorted(value)) gives, written without building the sorted copy.
Result<std::string> dump_sorted(const nlohmann::ordered_json& value);

// Appends `text` as a JSON string, quotes included, escaped as above; false,
// with `out` cut short, when `text` is no valid UTF-8. The writers of JSON
// text share it.
bool append_string(std::string& out, std::string_view text);
// Appends the decimal digits of `number`.
void append_integer(std::string& out, std::int64_t number);
void append_integer(std::string& out, std::uint64_t number);

// Pretty text with two-space indentation and ": " after keys.
Result<std::string> dump_pretty(const nlohmann::ordered_json& value);
Result<std::string> dump_pretty(const nlohmann::json& value);

// The generic value of `value` (object keys sorted at every level). Every
// text in it is checked to be valid UTF-8 (Error::Serialization otherwise).
Result<nlohmann::json> sorted(const nlohmann::ordered_json& value);

// The JSON form of a record in declaration order.
template <typename T>
nlohmann::ordered_json to_ordered(const T& record) {
  nlohmann::ordered_json out;
  to_json(out, record);
  return out;
}

// The record's compact text in declaration order (stored results, columns),
// written straight by a Writer when the record has a write_json.
template <typename T>
Result<std::string> to_text(const T& record) {
  if constexpr (Written<T>) {
    return written_text(record);
  } else {
    return dump(to_ordered(record));
  }
}

// The record as a generic JSON value with sorted keys (payloads, requests,
// settings documents); fails on invalid UTF-8.
template <typename T>
Result<nlohmann::json> to_value(const T& record) {
  return sorted(to_ordered(record));
}

}  // namespace brenvolta_core::json
