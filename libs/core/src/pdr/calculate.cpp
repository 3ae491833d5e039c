/*
 * Turns calculation data into cent totals: calculate prices the panels, then the items, sums the
 * items by section and derives percentage amounts and the net total from those sums. Each line is
 * rounded to whole cents before it is added, so the net total is the exact sum of its rounded
 * parts. The first failing step, such as an overflow, ends the calculation with an error and no
 * partial totals.
 */
#include <brenvolta_core/pdr/calculate.hpp>
#include <nlohmann/json.hpp>

namespace brenvolta_core::pdr {

namespace {

Decimal cents(Money amount) {
  return Decimal::from_i64(amount.cents());
}

// a × b in cents, rounded once.
Result<Money> product(const Decimal& a, Money b) {
  return Money::round_cents(BRV_TRY(a.checked_mul(cents(b))));
}

// quantity × rate ÷ units per hour of `unit`, rounded once.
Result<Money> per_unit(const Decimal& quantity, Money rate, LabourUnit unit) {
  // The product stays unrounded until after the division. With 3 units at 5000 cents and a divisor
  // of 10, 15000 becomes 1500 cents.
  const Decimal exact = BRV_TRY(quantity.checked_mul(cents(rate)));
  const unsigned divisor = units_per_hour(unit);
  if (divisor == 1) return Money::round_cents(exact);
  return Money::round_cents(BRV_TRY(exact.checked_div(Decimal::from_u64(divisor))));
}

Result<PanelLine> panel_line(const PanelEntry& entry, const CalculationData& data) {
  PanelLine line{entry.panel, {}, {}, {}};
  if (const auto* price = std::get_if<PanelPrice>(&entry.pricing)) {
    line.base = price->amount;
  } else {
    line.base = BRV_TRY(
        per_unit(std::get<PanelLabour>(entry.pricing).units, data.hourly_rate, data.labour_unit));
  }
  // Both surcharges are added into one percentage of the base and do not compound: 20 and 10
  // percent on 10000 cents give 3000, not 3200.
  Decimal percent;
  if (entry.aluminium) percent = BRV_TRY(percent.checked_add(data.aluminium_surcharge_percent));
  if (entry.adhesive) percent = BRV_TRY(percent.checked_add(data.adhesive_surcharge_percent));
  if (!percent.is_zero()) line.surcharge = BRV_TRY(round_percent(line.base, percent));
  line.total = BRV_TRY(line.base.checked_add(line.surcharge));
  return line;
}

}  // namespace

// Works on the exact decimal and rounds only the final quotient: 15 percent of 1999 cents is 29985
// / 100 = 299.85, which becomes 300.
Result<Money> round_percent(Money amount, const Decimal& percent) {
  const Decimal exact = BRV_TRY(cents(amount).checked_mul(percent));
  return Money::round_cents(BRV_TRY(exact.checked_div(Decimal::from_i64(100))));
}

Result<Money> estimate_item_amount(const EstimateItem& item, const Rates& rates, LabourUnit unit) {
  // An item with a rate ignores its unit price; its quantity then counts labour units, not pieces.
  if (!item.rate) return product(item.quantity, item.unit_price);
  return per_unit(item.quantity, rates.rate(*item.rate), unit);
}

Result<CalculationTotals> calculate(const CalculationData& data) {
  CalculationTotals t;
  t.panel_lines.reserve(data.panels.size());
  for (const PanelEntry& entry : data.panels) {
    t.panel_lines.push_back(BRV_TRY(panel_line(entry, data)));
  }

  // Absent rates fall back to a default Rates for items, rental car and paint material. Cavity
  // labour below is the exception and falls back to the data's own hourly rate.
  const Rates rates = data.rates.value_or(Rates{});
  Money extras_items;
  t.item_totals.reserve(data.items.size());
  for (const EstimateItem& item : data.items) {
    const Money amount = BRV_TRY(estimate_item_amount(item, rates, data.labour_unit));
    t.item_totals.push_back(amount);
  }

  for (const PanelLine& line : t.panel_lines) {
    t.dent_removal = BRV_TRY(t.dent_removal.checked_add(line.total));
  }
  // item_totals was filled in the order of data.items, so one index serves both.
  for (std::size_t i = 0; i < data.items.size(); ++i) {
    // Every section has to set this pointer, because it is dereferenced right after the switch.
    Money* subtotal = nullptr;
    switch (data.items[i].section) {
      case ItemSection::Labour:
        subtotal = &t.labour;
        break;
      case ItemSection::Paint:
        subtotal = &t.paint;
        break;
      case ItemSection::Parts:
        subtotal = &t.parts;
        break;
      case ItemSection::Extras:
        subtotal = &extras_items;
        break;
    }
    *subtotal = BRV_TRY(subtotal->checked_add(t.item_totals[i]));
  }

  const Incidentals& inc = data.incidentals;
  // The flag governs only the labour; cavity material enters the extras either way.
  if (inc.cavity_labour_enabled) {
    const Money cavity_rate = data.rates ? data.rates->incidentals : data.hourly_rate;
    t.cavity_labour = BRV_TRY(product(inc.cavity_labour_hours, cavity_rate));
  }
  t.rental_car = BRV_TRY(product(inc.rental_days, rates.rental_car_per_day));
  t.extras = BRV_TRY(Money::sum(
      {extras_items, t.cavity_labour, inc.cavity_material, inc.adhesive_material, t.rental_car}));
  // Paint material and consumables are percentages of the paint and parts subtotals, so they can
  // only be computed once the item loop has finished.
  t.paint_material = BRV_TRY(round_percent(t.paint, rates.paint_material_percent));
  if (data.apply_consumables) {
    t.consumables = BRV_TRY(round_percent(t.parts, data.consumables_percent));
  }
  // Cavity labour and rental car are reported on their own but are already inside extras; listing
  // them here as well would count them twice.
  t.net_total = BRV_TRY(Money::sum(
      {t.dent_removal, t.labour, t.paint, t.paint_material, t.parts, t.consumables, t.extras}));
  return t;
}

namespace {

template <typename Sink>
void write_line(Sink& out, const PanelLine& line) {
  out.field("panel", line.panel);
  out.field("base", line.base);
  out.field("surcharge", line.surcharge);
  out.field("total", line.total);
}

// The one place that sets the names and order of the totals, so the tree and the writer output
// cannot drift apart.
template <typename Sink>
void write_totals(Sink& out, const CalculationTotals& totals) {
  out.field("panel_lines", totals.panel_lines);
  out.field("item_totals", totals.item_totals);
  out.field("dent_removal", totals.dent_removal);
  out.field("labour", totals.labour);
  out.field("paint", totals.paint);
  out.field("parts", totals.parts);
  out.field("consumables", totals.consumables);
  out.field("cavity_labour", totals.cavity_labour);
  out.field("paint_material", totals.paint_material);
  out.field("rental_car", totals.rental_car);
  out.field("extras", totals.extras);
  out.field("net_total", totals.net_total);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const PanelLine& line) {
  json::set_object(out, line, write_line<json::TreeMembers>);
}
void to_json(nlohmann::ordered_json& out, const CalculationTotals& totals) {
  json::set_object(out, totals, write_totals<json::TreeMembers>);
}
void write_json(json::Writer& out, const PanelLine& line) {
  json::write_object(out, line, write_line<json::Writer>);
}
void write_json(json::Writer& out, const CalculationTotals& totals) {
  json::write_object(out, totals, write_totals<json::Writer>);
}

}  // namespace brenvolta_core::pdr
