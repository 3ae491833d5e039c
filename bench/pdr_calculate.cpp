// Speed of a calculation preview: normalize and calculate the data of a full
// job (all 19 panels, 500 estimate items, every incidental and a rate table).
#include <benchmark/benchmark.h>

#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/pdr/calculation_lines.hpp>

namespace {

using namespace brenvolta_core;
using namespace brenvolta_core::pdr;

// The parse result is dereferenced unchecked, so pass only literals that are valid decimals.
Decimal dec(const char* text) {
  return *Decimal::parse(text);
}

CalculationData full_job() {
  CalculationData d;
  d.labour_unit = LabourUnit::Aw12;
  d.hourly_rate = Money::from_cents(8500);
  d.aluminium_surcharge_percent = dec("25");
  d.adhesive_surcharge_percent = dec("12.5");
  d.consumables_percent = dec("5");
  d.apply_consumables = true;
  // The panel's number picks its case: even panels are aluminium and priced by labour, odd ones
  // have a fixed price, and multiples of 3 add adhesive. Panel 6 is thus both aluminium and
  // adhesive, panel 9 adhesive with a fixed price.
  for (Panel p : Panel::all()) {
    PanelEntry e;
    e.panel = p;
    e.aluminium = p % 2 == 0;
    e.adhesive = p % 3 == 0;
    e.dent_count = 7;
    e.note = "  Hagelschaden  ";
    if (p % 2 == 0) {
      e.pricing = PanelLabour{dec("7.25")};
    } else {
      e.pricing = PanelPrice{Money::from_cents(15000)};
    }
    d.panels.push_back(e);
  }
  const ItemSection sections[] = {ItemSection::Labour, ItemSection::Paint, ItemSection::Parts,
                                  ItemSection::Extras};
  // Read with the same index as sections, so the two arrays must stay in step; Parts has no rate.
  const std::optional<RateKind> rates[] = {RateKind::Labour, RateKind::Paint, std::nullopt,
                                           RateKind::ExtraWork};
  for (int i = 0; i < 500; ++i) {
    EstimateItem item;
    item.section = sections[i % 4];
    // Sections repeat every 4 items, rates only in the first half of every 8: item 0 is Labour
    // with the Labour rate, item 4 is Labour without one.
    item.rate = i % 8 < 4 ? rates[i % 4] : std::nullopt;
    item.code = " MH03 ";
    item.description = " Dichtung Motorhaube aus-/einbauen ";
    item.catalog_ref = "st-mh-03";
    item.quantity = dec("1.2500");
    item.unit_price = Money::from_cents(1999);
    d.items.push_back(item);
  }
  // These values go in by position; swapping two neighbouring Money amounts would still compile.
  d.incidentals = Incidentals{
      true, dec("0.5"), Money::from_cents(1200), Money::from_cents(800), dec("2.5"), false};
  d.rates =
      Rates{Money::from_cents(9000), Money::from_cents(6000), Money::from_cents(7000), dec("20"),
            Money::from_cents(5500), Money::from_cents(5000), Money::from_cents(3500)};
  return d;
}

void BM_NormalizeAndCalculate(benchmark::State& state) {
  const CalculationData data = full_job();
  for (auto _ : state) {
    // Normalizing inside the loop makes each iteration pay for both steps, starting from the same
    // untouched input.
    auto normalized = data.normalized();
    auto totals = calculate(*normalized);
    benchmark::DoNotOptimize(totals->net_total);
  }
}
BENCHMARK(BM_NormalizeAndCalculate)->Unit(benchmark::kMicrosecond);

void BM_Calculate(benchmark::State& state) {
  // Normalized once before the timed loop, so the gap to BM_NormalizeAndCalculate is roughly the
  // cost of normalizing.
  const CalculationData data = *full_job().normalized();
  for (auto _ : state) {
    auto totals = calculate(data);
    benchmark::DoNotOptimize(totals->net_total);
  }
}
BENCHMARK(BM_Calculate)->Unit(benchmark::kMicrosecond);

void BM_CalculationLines(benchmark::State& state) {
  const CalculationData data = *full_job().normalized();
  for (auto _ : state) {
    auto lines = calculation_lines(data, "U19");
    // Using the size keeps the compiler from dropping the result as unused.
    benchmark::DoNotOptimize(lines->size());
  }
}
BENCHMARK(BM_CalculationLines)->Unit(benchmark::kMicrosecond);

}  // namespace
