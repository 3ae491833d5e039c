#pragma once

// Money: every amount of the system as a signed 64-bit count of euro cents.
//
//   Money price = Money::from_cents(123456);
//   BRV_TRY(price.checked_add(fee));             // Error::Rule "amount_out_of_range" on overflow
//   Money::sum(amounts);                         // checked, first to last
//   price.format_de();                           // "1.234,56 €"
//
// Negative amounts are valid (reversals, cancellations, credits). No
// operation wraps around or saturates.

#include <brenvolta_core/result.hpp>
#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <ranges>
#include <string>

namespace brenvolta_core {
class Decimal;
}  // namespace brenvolta_core

namespace brenvolta_core::money {

// The rule code of every amount that leaves the 64-bit range.
inline constexpr const char* kAmountOutOfRange = "amount_out_of_range";

class Money {
 public:
  constexpr Money() = default;
  constexpr explicit Money(std::int64_t cents) : cents_(cents) {}
  static constexpr Money from_cents(std::int64_t cents) { return Money(cents); }
  static constexpr Money zero() { return Money(); }

  constexpr std::int64_t cents() const { return cents_; }

  // An exact decimal count of cents rounded to whole cents, halves away from
  // zero (2.5 -> 3, -2.5 -> -3, 2.4999 -> 2); it does not scale by 100.
  // Error::Rule "amount_out_of_range" when the result leaves the 64-bit range.
  static Result<Money> round_cents(const Decimal& cents);

  // this + other, or Error::Rule "amount_out_of_range" when the exact sum
  // leaves the 64-bit range.
  Result<Money> checked_add(Money other) const;
  // this - other, failing likewise.
  Result<Money> checked_sub(Money other) const;
  // -this; fails for the most negative amount, which has no negation.
  Result<Money> checked_neg() const;

  // Adds the amounts one by one in their order with checked_add, starting at
  // 0; the first overflow ends the sum with the error even if later amounts
  // would bring the total back into range. An empty range sums to 0.
  template <std::ranges::input_range R>
  requires std::convertible_to<std::ranges::range_reference_t<R>, Money>
  static Result<Money> sum(R&& amounts) {
    Money total;
    for (Money amount : amounts) total = BRV_TRY(total.checked_add(amount));
    return total;
  }
  static Result<Money> sum(std::initializer_list<Money> amounts) {
    return sum(std::ranges::subrange(amounts.begin(), amounts.end()));
  }

  // The German display text: "−" (U+2212) for a negative amount, the whole
  // euros with "." between groups of three digits, ",", the two cent digits,
  // a blank and "€". 123456 gives "1.234,56 €", -5 gives "−0,05 €". Every
  // amount has one, the most negative included.
  std::string format_de() const;

  friend constexpr auto operator<=>(Money, Money) = default;

 private:
  std::int64_t cents_ = 0;
};

// Reads a JSON value as an amount: any JSON integer in the signed 64-bit range.
// Errors are the reading texts: "invalid value: integer `<n>`, expected i64"
// for a larger unsigned integer, "invalid type: <value>, expected i64" for any
// other JSON type (a fraction too, even 12.0).
std::expected<Money, std::string> read_money(const nlohmann::json& value);
std::expected<Money, std::string> read_money(const nlohmann::ordered_json& value);

// nlohmann hooks: an amount is a JSON integer of cents. from_json throws only
// nlohmann::json::type_error (id 302), whose text after the
// "[json.exception.type_error.302] " prefix is the read_money error.
void to_json(nlohmann::json& out, Money amount);
void to_json(nlohmann::ordered_json& out, Money amount);
void from_json(const nlohmann::json& in, Money& amount);
void from_json(const nlohmann::ordered_json& in, Money& amount);

}  // namespace brenvolta_core::money

namespace brenvolta_core {
using money::Money;
}  // namespace brenvolta_core
