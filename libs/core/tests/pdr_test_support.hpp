#pragma once

// Builders shared by the PDR tests.

#include <brenvolta_core/decimal.hpp>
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

}  // namespace brenvolta_core::pdr_test
