// Rounding an exact decimal count of cents to Money.
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/money.hpp>

namespace brenvolta_core::money {

Result<Money> Money::round_cents(const Decimal& cents) {
  auto whole = cents.round_dp(0).to_i64();
  if (!whole) return fail(Error::rule(kAmountOutOfRange));
  return Money(*whole);
}

}  // namespace brenvolta_core::money
