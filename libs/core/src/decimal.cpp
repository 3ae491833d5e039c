#include <algorithm>
#include <array>
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <limits>
#include <ostream>

#include "value_json.hpp"

namespace brenvolta_core {
namespace {

using u128 = unsigned __int128;

constexpr u128 kMaxCoefficient = (u128{1} << 96) - 1;
constexpr int kScaleLimit = static_cast<int>(Decimal::kMaxScale);

constexpr std::array<u128, 39> make_powers_of_ten() {
  std::array<u128, 39> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}
constexpr std::array<u128, 39> kPow10 = make_powers_of_ten();

Error out_of_range() {
  return Error::rule("amount_out_of_range");
}

// An unsigned integer of up to 256 bits, for the exact intermediate values of
// products and aligned sums before they are reduced to 96 bits.
struct Wide {
  std::array<std::uint32_t, 8> limbs{};  // least significant first

  static Wide from(u128 v) {
    Wide w;
    for (std::size_t i = 0; i < 4; ++i) {
      w.limbs[i] = static_cast<std::uint32_t>(v);
      v >>= 32;
    }
    return w;
  }

  // a × b; both below 2^128, so the product fits 256 bits.
  static Wide product(u128 a, u128 b) {
    Wide x = from(a);
    Wide y = from(b);
    Wide r;
    for (std::size_t i = 0; i < 4; ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < 4; ++j) {
        std::uint64_t cur = std::uint64_t{x.limbs[i]} * y.limbs[j] + r.limbs[i + j] + carry;
        r.limbs[i + j] = static_cast<std::uint32_t>(cur);
        carry = cur >> 32;
      }
      for (std::size_t k = i + 4; carry != 0 && k < r.limbs.size(); ++k) {
        std::uint64_t cur = std::uint64_t{r.limbs[k]} + carry;
        r.limbs[k] = static_cast<std::uint32_t>(cur);
        carry = cur >> 32;
      }
    }
    return r;
  }

  // this × 10 + digit; callers stay far below 2^256.
  Wide times_ten_plus(std::uint32_t digit) const {
    Wide r;
    std::uint64_t carry = digit;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
      std::uint64_t cur = std::uint64_t{limbs[i]} * 10 + carry;
      r.limbs[i] = static_cast<std::uint32_t>(cur);
      carry = cur >> 32;
    }
    return r;
  }

  // this + other; callers stay far below 2^256.
  Wide plus(const Wide& other) const {
    Wide r;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
      std::uint64_t cur = std::uint64_t{limbs[i]} + other.limbs[i] + carry;
      r.limbs[i] = static_cast<std::uint32_t>(cur);
      carry = cur >> 32;
    }
    return r;
  }

  // this - other, for this >= other.
  Wide minus(const Wide& other) const {
    Wide r;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
      std::int64_t cur = std::int64_t{limbs[i]} - other.limbs[i] - borrow;
      borrow = cur < 0 ? 1 : 0;
      r.limbs[i] = static_cast<std::uint32_t>(cur + (borrow << 32));
    }
    return r;
  }

  std::strong_ordering compare(const Wide& other) const {
    for (std::size_t i = limbs.size(); i-- > 0;) {
      if (limbs[i] != other.limbs[i]) return limbs[i] <=> other.limbs[i];
    }
    return std::strong_ordering::equal;
  }

  // Divides in place by a non-zero 32-bit divisor and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t rem = 0;
    for (std::size_t i = limbs.size(); i-- > 0;) {
      std::uint64_t cur = (rem << 32) | limbs[i];
      limbs[i] = static_cast<std::uint32_t>(cur / divisor);
      rem = cur % divisor;
    }
    return static_cast<std::uint32_t>(rem);
  }

  // Divides in place by 10^n, discarding the remainder.
  void divide_pow10(int n) {
    for (; n >= 9; n -= 9) divide(1'000'000'000u);
    if (n > 0) divide(static_cast<std::uint32_t>(kPow10[static_cast<std::size_t>(n)]));
  }

  bool fits_u128() const {
    return std::all_of(limbs.begin() + 4, limbs.end(), [](std::uint32_t l) { return l == 0; });
  }

  u128 to_u128() const {
    u128 v = 0;
    for (std::size_t i = 4; i-- > 0;) v = (v << 32) | limbs[i];
    return v;
  }

  int bit_length() const {
    for (std::size_t i = limbs.size(); i-- > 0;) {
      if (limbs[i] != 0) return static_cast<int>(i * 32) + 32 - __builtin_clz(limbs[i]);
    }
    return 0;
  }
};

