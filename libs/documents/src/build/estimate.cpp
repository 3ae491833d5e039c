/*
 * Turns a saved calculation into a cost estimate. Its data becomes invoice lines under one tax
 * code, the invoice calculation prices them with the given config, and the priced result fills the
 * positions, totals and tax notes. The steps that can return an error run before the case frame is
 * built, so a failure hands back the error and no half-filled document.
 */
#include <fmt/format.h>

#include <brenvolta_core/pdr/calculation_lines.hpp>
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>

#include "case_documents.hpp"

namespace brenvolta_documents::build {

using brenvolta_core::Error;
using brenvolta_core::Result;
using brenvolta_core::invoice::config::InvoicingConfig;
using brenvolta_core::pdr::JobCalculation;

namespace {

// One row per line: position, description, quantity with unit, unit price
// and the net after the discount (the discount and the tax rate are not shown).
model::TableSection positions(const brenvolta_core::invoice::Calculation& calculation) {
  model::TableSection table;
  table.title = "Positionen";
  // Without the tax rate there are five columns, matching the five cells per row below; switching
  // it on needs a sixth cell before the net.
  table.columns = position_columns(false);
  for (const auto& line : calculation.lines) {
    table.rows.push_back({std::to_string(line.position), line.description,
                          detail::quantity(line.quantity, line.unit),
                          format::money(line.unit_price), format::money(line.net)});
  }
  return table;
}

}  // namespace

Result<Built> estimate(const CaseContext& context, const JobCalculation& calculation,
                       const InvoicingConfig& config, const std::string& tax_code,
                       const std::optional<std::string>& note) {
  auto lines = brenvolta_core::pdr::calculation_lines(calculation.data, tax_code);
  if (!lines) return std::unexpected(lines.error());
  // A calculation without lines is refused instead of being printed as an estimate of zero. The
  // error check above must come first, as the list exists only on success.
  if (lines->empty()) return std::unexpected(Error::rule("calculation_empty"));
  auto priced = brenvolta_core::invoice::calculation::calculate(*lines, config);
  if (!priced) return std::unexpected(priced.error());

  Built out;
  detail::case_frame(out, context, "Kostenvoranschlag");
  auto& m = out.model;
  m.info.push_back({"Kalkulationsstand", fmt::format("Version {}", calculation.meta.version)});
  m.sections.push_back(detail::facts_section("Fahrzeug und Schaden",
                                             case_facts(context.job, context.vehicle, true)));
  if (const auto& description = context.job.data.damage_description) {
    m.sections.push_back(model::TextSection{"Schadenbeschreibung", *description, false});
  }
  m.sections.push_back(positions(*priced));
  m.sections.emplace_back(std::in_place_type<model::TotalsSection>,
                          detail::totals(priced->totals, priced->tax_groups));
  // Tax notes are set small, while the caller's own note below keeps the normal size.
  for (auto& tax_note :
       brenvolta_core::invoice::calculation::collect_tax_notes(priced->tax_groups, config)) {
    m.sections.push_back(model::TextSection{std::nullopt, std::move(tax_note), true});
  }
  if (note) m.sections.push_back(model::TextSection{std::nullopt, *note, false});
  return out;
}

}  // namespace brenvolta_documents::build
