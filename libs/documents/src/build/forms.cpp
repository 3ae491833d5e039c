/*
 * Both builders start from the shared case frame and append their sections in reading order,
 * because the serialized model keeps the order of the list. Neither has an error path, so they
 * return the document directly instead of a result.
 */
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>

#include "case_documents.hpp"

// The two forms filled in by hand: the acceptance certificate and the
// handover record. Their texts are fixed; only the frame and the vehicle
// facts come from the records.
namespace brenvolta_documents::build {

Built acceptance(const CaseContext& context) {
  Built out;
  detail::case_frame(out, context, "Abnahmebestätigung");
  // Left non-const because the repair end may be added as a last row; that has to happen before
  // the rows are moved into their section.
  auto facts = case_facts(context.job, context.vehicle, false);
  if (const auto& end = context.job.data.case_details.repair_end) {
    facts.push_back({"Reparaturende", format::date(*end)});
  }
  auto& sections = out.model.sections;
  sections.push_back(detail::facts_section("Fahrzeug", std::move(facts)));
  // The number is the count of lines for handwriting: one for a reading, four for remarks.
  sections.push_back(model::WriteInSection{"Kilometerstand bei Abholung", 1});
  sections.push_back(model::WriteInSection{"Anmerkungen / festgestellte Mängel", 4});
  sections.push_back(model::SignaturesSection{
      {"Ort, Datum", "Unterschrift Auftraggeber", "Unterschrift Werkstatt"}});
  return out;
}

Built handover(const CaseContext& context) {
  Built out;
  detail::case_frame(out, context, "Übergabeprotokoll");
  auto& sections = out.model.sections;
  sections.push_back(
      detail::facts_section("Fahrzeug", case_facts(context.job, context.vehicle, false)));
  sections.push_back(model::WriteInSection{"Datum und Uhrzeit der Übergabe", 1});
  sections.push_back(model::WriteInSection{"Kilometerstand", 1});
  // The underscores are part of the printed text and leave room for the number of keys.
  sections.push_back(
      model::ChecklistSection{"Übergeben",
                              {"Fahrzeugschlüssel (Anzahl: ____)", "Zulassungsbescheinigung Teil I",
                               "Serviceheft", "Warndreieck / Verbandkasten"}});
  sections.push_back(model::WriteInSection{"Vorschäden / Bemerkungen", 3});
  sections.push_back(
      model::SignaturesSection{{"Ort, Datum", "Unterschrift Kunde", "Unterschrift Werkstatt"}});
  return out;
}

}  // namespace brenvolta_documents::build
