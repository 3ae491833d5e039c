/*
 * Builds a fixed invoice model in memory, so that tests and benchmarks work on the same content
 * and vary only its length. The letterhead is made first and placed in the model, then the
 * sections are appended in order: facts, table, totals, closing texts. Only the table depends on
 * the row count; amounts and dates are ready-formatted text, and nothing is calculated or read
 * from outside.
 */
#pragma once

// A sample workshop invoice shared by the renderer tests and benchmarks.

#include <brenvolta_documents/model.hpp>
#include <cstddef>
#include <string>

namespace kestrulan_testing {

using brenvolta_documents::model::Align;
using brenvolta_documents::model::DocumentModel;
using brenvolta_documents::model::FactsSection;
using brenvolta_documents::model::Letterhead;
using brenvolta_documents::model::TableSection;
using brenvolta_documents::model::TextSection;
using brenvolta_documents::model::TotalsSection;

// A letterhead as an issuer profile with contact, tax and bank data gives it.
inline Letterhead workshop_letterhead() {
  Letterhead head;
  head.name = "Dellenwerk Nord GmbH";
  head.address_lines = {"Industriestraße 12", "22525 Hamburg"};
  // The groups differ in length on purpose of coverage: 3, 3, 2 and 4 lines.
  head.footer = {
      {"Dellenwerk Nord GmbH", "Industriestraße 12", "22525 Hamburg"},
      {"Tel. 040 1234567", "info@dellenwerk-nord.de", "www.dellenwerk-nord.de"},
      {"Steuernummer 27/123/45678", "USt-IdNr. DE123456789"},
      {"Dellenwerk Nord GmbH", "IBAN DE89 3704 0044 0532 0130 00", "BIC COBADEFFXXX",
       "Commerzbank"},
  };
  return head;
}

// An invoice with `rows` positions, with recipient, info, vehicle facts,
// totals and closing texts.
inline DocumentModel invoice(std::size_t rows) {
  DocumentModel m;
  m.title = "Rechnung RE-2026-0042";
  m.letterhead = workshop_letterhead();
  // Repeats the letterhead's name and address as its own text, so a change there must be made here
  // too.
  m.sender_line = "Dellenwerk Nord GmbH · Industriestraße 12 · 22525 Hamburg";
  m.recipient = {"Autohaus Müller KG", "Erika Müller", "Lindenallee 7", "20259 Hamburg"};
  m.info = {{"Rechnungsnr.", "RE-2026-0042"},
            {"Datum", "05.03.2026"},
            {"Leistungsdatum", "03.03.2026"},
            {"Auftrag", "A-2026-0107"}};
  m.sections.push_back(FactsSection{std::nullopt,
                                    {{"Fahrzeug", "Volkswagen Golf"},
                                     {"Kennzeichen", "HH-DW 1234"},
                                     {"FIN", "WVWZZZ1KZAW000001"}}});
  TableSection table;
  table.columns = {{"Pos.", Align::left, 1},   {"Beschreibung", Align::left, 8},
                   {"Menge", Align::right, 3}, {"Einzelpreis", Align::right, 3},
                   {"USt", Align::right, 2},   {"Netto", Align::right, 3}};
  // With `rows` 0 the table keeps its columns but has no rows.
  for (std::size_t i = 0; i < rows; ++i) {
    std::string description = "Ausbeulen ohne Lackieren, Delle " + std::to_string(i + 1);
    // Positions 2, 6, 10 and so on get a second line within the same cell.
    if (i % 4 == 1) description += "\nabzgl. 10 % Rabatt";
    table.rows.push_back({std::to_string(i + 1), description, i % 3 == 0 ? "1,5 h" : "2", "85,00 €",
                          "19 %", "127,50 €"});
  }
  // Appended once its rows are filled, since push_back copies `table` and later changes would not
  // reach the model.
  m.sections.push_back(table);
  // These sums do not follow `rows`: they match the net column only for 12 rows (12 × 127,50 =
  // 1.530,00).
  m.sections.push_back(TotalsSection{{{"Summe netto", "1.530,00 €", false},
                                      {"19 % USt auf 1.530,00 €", "290,70 €", false},
                                      {"Gesamtbetrag", "1.820,70 €", true}}});
  m.sections.push_back(TextSection{std::nullopt, "Fällig am 19.03.2026.", false});
  m.sections.push_back(
      TextSection{std::nullopt,
                  "Vielen Dank für Ihren Auftrag. Bitte überweisen Sie den Betrag unter Angabe der "
                  "Rechnungsnummer auf das unten genannte Konto.",
                  false});
  return m;
}

}  // namespace kestrulan_testing