struct Reduced {
  u128 coefficient;
  int scale;
};

// Finishes a reduction: `d` is floor(q / 10^(k-1)) for the value q at scale
// `scale`, with k >= 1. Tries the scales scale-k, scale-k-1, ... down to 0 and
// returns the first at which q, rounded half away from zero, fits 96 bits.
// Rounding looks only at the first dropped digit: digits below it can only
// push a value that is at least half further up, never a value below half to
// half, so the result is the exact value correctly rounded even when q itself
// was truncated from a longer value.
std::optional<Reduced> finish_reduction(u128 d, int k, int scale) {
  for (; k <= scale; ++k) {
    u128 candidate = d / 10 + (d % 10 >= 5 ? 1 : 0);
    if (candidate <= kMaxCoefficient) return Reduced{candidate, scale - k};
    d /= 10;
  }
  return std::nullopt;
}

// The value q / 10^scale (scale may exceed 28) at the largest scale that is at
// most 28, drops at least `min_drop` digits, and fits 96 bits; rounded half
// away from zero. None when it does not fit even at scale 0.
std::optional<Reduced> reduce(u128 q, int scale, int min_drop = 0) {
  int k = std::max(min_drop, scale - kScaleLimit);
  if (k == 0) {
    if (q <= kMaxCoefficient) return Reduced{q, scale};
    k = 1;
  }
  if (k > scale) return std::nullopt;
  u128 d =
      k - 1 < static_cast<int>(kPow10.size()) ? q / kPow10[static_cast<std::size_t>(k - 1)] : 0;
  return finish_reduction(d, k, scale);
}

std::optional<Reduced> reduce(const Wide& q, int scale) {
  if (q.fits_u128()) return reduce(q.to_u128(), scale);
  // Every k below (bits - 97) × log10(2) leaves more than 96 bits.
  int k = std::max({1, scale - kScaleLimit, (q.bit_length() - 97) * 30102 / 100000});
  if (k > scale) return std::nullopt;
  Wide d = q;
  d.divide_pow10(k - 1);
  while (!d.fits_u128()) {
    d.divide(10);
    if (++k > scale) return std::nullopt;
  }
  return finish_reduction(d.to_u128(), k, scale);
}

std::string u128_digits(u128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The pieces of plain notation: sign, integer digits and fraction digits.
struct PlainParts {
  bool negative = false;
  std::string_view integer;
  std::string_view fraction;
};

std::optional<PlainParts> split_plain(std::string_view text) {
  PlainParts parts;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    parts.negative = text[i] == '-';
    ++i;
  }
  std::size_t start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  parts.integer = text.substr(start, i - start);
  if (i < text.size() && text[i] == '.') {
    ++i;
    start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    parts.fraction = text.substr(start, i - start);
  }
  if (i != text.size() || (parts.integer.empty() && parts.fraction.empty())) return std::nullopt;
  return parts;
}

// The decimal digits × 10^(-fraction_length), where `digits` may carry
// leading zeros and `fraction_length` may be negative or exceed the digits.
std::optional<Decimal> from_digits(bool negative, std::string_view digits,
                                   std::int64_t fraction_length) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) {
    // Zero: the scale it was written with, at most 28.
    auto scale = static_cast<unsigned>(std::clamp<std::int64_t>(fraction_length, 0, kScaleLimit));
    return Decimal::from_parts(negative, 0, scale);
  }
  digits.remove_prefix(first);
  auto length = static_cast<std::int64_t>(digits.size());
  if (length - fraction_length > 29) return std::nullopt;  // integer part beyond 96 bits
  Wide value;
  int scale = 0;
  if (fraction_length < 0) {
    for (char c : digits) value = value.times_ten_plus(static_cast<std::uint32_t>(c - '0'));
    for (std::int64_t i = 0; i < -fraction_length; ++i) value = value.times_ten_plus(0);
  } else {
    // Keep at most 29 fraction digits; the ones after them cannot change
    // the value rounded to 28 places (see finish_reduction).
    std::int64_t kept_fraction = std::min<std::int64_t>(fraction_length, kScaleLimit + 1);
    std::int64_t kept = length - (fraction_length - kept_fraction);
    for (std::int64_t i = 0; i < kept; ++i) {
      value = value.times_ten_plus(
          static_cast<std::uint32_t>(digits[static_cast<std::size_t>(i)] - '0'));
    }
    scale = static_cast<int>(kept_fraction);
  }
  auto reduced = reduce(value, scale);
  if (!reduced) return std::nullopt;
  return Decimal::from_parts(negative, reduced->coefficient, static_cast<unsigned>(reduced->scale));
}

