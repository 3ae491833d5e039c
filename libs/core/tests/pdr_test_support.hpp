#pragma once

// Builders shared by the PDR tests.

#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/validation.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::pdr_test {

inline Decimal dec(std::string_view text) {
  return Decimal::parse(text).value();
}
inline Money cents(std::int64_t value) {
  return Money::from_cents(value);
}
inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}
inline std::vector<FieldError> fields(const ValidationErrors& errors) {
  return errors.items();
}

// The reader's message of a failed read from JSON text (with its position),
// or "ok".
template <typename T>
std::string text_error(std::string_view text) {
  auto r = json::read_text<T>(text);
  if (r) return "ok";
  const auto* s = r.error().template get_if<Error::Serialization>();
  return s ? s->message : "not a serialization error: " + r.error().message();
}

// The same for the text first parsed into a JSON value (the last of repeated
// keys wins), as command arguments and settings documents arrive.
template <typename T>
std::string value_error(std::string_view text) {
  auto r = json::read_value<T>(nlohmann::json::parse(text));
  if (r) return "ok";
  const auto* s = r.error().template get_if<Error::Serialization>();
  return s ? s->message : "not a serialization error: " + r.error().message();
}

// Compact text in declaration order, and sorted through a JSON value.
template <typename T>
std::string text_of(const T& record) {
  return json::to_text(record).value();
}
template <typename T>
std::string value_text_of(const T& record) {
  return json::dump(json::to_value(record).value()).value();
}

}  // namespace brenvolta_core::pdr_test
