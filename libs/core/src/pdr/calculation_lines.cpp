/*
 * Turns a calculation into document lines with German texts. calculation_lines first runs
 * calculate and takes its rounded amounts, then emits panels, items, paint material, consumables
 * and incidentals in that order. Amounts that are computed from hours, days or percentages become
 * lump sums with their basis in the text, so the document repeats the calculated cents and does
 * not derive them again.
 */
#include <fmt/format.h>

#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_core/pdr/calculation_lines.hpp>

namespace brenvolta_core::pdr {

namespace {

constexpr const char* kLumpSum = "Pauschal";

// With a quantity of 1 the unit price is the line's amount, so nothing is left to round.
DraftLine lump_sum(std::string description, Money amount, std::string_view tax_code) {
  return DraftLine{
      std::move(description), Decimal::from_i64(1), std::string(kLumpSum), amount, Decimal(),
      std::string(tax_code)};
}

// Collects the details first so that the brackets appear only if there are any, for example "(3
// Dellen, Aluminium)". Labour units are named only for panels priced by labour.
std::string panel_description(const PanelEntry& entry, LabourUnit unit) {
  std::vector<std::string> tags;
  if (entry.dent_count) tags.push_back(fmt::format("{} Dellen", *entry.dent_count));
  if (const auto* labour = std::get_if<PanelLabour>(&entry.pricing)) {
    tags.push_back(fmt::format("{} {}", decimal_label(labour->units), unit_label(unit)));
  }
  if (entry.aluminium) tags.emplace_back("Aluminium");
  if (entry.adhesive) tags.emplace_back("Klebetechnik");
  std::string text = fmt::format("Ausbeulen ohne Lackieren: {}", entry.panel.label());
  if (!tags.empty()) text += fmt::format(" ({})", fmt::join(tags, ", "));
  return text;
}

DraftLine item_line(const EstimateItem& item, Money total, LabourUnit unit,
                    std::string_view tax_code) {
  std::string label =
      item.code ? fmt::format("{} {}", *item.code, item.description) : item.description;
  // The unit price played no part in this item's total, so the line shows the total as a lump sum
  // and moves the quantity into the text.
  if (item.rate) {
    return lump_sum(
        fmt::format("{} ({} {})", label, decimal_label(item.quantity), unit_label(unit)), total,
        tax_code);
  }
  // Without a rate the total was quantity times unit price, so passing those two on describes the
  // same amount.
  return DraftLine{std::move(label), item.quantity, std::nullopt,
                   item.unit_price,  Decimal(),     std::string(tax_code)};
}

}  // namespace

// Drops trailing zeros and uses a decimal comma: 2.50 becomes "2,5".
std::string decimal_label(const Decimal& value) {
  std::string text = value.normalized().to_string();
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

Result<std::vector<DraftLine>> calculation_lines(const CalculationData& data,
                                                 std::string_view tax_code) {
  const CalculationTotals totals = BRV_TRY(calculate(data));
  std::vector<DraftLine> lines;
  // Six is the most that can follow: paint material, consumables and four incidentals.
  lines.reserve(data.panels.size() + data.items.size() + 6);

  for (std::size_t i = 0; i < data.panels.size(); ++i) {
    lines.push_back(lump_sum(panel_description(data.panels[i], data.labour_unit),
                             totals.panel_lines[i].total, tax_code));
  }
  for (std::size_t i = 0; i < data.items.size(); ++i) {
    lines.push_back(item_line(data.items[i], totals.item_totals[i], data.labour_unit, tax_code));
  }
  if (totals.paint_material.cents() > 0) {
    // The same fallback as in calculate, so the percentage in the text is the one the amount was
    // computed with.
    const Rates rates = data.rates.value_or(Rates{});
    lines.push_back(lump_sum(fmt::format("Lackmaterial ({} % auf Lackierung)",
                                         decimal_label(rates.paint_material_percent)),
                             totals.paint_material, tax_code));
  }
  if (totals.consumables.cents() > 0) {
    lines.push_back(lump_sum(fmt::format("Klein- und Verbrauchsmaterial ({} % auf Ersatzteile)",
                                         decimal_label(data.consumables_percent)),
                             totals.consumables, tax_code));
  }

  const Incidentals& inc = data.incidentals;
  // Built from the single amounts and not from totals.extras, which also contains the items of the
  // extras section; those already have lines of their own above.
  const std::pair<std::string, Money> incidentals[] = {
      {fmt::format("Hohlraumschutz Lohn ({} Std.)", decimal_label(inc.cavity_labour_hours)),
       totals.cavity_labour},
      {"Hohlraumschutz Material", inc.cavity_material},
      {"Material für Klebetechnik", inc.adhesive_material},
      {fmt::format("Leihwagen ({} Tage)", decimal_label(inc.rental_days)), totals.rental_car},
  };
  if (inc.itemize_on_documents) {
    for (const auto& [text, amount] : incidentals) {
      if (amount.cents() > 0) lines.push_back(lump_sum(text, amount, tax_code));
    }
  } else {
    // Combined into one line, which is left out when the sum is zero.
    Money sum;
    for (const auto& [text, amount] : incidentals) sum = BRV_TRY(sum.checked_add(amount));
    if (sum.cents() > 0) lines.push_back(lump_sum("Nebenkosten", sum, tax_code));
  }
  return lines;
}

}  // namespace brenvolta_core::pdr