std::optional<Decimal> parse_plain(std::string_view text) {
  auto parts = split_plain(text);
  if (!parts) return std::nullopt;
  std::string digits;
  digits.reserve(parts->integer.size() + parts->fraction.size());
  digits.append(parts->integer).append(parts->fraction);
  return from_digits(parts->negative, digits, static_cast<std::int64_t>(parts->fraction.size()));
}

std::optional<Decimal> parse_exponent(std::string_view text) {
  std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  auto mantissa = split_plain(text.substr(0, e));
  std::string_view exponent_text = text.substr(e + 1);
  if (!mantissa || exponent_text.empty()) return std::nullopt;
  bool exponent_negative = false;
  if (exponent_text.front() == '+' || exponent_text.front() == '-') {
    exponent_negative = exponent_text.front() == '-';
    exponent_text.remove_prefix(1);
  }
  if (exponent_text.empty() || !std::all_of(exponent_text.begin(), exponent_text.end(), is_digit)) {
    return std::nullopt;
  }
  // Exponents this large only ever give zero or a value out of range.
  constexpr std::int64_t kExponentCap = 1'000'000;
  std::int64_t exponent = 0;
  for (char c : exponent_text) exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
  if (exponent_negative) exponent = -exponent;
  std::string digits;
  digits.append(mantissa->integer).append(mantissa->fraction);
  std::int64_t fraction_length = static_cast<std::int64_t>(mantissa->fraction.size()) - exponent;
  return from_digits(mantissa->negative, digits, fraction_length);
}

struct MagnitudeSum {
  std::optional<Reduced> magnitude;  // none when out of range
  bool second_larger = false;        // for a difference: |b| > |a|
};

// |a| + |b|, or ||a| - |b|| when `subtract`, at the larger of the two scales
// (reduced when it does not fit).
MagnitudeSum magnitude_sum(u128 a, int sa, u128 b, int sb, bool subtract) {
  int scale = std::max(sa, sb);
  if (sa == sb) {
    // Both below 2^96: the exact sum or difference fits 128 bits.
    bool second_larger = subtract && a < b;
    u128 exact = !subtract ? a + b : (second_larger ? b - a : a - b);
    return {reduce(exact, scale), second_larger};
  }
  // Aligned to the larger scale the magnitudes need up to 189 bits.
  Wide wa = Wide::product(a, kPow10[static_cast<std::size_t>(scale - sa)]);
  Wide wb = Wide::product(b, kPow10[static_cast<std::size_t>(scale - sb)]);
  if (!subtract) return {reduce(wa.plus(wb), scale), false};
  if (wa.compare(wb) >= 0) return {reduce(wa.minus(wb), scale), false};
  return {reduce(wb.minus(wa), scale), true};
}

// Compares |a| / 10^sa with |b| / 10^sb.
std::strong_ordering compare_magnitude(u128 a, int sa, u128 b, int sb) {
  if (sa == sb) return a <=> b;
  if (sa < sb) {
    u128 factor = kPow10[static_cast<std::size_t>(sb - sa)];
    // a × factor above 96 bits is larger than any coefficient b.
    if (a > kMaxCoefficient / factor) return std::strong_ordering::greater;
    return a * factor <=> b;
  }
  return 0 <=> compare_magnitude(b, sb, a, sa);
}

template <typename Json>
std::expected<Decimal, std::string> read_json(const Json& json) {
  if (!json.is_string())
    return std::unexpected(value_json::invalid_type(json, kDecimalExpectation));
  auto value = Decimal::parse(json.template get_ref<const std::string&>());
  if (!value) return std::unexpected(value_json::invalid_value(json, kDecimalExpectation));
  return *value;
}

template <typename Json>
void read_json_or_throw(const Json& json, Decimal& value) {
  auto read = read_json(json);
  if (!read) value_json::throw_read_error(read.error());
  value = *read;
}

}  // namespace

