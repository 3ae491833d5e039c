/*
 * Pins down how a stored invoice snapshot turns into a printable document model and then into a
 * PDF. One fixture supplies a complete invoice; the tests pass it on as it is, or blank or change
 * fields first, and hand it to build::issued_document, which returns the model together with the
 * files it needs. The first three tests compare the model's title, info rows and sections by
 * position, so they depend on the section order. The last one renders the model with a logo and
 * reads the text back from the PDF.
 */
#include <gtest/gtest.h>

#include <brenvolta_documents/build.hpp>
#include <string>
#include <vector>

#include "pdf_fixtures.hpp"

namespace brenvolta_documents::testing {
namespace {

using brenvolta_core::CalendarDate;
using brenvolta_core::Decimal;
using brenvolta_core::Money;
using brenvolta_core::invoice::CorrectedDocument;
using brenvolta_core::invoice::DocumentKind;
using brenvolta_core::invoice::DocumentSnapshot;
using brenvolta_core::invoice::VehicleSnapshot;
using brenvolta_core::invoice::calculation::CalculatedLine;
using brenvolta_core::invoice::calculation::TaxGroup;
using Lines = std::vector<std::string>;

// Dereferences the result of from_ymd without checking it, so only pass days that exist in March
// 2026.
CalendarDate day(int d) {
  return *CalendarDate::from_ymd(2026, 3, static_cast<unsigned>(d));
}

// Same rule as day(): the text has to parse, because the result is dereferenced unchecked.
Decimal dec(const char* text) {
  return *Decimal::parse(text);
}

// The net is simply the price passed in; quantity and discount are stored for display but never
// multiplied in. Two units at 45000 cents with 10 % off therefore still carry a net of 45000.
// Change a price and the sums in invoice_snapshot() have to follow.
CalculatedLine line(std::uint32_t position, std::string description, const char* quantity,
                    std::optional<std::string> unit, std::int64_t price,
                    const char* discount = "0") {
  CalculatedLine l;
  l.position = position;
  l.description = std::move(description);
  l.quantity = dec(quantity);
  l.unit = std::move(unit);
  l.unit_price = Money::from_cents(price);
  l.discount_percent = dec(discount);
  l.tax_code = "S19";
  l.tax_rate_percent = dec("19.00");
  l.net = Money::from_cents(price);
  return l;
}

// A German workshop invoice as issuing would freeze it.
DocumentSnapshot invoice_snapshot() {
  DocumentSnapshot s;
  s.kind = DocumentKind::Invoice;
  s.document_number = "RE-2026-0042";
  s.issue_date = day(5);
  s.service_date = day(3);
  s.due_date = day(19);
  s.issuer.name = "Dellenwerk Nord GmbH";
  s.issuer.street = "Industriestraße 12";
  s.issuer.postal_code = "22525";
  s.issuer.city = "Hamburg";
  s.issuer.country_code = "DE";
  s.issuer.phone = "040 1234567";
  s.issuer.email = "info@dellenwerk-nord.de";
  s.issuer.tax_number = "27/123/45678";
  s.issuer.vat_id = "DE123456789";
  s.issuer.bank = brenvolta_core::invoice::config::BankAccount{
      "Dellenwerk Nord GmbH", "DE89 3704 0044 0532 0130 00", "COBADEFFXXX", "Commerzbank"};
  s.recipient.name = "Erika Müller";
  s.recipient.company_name = "Autohaus Müller KG";
  s.recipient.street = "Lindenallee 7";
  s.recipient.postal_code = "20259";
  s.recipient.city = "Hamburg";
  s.recipient.country_code = "DE";
  s.job_number = "A-2026-0107";
  s.vehicle = VehicleSnapshot{"Volkswagen", "Golf", "HH-DW 1234", "WVWZZZ1KZAW000001"};
  // The three nets, 12750 + 45000 + 30000 cents, add up to the 87750 used below as the taxable
  // amount and the net total. The second line has no unit and is the only one with a discount,
  // which gives the table test both variants.
  s.lines = {line(1, "Ausbeulen ohne Lackieren, Motorhaube", "1.50", "h", 12750),
             line(2, "Ausbeulen ohne Lackieren, Dach", "2", std::nullopt, 45000, "10.00"),
             line(3, "Hagelschaden Tür vorne links", "1", "Stk", 30000)};
  // 19 % of 87750 cents is 16672.5, entered here as 16673; with the net this makes the gross of
  // 104423. These figures are typed in, not calculated, so they must be kept in step by hand.
  s.tax_groups = {TaxGroup{
      "S19", "19 % USt", {}, dec("19.00"), Money::from_cents(87750), Money::from_cents(16673)}};
  s.totals = {Money::from_cents(87750), Money::from_cents(16673), Money::from_cents(104423)};
  s.tax_notes = {"Leistungsdatum entspricht dem Tag der Reparatur."};
  s.customer_notes = "Fahrzeug wurde gereinigt übergeben.";
  s.closing_text = "Vielen Dank für Ihren Auftrag.";
  return s;
}

// A missing index or a section of another type throws, through at() and std::get, so a changed
// section order fails the test instead of reading the wrong data. The reference points into the
// model, which must outlive it.
template <typename T>
const T& section(const model::DocumentModel& m, std::size_t index) {
  return std::get<T>(m.sections.at(index));
}

TEST(IssuedDocumentBuilder, InvoiceCarriesTheSnapshotsTexts) {
  const auto built = build::issued_document(invoice_snapshot(), std::nullopt);
  const auto& m = built.model;
  EXPECT_EQ(m.title, "Rechnung RE-2026-0042");
  EXPECT_EQ(m.sender_line, "Dellenwerk Nord GmbH · Industriestraße 12 · 22525 Hamburg");
  // The company comes before the contact person, and postal code and city share a line. Country
  // code DE adds no line of its own; the next test shows a code that does.
  EXPECT_EQ(m.recipient,
            (Lines{"Autohaus Müller KG", "Erika Müller", "Lindenallee 7", "20259 Hamburg"}));
  // Has to be an ASSERT: the lines below index without a bounds check, so the test must stop here
  // if a row is missing.
  ASSERT_EQ(m.info.size(), 4u);
  EXPECT_EQ(m.info[0], (model::Fact{"Rechnungsnr.", "RE-2026-0042"}));
  EXPECT_EQ(m.info[1], (model::Fact{"Datum", "05.03.2026"}));
  EXPECT_EQ(m.info[2], (model::Fact{"Leistungsdatum", "03.03.2026"}));
  EXPECT_EQ(m.info[3], (model::Fact{"Auftrag", "A-2026-0107"}));
  EXPECT_FALSE(m.intro);
  EXPECT_TRUE(built.files.empty());

  // The full snapshot yields, in this order: vehicle facts, position table, totals, tax note, due
  // date, customer notes and closing text. Later indexes rely on it.
  ASSERT_EQ(m.sections.size(), 7u);
  EXPECT_EQ(section<model::FactsSection>(m, 0).rows,
            (std::vector<model::Fact>{{"Fahrzeug", "Volkswagen Golf"},
                                      {"Kennzeichen", "HH-DW 1234"},
                                      {"FIN", "WVWZZZ1KZAW000001"}}));
  const auto& table = section<model::TableSection>(m, 1);
  EXPECT_EQ(table.columns, build::position_columns(true));
  // Trailing zeros are dropped, so 1.50 becomes "1,5" and 19.00 becomes "19 %", and the unit
  // follows the quantity. A discount of zero leaves the description untouched.
  EXPECT_EQ(table.rows[0], (Lines{"1", "Ausbeulen ohne Lackieren, Motorhaube", "1,5 h", "127,50 €",
                                  "19 %", "127,50 €"}));
  // A discount goes on a second line inside the description cell, separated by a newline, and not
  // into a column or row of its own.
  EXPECT_EQ(table.rows[1][1], "Ausbeulen ohne Lackieren, Dach\nabzgl. 10 % Rabatt");
  EXPECT_EQ(table.rows[1][2], "2");
  const auto& totals = section<model::TotalsSection>(m, 2).rows;
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0], (model::TotalRow{"Summe netto", "877,50 €", false}));
  EXPECT_EQ(totals[1], (model::TotalRow{"19 % USt auf 877,50 €", "166,73 €", false}));
  EXPECT_EQ(totals[2], (model::TotalRow{"Gesamtbetrag", "1.044,23 €", true}));
  EXPECT_EQ(
      section<model::TextSection>(m, 3),
      (model::TextSection{std::nullopt, "Leistungsdatum entspricht dem Tag der Reparatur.", true}));
  EXPECT_EQ(section<model::TextSection>(m, 4).body, "Fällig am 19.03.2026.");
  EXPECT_FALSE(section<model::TextSection>(m, 4).small);
  EXPECT_EQ(section<model::TextSection>(m, 5).body, "Fahrzeug wurde gereinigt übergeben.");
  EXPECT_EQ(section<model::TextSection>(m, 6).body, "Vielen Dank für Ihren Auftrag.");
}

