/*
 * Renders an invoice or its cancellation from the snapshot of the issued document. Issuer,
 * recipient, lines, tax groups and notes are read from the snapshot and no amount is calculated
 * here, so the printed figures are the recorded ones. Only the logo comes from outside it. One
 * function serves both kinds: the kind selects the title and number label, while optional fields
 * decide which rows and sections appear.
 */
#include <fmt/format.h>

#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>

#include "case_documents.hpp"

namespace brenvolta_documents::build {

using brenvolta_core::invoice::DocumentKind;
using brenvolta_core::invoice::DocumentSnapshot;

namespace {

// The make stands alone when the model is missing; a missing registration number or VIN adds no
// row.
model::FactsSection vehicle_facts(const brenvolta_core::invoice::VehicleSnapshot& vehicle) {
  model::FactsSection facts;
  facts.rows.push_back({"Fahrzeug", vehicle.model
                                        ? fmt::format("{} {}", vehicle.make, *vehicle.model)
                                        : vehicle.make});
  if (vehicle.registration_number)
    facts.rows.push_back({"Kennzeichen", *vehicle.registration_number});
  if (vehicle.vin) facts.rows.push_back({"FIN", *vehicle.vin});
  return facts;
}

model::TableSection positions(const DocumentSnapshot& snapshot) {
  model::TableSection table;
  table.columns = position_columns(true);
  for (const auto& line : snapshot.lines) {
    // Copied because the discount may be appended and the snapshot is const.
    std::string description = line.description;
    // A discount of 12.5 adds a second line to the cell, "abzgl. 12,5 % Rabatt"; a zero discount
    // adds nothing.
    if (!line.discount_percent.is_zero()) {
      description += fmt::format("\nabzgl. {} % Rabatt", format::decimal(line.discount_percent));
    }
    // Six cells in the order of position_columns(true), with the tax rate before the net.
    table.rows.push_back(
        {std::to_string(line.position), std::move(description),
         detail::quantity(line.quantity, line.unit), format::money(line.unit_price),
         fmt::format("{} %", format::decimal(line.tax_rate_percent)), format::money(line.net)});
  }
  return table;
}

// Uses the same row layout as detail::totals, so a change to one needs the other to keep invoices
// and estimates alike.
model::TotalsSection totals(const DocumentSnapshot& snapshot) {
  model::TotalsSection section;
  section.rows.push_back({"Summe netto", format::money(snapshot.totals.net), false});
  for (const auto& group : snapshot.tax_groups) {
    section.rows.push_back({fmt::format("{} auf {}", group.label, format::money(group.net)),
                            format::money(group.tax), false});
  }
  section.rows.push_back({"Gesamtbetrag", format::money(snapshot.totals.gross), true});
  return section;
}

model::TextSection text(std::string body, bool small = false) {
  return model::TextSection{std::nullopt, std::move(body), small};
}

}  // namespace

// The payment reminder uses these lines too, so it is addressed like its invoice.
std::vector<std::string> snapshot_recipient(const DocumentSnapshot& snapshot) {
  const auto& r = snapshot.recipient;
  std::vector<std::string> lines;
  if (r.company_name) lines.push_back(*r.company_name);
  // The name is left out only when it equals the company name: equal values give one line,
  // different ones give the company first and then the name.
  if (!r.company_name || *r.company_name != r.name) lines.push_back(r.name);
  lines.push_back(r.street);
  lines.push_back(fmt::format("{} {}", r.postal_code, r.city));
  // The code is compared exactly, so "DE" adds no line and another code is printed as it stands.
  if (r.country_code != "DE") lines.push_back(r.country_code);
  return lines;
}

Built issued_document(const DocumentSnapshot& snapshot, const std::optional<Logo>& logo) {
  const bool cancellation = snapshot.kind == DocumentKind::Cancellation;
  Built out;
  auto& m = out.model;
  m.title =
      fmt::format("{} {}", cancellation ? "Stornorechnung" : "Rechnung", snapshot.document_number);
  m.letterhead = letterhead(snapshot.issuer, logo, out.files);
  m.sender_line = sender_line(snapshot.issuer);
  m.recipient = snapshot_recipient(snapshot);

  m.info.push_back({cancellation ? "Belegnr." : "Rechnungsnr.", snapshot.document_number});
  m.info.push_back({"Datum", format::date(snapshot.issue_date)});
  m.info.push_back({"Leistungsdatum", format::date(snapshot.service_date)});
  if (snapshot.job_number) m.info.push_back({"Auftrag", *snapshot.job_number});
  if (snapshot.recipient.vat_id) m.info.push_back({"USt-IdNr. Kunde", *snapshot.recipient.vat_id});

  // The intro depends on the reference to the corrected document, not on the kind. A cancellation
  // reason is printed only inside it, so without that reference the reason does not appear.
  if (snapshot.corrects) {
    std::string intro =
        fmt::format("Stornierung der Rechnung {} vom {}.", snapshot.corrects->document_number,
                    format::date(snapshot.corrects->issue_date));
    if (snapshot.cancellation_reason) {
      intro += fmt::format(" Grund: {}", *snapshot.cancellation_reason);
    }
    m.intro = std::move(intro);
  }

  if (snapshot.vehicle) m.sections.push_back(vehicle_facts(*snapshot.vehicle));
  m.sections.push_back(positions(snapshot));
  m.sections.push_back(totals(snapshot));
  for (const auto& note : snapshot.tax_notes) m.sections.push_back(text(note, true));
  if (snapshot.due_date) {
    m.sections.push_back(text(fmt::format("Fällig am {}.", format::date(*snapshot.due_date))));
  }
  if (snapshot.customer_notes) m.sections.push_back(text(*snapshot.customer_notes));
  if (snapshot.closing_text) m.sections.push_back(text(*snapshot.closing_text));
  return out;
}

}  // namespace brenvolta_documents::build