Decimal Decimal::from_i64(std::int64_t value) {
  Decimal d;
  d.negative_ = value < 0;
  // The magnitude of the smallest value has no positive 64-bit counterpart.
  d.coefficient_ = value < 0 ? u128{0} - static_cast<u128>(static_cast<__int128>(value))
                             : static_cast<u128>(value);
  return d;
}

Decimal Decimal::from_u64(std::uint64_t value) {
  Decimal d;
  d.coefficient_ = value;
  return d;
}

std::optional<Decimal> Decimal::from_parts(bool negative, unsigned __int128 coefficient,
                                           unsigned scale) {
  if (coefficient > kMaxCoefficient || scale > kScaleLimit) return std::nullopt;
  Decimal d;
  d.negative_ = negative;
  d.coefficient_ = coefficient;
  d.scale_ = static_cast<std::uint8_t>(scale);
  return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  if (auto plain = parse_plain(text)) return plain;
  return parse_exponent(text);
}

std::string Decimal::to_string() const {
  std::string digits = u128_digits(coefficient_);
  if (digits.size() <= scale_) digits.insert(0, scale_ + 1 - digits.size(), '0');
  if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
  if (negative_) digits.insert(0, 1, '-');
  return digits;
}

unsigned Decimal::normalized_scale() const {
  if (coefficient_ == 0) return 0;
  unsigned scale = scale_;
  u128 c = coefficient_;
  while (scale > 0 && c % 10 == 0) {
    c /= 10;
    --scale;
  }
  return scale;
}

Decimal Decimal::normalized() const {
  Decimal d;
  if (coefficient_ == 0) return d;
  d.negative_ = negative_;
  d.coefficient_ = coefficient_;
  d.scale_ = scale_;
  while (d.scale_ > 0 && d.coefficient_ % 10 == 0) {
    d.coefficient_ /= 10;
    --d.scale_;
  }
  return d;
}

Decimal Decimal::negated() const {
  Decimal d = *this;
  d.negative_ = coefficient_ != 0 && !negative_;
  return d;
}

Decimal Decimal::abs() const {
  Decimal d = *this;
  d.negative_ = false;
  return d;
}

Result<Decimal> Decimal::checked_add(const Decimal& other) const {
  auto sum = magnitude_sum(coefficient_, scale_, other.coefficient_, other.scale_,
                           negative_ != other.negative_);
  if (!sum.magnitude) return fail(out_of_range());
  // The sign is that of the larger magnitude; a zero result is non-negative.
  Decimal d;
  d.coefficient_ = sum.magnitude->coefficient;
  d.scale_ = static_cast<std::uint8_t>(sum.magnitude->scale);
  d.negative_ = d.coefficient_ != 0 && (sum.second_larger ? other.negative_ : negative_);
  return d;
}

Result<Decimal> Decimal::checked_sub(const Decimal& other) const {
  Decimal flipped = other;
  flipped.negative_ = !other.negative_;
  return checked_add(flipped);
}

Result<Decimal> Decimal::checked_mul(const Decimal& other) const {
  int scale = scale_ + other.scale_;
  std::optional<Reduced> r;
  if (coefficient_ >> 64 == 0 && other.coefficient_ >> 64 == 0) {
    r = reduce(coefficient_ * other.coefficient_, scale);
  } else {
    r = reduce(Wide::product(coefficient_, other.coefficient_), scale);
  }
  if (!r) return fail(out_of_range());
  Decimal d;
  d.coefficient_ = r->coefficient;
  d.scale_ = static_cast<std::uint8_t>(r->scale);
  d.negative_ = r->coefficient != 0 && negative_ != other.negative_;
  return d;
}

