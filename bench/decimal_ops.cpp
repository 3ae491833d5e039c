// Speed of the exact decimal in the shape the calculations use it: multiply,
// divide once by 100 or 12, round to cents.
#include <benchmark/benchmark.h>

#include <brenvolta_core/decimal.hpp>

namespace {

using brenvolta_core::Decimal;
using brenvolta_core::Result;

Decimal parse(const char* text) {
  return *Decimal::parse(text);
}

// The product of `a` and `b` (and `c` when given), divided by `divisor`.
Result<Decimal> scaled(const Decimal& a, const Decimal& b, const Decimal* c,
                       const Decimal& divisor) {
  Decimal n = BRV_TRY(a.checked_mul(b));
  if (c) n = BRV_TRY(n.checked_mul(*c));
  return n.checked_div(divisor);
}

// quantity × unit price × (100 − discount) ÷ 100, rounded to cents.
void BM_LineNet(benchmark::State& state) {
  const Decimal quantity = parse("1.5");
  const Decimal price = Decimal::from_i64(1999);
  const Decimal factor = Decimal::from_i64(100).checked_sub(parse("10")).value();
  const Decimal hundred = Decimal::from_i64(100);
  for (auto _ : state) {
    auto net = scaled(quantity, price, &factor, hundred);
    benchmark::DoNotOptimize(net->round_dp(0).to_i64());
  }
}
BENCHMARK(BM_LineNet);

// units × hourly rate ÷ 12: a quotient that does not terminate.
void BM_LabourTwelfths(benchmark::State& state) {
  const Decimal units = parse("7.25");
  const Decimal rate = Decimal::from_i64(8500);
  const Decimal twelve = Decimal::from_i64(12);
  for (auto _ : state) {
    auto amount = scaled(units, rate, nullptr, twelve);
    benchmark::DoNotOptimize(amount->round_dp(0).to_i64());
  }
}
BENCHMARK(BM_LabourTwelfths);

// A price near the top of the 64-bit cent range at a percentage with many
// places: the product needs more than 64 bits.
void BM_LargeAmountPercentage(benchmark::State& state) {
  const Decimal amount = Decimal::from_i64(922337203685477580);
  const Decimal percent = parse("12.3456789");
  const Decimal hundred = Decimal::from_i64(100);
  for (auto _ : state) {
    auto share = scaled(amount, percent, nullptr, hundred);
    benchmark::DoNotOptimize(share->round_dp(0).to_i64());
  }
}
BENCHMARK(BM_LargeAmountPercentage);

void BM_ParseAndPrint(benchmark::State& state) {
  for (auto _ : state) {
    auto value = Decimal::parse("12345.6789");
    benchmark::DoNotOptimize(value->to_string());
  }
}
BENCHMARK(BM_ParseAndPrint);

}  // namespace
