#pragma once

#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/pdr/panel.hpp>
#include <brenvolta_core/pdr/rates.hpp>
#include <brenvolta_core/result.hpp>
#include <nlohmann/json_fwd.hpp>
#include <vector>

// The money figures of a calculation. A pure function of its data: no
// settings document, clock or storage is read.
//
// Rounding points are fixed: each product or quotient is computed exactly and
// rounded to whole cents once, halves away from zero (Money::round_cents); a
// percentage of an amount is amount × percent ÷ 100 rounded the same way.
// Every sum of amounts is checked. The one error is Error::Rule
// "amount_out_of_range", and no partial totals come with it.
namespace brenvolta_core::pdr {

// The money of one panel entry.
struct PanelLine {
  Panel panel;
  Money base;       // dent removal before surcharges
  Money surcharge;  // aluminium and adhesive surcharge
  Money total;      // base + surcharge

  friend bool operator==(const PanelLine&, const PanelLine&) = default;
};

// The totals of a calculation. `extras` holds the extras items and all
// incidentals; `cavity_labour` and `rental_car` are also given on their own
// for the line texts.
struct CalculationTotals {
  std::vector<PanelLine> panel_lines;  // one per panel entry, in entry order
  std::vector<Money> item_totals;      // one per estimate item, in item order
  Money dent_removal;
  Money labour;
  Money paint;
  Money parts;
  Money consumables;
  Money cavity_labour;
  Money paint_material;
  Money rental_car;
  Money extras;
  Money net_total;

  friend bool operator==(const CalculationTotals&, const CalculationTotals&) = default;
};

// The totals of (normalized) calculation data:
//   panel base: the price, or units × hourly_rate ÷ units per hour, rounded;
//   surcharge: round_percent(base, aluminium % + adhesive % as they apply);
//   item totals: estimate_item_amount; section subtotals in item order;
//   cavity_labour: when enabled, hours × (rates.incidentals, or hourly_rate
//     without a rate table), rounded; rental_car: days × rental_car_per_day;
//   extras: extras items + cavity labour + cavity material + adhesive
//     material + rental car;
//   paint_material: round_percent(paint, paint_material_percent);
//   consumables: round_percent(parts, consumables_percent) when applied;
//   net_total: dent_removal + labour + paint + paint_material + parts +
//     consumables + extras.
Result<CalculationTotals> calculate(const CalculationData& data);

// `percent` % of `amount` in whole cents: amount × percent ÷ 100, rounded
// halves away from zero (12345 at 12.5 % is 1543; 1001 at 50 % is 501).
Result<Money> round_percent(Money amount, const Decimal& percent);

// The amount of one estimate item: quantity × unit price for a fixed-price
// item; quantity × the selected rate of `rates` ÷ units per hour of `unit`
// for a time item; rounded to cents once.
Result<Money> estimate_item_amount(const EstimateItem& item, const Rates& rates, LabourUnit unit);

// JSON form of command answers: keys in declaration order, amounts as
// integers of cents, panels as their keys, nothing left out.
void to_json(nlohmann::ordered_json& out, const PanelLine& line);
void to_json(nlohmann::ordered_json& out, const CalculationTotals& totals);
void write_json(json::Writer& out, const PanelLine& line);
void write_json(json::Writer& out, const CalculationTotals& totals);

}  // namespace brenvolta_core::pdr