Result<Decimal> Decimal::checked_div(const Decimal& other) const {
  const u128 divisor = other.coefficient_;
  if (divisor == 0) return fail(out_of_range());
  // Long division, several digits at a time. q is the quotient truncated at
  // scale t, r the remainder; r < divisor < 2^96, so r × 10^9 fits 128 bits.
  u128 q = coefficient_ / divisor;
  u128 r = coefficient_ % divisor;
  int t = static_cast<int>(scale_) - static_cast<int>(other.scale_);
  auto step = [&](int digits) {
    u128 factor = kPow10[static_cast<std::size_t>(digits)];
    u128 shifted = r * factor;
    q = q * factor + shifted / divisor;
    r = shifted % divisor;
    t += digits;
  };
  while (t < 0) {
    if (q > kMaxCoefficient) return fail(out_of_range());
    step(std::min(-t, 9));
  }
  if (q > kMaxCoefficient) return fail(out_of_range());
  const int preferred = t;
  while (r != 0 && t < kScaleLimit && q <= kMaxCoefficient) step(std::min(kScaleLimit - t, 9));
  std::optional<Reduced> result;
  if (r == 0) {
    // Exact: drop the trailing zeros a step may have added, down to the
    // preferred scale.
    while (t > preferred && q % 10 == 0) {
      q /= 10;
      --t;
    }
    result = q <= kMaxCoefficient ? std::optional(Reduced{q, t}) : reduce(q, t, 1);
  } else if (q <= kMaxCoefficient) {
    // Not terminating within 28 places: round on the remainder.
    u128 rounded = q + (2 * r >= divisor ? 1 : 0);
    result = rounded <= kMaxCoefficient ? std::optional(Reduced{rounded, t}) : reduce(q, t, 1);
  } else {
    result = reduce(q, t, 1);
  }
  if (!result) return fail(out_of_range());
  Decimal d;
  d.coefficient_ = result->coefficient;
  d.scale_ = static_cast<std::uint8_t>(result->scale);
  d.negative_ = result->coefficient != 0 && negative_ != other.negative_;
  return d;
}

Decimal Decimal::round_dp(unsigned places) const {
  if (scale_ <= places) return *this;
  u128 d = coefficient_ / kPow10[scale_ - places - 1];
  Decimal out;
  out.coefficient_ = d / 10 + (d % 10 >= 5 ? 1 : 0);
  out.scale_ = static_cast<std::uint8_t>(places);
  out.negative_ = out.coefficient_ != 0 && negative_;
  return out;
}

Result<Decimal> Decimal::rescale(unsigned scale) const {
  if (scale > kScaleLimit) return fail(out_of_range());
  if (scale <= scale_) {
    Decimal d = round_dp(scale);
    return d;
  }
  u128 factor = kPow10[scale - scale_];
  if (coefficient_ > kMaxCoefficient / factor) return fail(out_of_range());
  Decimal d = *this;
  d.coefficient_ = coefficient_ * factor;
  d.scale_ = static_cast<std::uint8_t>(scale);
  return d;
}

std::optional<std::int64_t> Decimal::to_i64() const {
  u128 power = kPow10[scale_];
  if (coefficient_ % power != 0) return std::nullopt;
  u128 whole = coefficient_ / power;
  constexpr u128 kMaxPositive = static_cast<u128>(std::numeric_limits<std::int64_t>::max());
  if (is_negative()) {
    if (whole > kMaxPositive + 1) return std::nullopt;
    return static_cast<std::int64_t>(u128{0} - whole);
  }
  if (whole > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

bool operator==(const Decimal& a, const Decimal& b) {
  return (a <=> b) == 0;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  bool a_neg = a.is_negative();
  bool b_neg = b.is_negative();
  if (a.is_zero() && b.is_zero()) return std::strong_ordering::equal;
  if (a_neg != b_neg) return a_neg ? std::strong_ordering::less : std::strong_ordering::greater;
  auto magnitude = compare_magnitude(a.coefficient_, a.scale_, b.coefficient_, b.scale_);
  return a_neg ? 0 <=> magnitude : magnitude;
}

std::ostream& operator<<(std::ostream& out, const Decimal& value) {
  return out << value.to_string();
}

namespace {
// The JSON text of a decimal never shows a negative zero ("-0.00" is written
// "0.00"): numerically equal values of one scale then always hash alike.
std::string json_text(const Decimal& value) {
  return value.is_zero() ? value.abs().to_string() : value.to_string();
}
}  // namespace

void to_json(nlohmann::json& json, const Decimal& value) {
  json = json_text(value);
}
void to_json(nlohmann::ordered_json& json, const Decimal& value) {
  json = json_text(value);
}
void write_json(json::Writer& out, const Decimal& value) {
  out.string(json_text(value));
}

std::expected<Decimal, std::string> read_decimal(const nlohmann::json& json) {
  return read_json(json);
}
std::expected<Decimal, std::string> read_decimal(const nlohmann::ordered_json& json) {
  return read_json(json);
}

void from_json(const nlohmann::json& json, Decimal& value) {
  read_json_or_throw(json, value);
}
void from_json(const nlohmann::ordered_json& json, Decimal& value) {
  read_json_or_throw(json, value);
}

}  // namespace brenvolta_core