TEST(IssuedDocumentBuilder, LeavesOutWhatTheSnapshotDoesNotHold) {
  auto s = invoice_snapshot();
  s.job_number.reset();
  s.vehicle.reset();
  s.due_date.reset();
  s.tax_notes.clear();
  s.customer_notes.reset();
  s.closing_text.reset();
  // A company name equal to the person's name must be printed once, so the address below starts
  // with a single "Erika Müller".
  s.recipient.company_name = s.recipient.name;
  s.recipient.country_code = "AT";
  auto m = build::issued_document(s, std::nullopt).model;
  ASSERT_EQ(m.info.size(), 3u);
  EXPECT_EQ(m.info[2].label, "Leistungsdatum");
  // Only the position table and the totals remain; absent parts leave no empty section behind, and
  // the indexes of the others move up.
  ASSERT_EQ(m.sections.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<model::TableSection>(m.sections[0]));
  EXPECT_EQ(m.recipient, (Lines{"Erika Müller", "Lindenallee 7", "20259 Hamburg", "AT"}));

  // With only the make known, the vehicle section comes back with one row, and "Audi" has no blank
  // after it for the missing model.
  s.vehicle = VehicleSnapshot{"Audi", std::nullopt, std::nullopt, std::nullopt};
  s.recipient.vat_id = "ATU12345678";
  // The country code is compared as written: lower-case "de" is not treated like "DE" and shows up
  // as the last address line.
  s.recipient.country_code = "de";
  m = build::issued_document(s, std::nullopt).model;
  EXPECT_EQ(section<model::FactsSection>(m, 0).rows,
            (std::vector<model::Fact>{{"Fahrzeug", "Audi"}}));
  EXPECT_EQ(m.info.back(), (model::Fact{"USt-IdNr. Kunde", "ATU12345678"}));
  EXPECT_EQ(m.recipient.back(), "de");
}

