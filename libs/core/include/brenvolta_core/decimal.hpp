#pragma once

#include <brenvolta_core/result.hpp>
#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_core {

namespace json {
class Writer;
}

// An exact decimal number: a sign, an unsigned integer coefficient of at most
// 96 bits and a scale of 0 to 28 fraction digits; its value is
// ±coefficient / 10^scale. Quantities, percentages, hours and rates are
// decimals; amounts of money are `Money`.
//
// A decimal keeps the scale it was given: "1.50" parses to coefficient 150 at
// scale 2 and prints as "1.50" again; only `normalized`, `round_dp` and
// `rescale` change it. Comparison is by value (1.50 == 1.5).
//
// Arithmetic is exact. A result whose exact value needs more than 28 fraction
// digits or more than 96 bits is rounded, halves away from zero, at the largest
// scale at which it fits; a result that does not fit even at scale 0 fails
// with `Error::Rule` "amount_out_of_range" and never wraps. For the workshop's
// figures (amounts in cents times quantities, rates and percentages of a few
// decimal places, then divided by 10, 12 or 100) every product and every
// division by 10 or 100 is exact, and a division by 12 keeps far more places
// than its dividend has, so rounding the result to cents afterwards gives the
// exact value rounded once.
//
// Results of arithmetic that are zero are never negative; a negative zero
// exists only where one was written ("-0.00" parsed, or `from_parts`).
class Decimal {
 public:
  static constexpr unsigned kMaxScale = 28;

  // Zero at scale 0.
  constexpr Decimal() = default;

  static Decimal from_i64(std::int64_t value);
  static Decimal from_u64(std::uint64_t value);
  // The decimal ±coefficient / 10^scale, or none when the coefficient has
  // more than 96 bits or the scale exceeds 28.
  static std::optional<Decimal> from_parts(bool negative, unsigned __int128 coefficient,
                                           unsigned scale);

  // Reads decimal text: first plain notation (an optional sign, digits, an
  // optional point with fraction digits), then, when that fails, exponent
  // notation (a plain mantissa, "e" or "E", an optionally signed integer
  // exponent). None for anything else (empty text, blanks, a decimal comma).
  //
  // Choices of this reader: a leading "+" is accepted; ".5" reads as 0.5 and
  // "5." as 5 (a point needs a digit on at least one side, "." alone is
  // refused); a text with more fraction digits than fit (beyond 28, or beyond
  // what 96 bits hold together with the integer digits) is rounded half away
  // from zero at the largest scale that fits, while integer digits that do not
  // fit refuse the text; "-0" keeps its sign until normalized.
  static std::optional<Decimal> parse(std::string_view text);

  // Plain notation with exactly `scale()` fraction digits, a leading "-" when
  // the sign is negative, never an exponent: "1.50", "-0.25", "0", "12".
  std::string to_string() const;

  unsigned scale() const { return scale_; }
  unsigned __int128 coefficient() const { return coefficient_; }
  bool is_zero() const { return coefficient_ == 0; }
  // The value is below zero (a negative zero is not).
  bool is_negative() const { return negative_ && coefficient_ != 0; }
  // The value is above zero.
  bool is_positive() const { return !negative_ && coefficient_ != 0; }
  // The held sign, as written: true for a negative zero too.
  bool is_sign_negative() const { return negative_; }
  // The number of fraction digits the value needs: the scale of `normalized()`
  // (2 for 1.250, 0 for 3.00). Serves "at most N decimal places" checks.
  unsigned normalized_scale() const;

  // The same value with trailing fraction zeros dropped and never a negative
  // zero: 1.500 → 1.5, 2.0 → 2, -0.00 → 0.
  Decimal normalized() const;

  // The sign turned round, digits and scale kept (1.50 → -1.50). Zero stays a
  // non-negative zero of the same scale. Cannot fail.
  Decimal negated() const;
  Decimal abs() const;

  Result<Decimal> checked_add(const Decimal& other) const;
  Result<Decimal> checked_sub(const Decimal& other) const;
  // Exact product at scale a.scale() + b.scale() when that fits (1.5 × 1999 =
  // 2998.5; 1.50 × 2.0 = 3.000), otherwise reduced as described above.
  Result<Decimal> checked_mul(const Decimal& other) const;
  // The quotient. When it terminates within 28 fraction digits and fits, it is
  // exact, at the smallest scale not below max(0, a.scale() - b.scale()) that
  // holds it (10.00 / 2 = 5.00; 1 / 4 = 0.25). Otherwise it is rounded half
  // away from zero at the largest scale (at most 28) that fits 96 bits
  // (59500 / 12 = 4958.3333333333333333333333333, 25 fraction digits). A zero
  // divisor fails with "amount_out_of_range" like any quotient that does not
  // fit.
  Result<Decimal> checked_div(const Decimal& other) const;

  // Rounded to at most `places` fraction digits, halves away from zero (2.5 →
  // 3, -2.5 → -3, 2.4999 → 2 for places 0). A decimal with fewer fraction
  // digits is returned unchanged. Cannot fail.
  Decimal round_dp(unsigned places) const;
  // The same value at exactly `scale` fraction digits: trailing zeros added, or
  // rounded half away from zero when `scale` is smaller. Fails with
  // "amount_out_of_range" when `scale` exceeds 28 or the coefficient would not
  // fit.
  Result<Decimal> rescale(unsigned scale) const;

  // The value as a signed 64-bit integer when it is a whole number in range
  // (2.00 → 2); none for 2.5 or for values beyond the range.
  std::optional<std::int64_t> to_i64() const;

  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  unsigned __int128 coefficient_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

std::ostream& operator<<(std::ostream& out, const Decimal& value);

// The expectation named when JSON in place of a decimal does not read.
inline constexpr std::string_view kDecimalExpectation =
    "a Decimal type representing a fixed-point number";

// JSON form: a string of the plain text (`to_string`), except that a zero is
// never written with a minus sign ("-0.00" is written "0.00").
void to_json(nlohmann::json& json, const Decimal& value);
void to_json(nlohmann::ordered_json& json, const Decimal& value);
void write_json(json::Writer& out, const Decimal& value);

// Reads a decimal from a JSON string only (`Decimal::parse`). Errors are the
// reading texts: "invalid value: string \"1,5\", expected a Decimal type
// representing a fixed-point number" for a string that does not parse, and
// "invalid type: <value>, expected a Decimal type representing a fixed-point
// number" for a number ("floating point `1.5`", "integer `2`") or any other
// JSON type.
std::expected<Decimal, std::string> read_decimal(const nlohmann::json& json);
std::expected<Decimal, std::string> read_decimal(const nlohmann::ordered_json& json);

// nlohmann hooks for `json.get<Decimal>()`: throw only nlohmann's type_error
// (id 302), whose text after the "[json.exception.type_error.302] " prefix is
// the read_decimal error. Callers catch it.
void from_json(const nlohmann::json& json, Decimal& value);
void from_json(const nlohmann::ordered_json& json, Decimal& value);

}  // namespace brenvolta_core
