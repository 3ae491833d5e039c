/*
 * Does overflow-checked arithmetic on whole cents, writes an amount as German text and converts
 * amounts to and from JSON integers. Both JSON tree types are read through one template.
 * read_money hands its error text back to the caller, while from_json throws with that same text,
 * because the JSON library's conversion hook returns nothing.
 */
#include <brenvolta_core/money.hpp>
#include <limits>

#include "value_json.hpp"

namespace brenvolta_core::money {

namespace {

Error out_of_range() {
  return Error::rule(kAmountOutOfRange);
}

template <typename BasicJson>
std::expected<Money, std::string> read_money_impl(const BasicJson& value) {
  // Unsigned numbers must be handled first, since is_number_integer is also true for them. Without
  // this branch a value above the signed 64-bit maximum would be converted to a negative amount
  // instead of being rejected.
  if (value.is_number_unsigned()) {
    const auto n = value.template get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(value_json::invalid_value(value, "i64"));
    }
    return Money(static_cast<std::int64_t>(n));
  }
  if (value.is_number_integer()) return Money(value.template get<std::int64_t>());
  return std::unexpected(value_json::invalid_type(value, "i64"));
}

template <typename BasicJson>
void from_json_impl(const BasicJson& in, Money& amount) {
  auto read = read_money_impl(in);
  if (!read) value_json::throw_read_error(read.error());
  amount = *read;
}

}  // namespace

Result<Money> Money::checked_add(Money other) const {
  std::int64_t result = 0;
  if (__builtin_add_overflow(cents_, other.cents_, &result)) return fail(out_of_range());
  return Money(result);
}

Result<Money> Money::checked_sub(Money other) const {
  std::int64_t result = 0;
  if (__builtin_sub_overflow(cents_, other.cents_, &result)) return fail(out_of_range());
  return Money(result);
}

Result<Money> Money::checked_neg() const {
  // The minimum has no positive counterpart: negating -2^63 would need 2^63, one more than the
  // type can hold.
  if (cents_ == std::numeric_limits<std::int64_t>::min()) return fail(out_of_range());
  return Money(-cents_);
}

std::string Money::format_de() const {
  // The magnitude as unsigned, so the most negative amount has one too.
  const std::uint64_t magnitude = cents_ < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(cents_)
                                             : static_cast<std::uint64_t>(cents_);
  const std::string euros = std::to_string(magnitude / 100);
  const std::uint64_t rest = magnitude % 100;

  std::string text;
  if (cents_ < 0) text += "\u2212";
  for (std::size_t i = 0; i < euros.size(); ++i) {
    // A dot goes before a digit when the digits from it to the end are a multiple of three. For
    // 1234567 cents, euros is "12345"; at i = 2 three digits remain, which gives "12.345,67 €".
    if (i > 0 && (euros.size() - i) % 3 == 0) text.push_back('.');
    text.push_back(euros[i]);
  }
  text.push_back(',');
  text.push_back(static_cast<char>('0' + rest / 10));
  text.push_back(static_cast<char>('0' + rest % 10));
  text += " \u20ac";
  return text;
}

std::expected<Money, std::string> read_money(const nlohmann::json& value) {
  return read_money_impl(value);
}
std::expected<Money, std::string> read_money(const nlohmann::ordered_json& value) {
  return read_money_impl(value);
}

void to_json(nlohmann::json& out, Money amount) {
  out = amount.cents();
}
void to_json(nlohmann::ordered_json& out, Money amount) {
  out = amount.cents();
}
void from_json(const nlohmann::json& in, Money& amount) {
  from_json_impl(in, amount);
}
void from_json(const nlohmann::ordered_json& in, Money& amount) {
  from_json_impl(in, amount);
}

}  // namespace brenvolta_core::money