TEST(IssuedDocumentBuilder, CancellationNamesTheInvoiceItReverses) {
  auto s = invoice_snapshot();
  s.kind = DocumentKind::Cancellation;
  s.document_number = "ST-2026-0003";
  s.due_date.reset();
  // The intro takes number and date from here. The id is new on each run, so no expected text may
  // depend on it.
  s.corrects =
      CorrectedDocument{brenvolta_core::IssuedDocumentId::new_id(), "RE-2026-0042", day(5)};
  // Only the totals are negated; lines and tax groups keep the amounts of the invoice, and the
  // check below reads just the last totals row.
  s.totals = {Money::from_cents(-87750), Money::from_cents(-16673), Money::from_cents(-104423)};
  auto m = build::issued_document(s, std::nullopt).model;
  EXPECT_EQ(m.title, "Stornorechnung ST-2026-0003");
  EXPECT_EQ(m.info[0], (model::Fact{"Belegnr.", "ST-2026-0003"}));
  EXPECT_EQ(m.intro, "Stornierung der Rechnung RE-2026-0042 vom 05.03.2026.");
  // The sign is the typographic minus U+2212, not the ASCII hyphen, so typing "-" here would fail.
  EXPECT_EQ(section<model::TotalsSection>(m, 2).rows.back().value, "−1.044,23 €");
  // Without a reason the intro ends after the date; with one, "Grund:" and the reason are appended
  // to the same sentence line.
  s.cancellation_reason = "Doppelt berechnet";
  m = build::issued_document(s, std::nullopt).model;
  EXPECT_EQ(m.intro,
            "Stornierung der Rechnung RE-2026-0042 vom 05.03.2026. Grund: Doppelt "
            "berechnet");
}

// The rendered invoice, read back as text.
TEST(IssuedDocumentBuilder, RendersARealInvoice) {
  const auto png_logo = png_image(120, 40, false);
  const auto built = build::issued_document(invoice_snapshot(),
                                            build::Logo{png_logo, brenvolta_core::MediaType::Png});
  ASSERT_EQ(built.files.size(), 1u);
  EXPECT_EQ(built.files[0].path, "/img/logo.png");
  const Bytes pdf = render_ok(built.model, built.files);
  // Renders a second time and compares byte for byte, which would catch a creation time or random
  // id finding its way into the PDF.
  EXPECT_EQ(render_ok(built.model, built.files), pdf) << "the same snapshot gives the same bytes";
  const auto check = qpdf_check(pdf);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(page_count(pdf), 1);
  const std::string text = pdf_text(pdf);
  // Follows the page from top to bottom, from title to page footer, so a section that moves is
  // noticed as well as one that is lost.
  expect_in_order(
      text, {"Rechnung RE-2026-0042", "Ausbeulen ohne Lackieren, Motorhaube", "abzgl. 10 % Rabatt",
             "Summe netto", "19 % USt auf 877,50 €", "Gesamtbetrag", "1.044,23 €",
             "Fällig am 19.03.2026.", "Vielen Dank für Ihren Auftrag.", "Seite 1 von 1"});
  const std::string info = pdf_info(pdf);
  // The run of blanks after "Title:" is part of the text searched for and has to match the padding
  // in the tool's output.
  EXPECT_NE(info.find("Title:           Rechnung RE-2026-0042"), std::string::npos) << info;
}

}  // namespace
}  // namespace brenvolta_documents::testing
