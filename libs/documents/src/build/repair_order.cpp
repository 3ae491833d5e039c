/*
 * Builds the repair order for signing: vehicle and damage, the work to do, dates and costs, terms,
 * signatures. The schedule rows are collected before the frame because the cost row can fail, and
 * an error then returns before the document is started. Optional values without content leave out
 * their row or section.
 */
#include <fmt/format.h>

#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>

#include "case_documents.hpp"

namespace brenvolta_documents::build {

using brenvolta_core::Result;
using brenvolta_core::pdr::JobCalculation;

Result<Built> repair_order(const CaseContext& context,
                           const std::optional<JobCalculation>& calculation,
                           const std::optional<std::string>& terms) {
  const auto& c = context.job.data.case_details;
  std::vector<model::Fact> schedule;
  if (c.repair_start) schedule.push_back({"Reparaturbeginn", format::date(*c.repair_start)});
  if (c.repair_end) {
    schedule.push_back({"Voraussichtliche Fertigstellung", format::date(*c.repair_end)});
  }
  if (c.repair_location) schedule.push_back({"Reparaturort", *c.repair_location});
  if (calculation) {
    // The net cost is calculated anew from the calculation's data, and the version printed beside
    // it tells which state it belongs to.
    auto totals = brenvolta_core::pdr::calculate(calculation->data);
    if (!totals) return std::unexpected(totals.error());
    schedule.push_back({"Kalkulierte Kosten netto",
                        fmt::format("{} (Kalkulation Version {})", format::money(totals->net_total),
                                    calculation->meta.version)});
  }

  Built out;
  detail::case_frame(out, context, "Reparaturauftrag");
  auto& m = out.model;
  m.sections.push_back(detail::facts_section("Fahrzeug und Schaden",
                                             case_facts(context.job, context.vehicle, true)));
  if (const auto& description = context.job.data.damage_description) {
    m.sections.push_back(
        model::TextSection{"Auszuführende Arbeiten / Schaden", *description, false});
  }
  // With no date, place or calculation the section is dropped, so no heading stands over an empty
  // list.
  if (!schedule.empty()) {
    m.sections.push_back(detail::facts_section("Termine und Kosten", std::move(schedule)));
  }
  // The terms are set small, unlike the description of the work.
  if (terms) m.sections.push_back(model::TextSection{"Auftragsbedingungen", *terms, true});
  m.sections.push_back(model::SignaturesSection{{"Ort, Datum", "Unterschrift Auftraggeber"}});
  return out;
}

}  // namespace brenvolta_documents::build
