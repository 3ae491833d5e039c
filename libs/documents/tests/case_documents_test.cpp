// The case documents: the shared address, info and fact pieces, the estimate,
// the repair order, the photo report and the two hand-filled forms, each also
// rendered and read back.
#include <gtest/gtest.h>

#include <brenvolta_documents/build.hpp>
#include <string>
#include <variant>
#include <vector>

#include "case_documents_fixture.hpp"
#include "pdf_fixtures.hpp"

namespace brenvolta_documents::testing {
namespace {

using brenvolta_core::CustomerData;
using brenvolta_core::CustomerKind;
using brenvolta_core::Error;
using brenvolta_core::Job;
using brenvolta_core::Vehicle;
using brenvolta_core::pdr::Panel;

using Strings = std::vector<std::string>;

// Flattens facts to "label = value", so one comparison covers labels, values and row order, and a
// failure prints readable rows.
Strings facts_text(const std::vector<model::Fact>& facts) {
  Strings out;
  for (const auto& fact : facts) out.push_back(fact.label + " = " + fact.value);
  return out;
}

// The kinds and titles of the sections, "facts Fahrzeug", "signatures".
Strings outline(const model::DocumentModel& m) {
  Strings out;
  for (const auto& section : m.sections) {
    std::string line = model::section_type(section);
    // Section kinds differ in their members: the requires test drops the title branch at compile
    // time for kinds that have none. An optional title left unset adds nothing either, so an
    // untitled text section reads as plain "text".
    std::visit(
        [&](const auto& s) {
          if constexpr (requires { s.title; }) {
            if (s.title) line += " " + *s.title;
          }
        },
        section);
    out.push_back(line);
  }
  return out;
}

// Another kind of error gives a fixed text instead of a null access, so the comparison fails with
// a readable message.
std::string rule_code(const Error& error) {
  const auto* rule = std::get_if<Error::Rule>(&error.value());
  return rule ? rule->code : "not a rule";
}

TEST(CaseRecipient, AddressLinesByKindAndSetFields) {
  struct Case {
    const char* name;
    CustomerData customer;
    Strings lines;
  };
  // The street is the same for all cases; what varies is the kind, the names, the postal code, the
  // city and the country.
  auto person = [](CustomerKind kind, std::optional<std::string> company,
                   std::optional<std::string> first, std::optional<std::string> last,
                   std::optional<std::string> postal, std::optional<std::string> city,
                   std::string country) {
    CustomerData c;
    c.kind = kind;
    c.company_name = std::move(company);
    c.first_name = std::move(first);
    c.last_name = std::move(last);
    c.street = "Ringstr. 5";
    c.postal_code = std::move(postal);
    c.city = std::move(city);
    c.country_code = std::move(country);
    return c;
  };
  // Missing parts leave no stray blanks: a postal code or a city can stand alone on its line, and
  // a first name alone is a valid contact. An individual without a name still gets an empty first
  // line. The country line is left out for "DE" but kept for "de", so the comparison is
  // case-sensitive.
  const Case cases[] = {
      {"business with first name only",
       person(CustomerKind::Business, "Berger KG", "Eva", std::nullopt, "1060", "Wien", "AT"),
       {"Berger KG", "Eva", "Ringstr. 5", "1060 Wien", "AT"}},
      {"business without contact",
       person(CustomerKind::Business, "Berger KG", std::nullopt, std::nullopt, "80331",
              std::nullopt, "DE"),
       {"Berger KG", "Ringstr. 5", "80331"}},
      {"individual without a name",
       person(CustomerKind::Individual, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
              std::nullopt, "de"),
       {"", "Ringstr. 5", "de"}},
      {"individual",
       person(CustomerKind::Individual, std::nullopt, "Jana", "Müller", std::nullopt, "München",
              "DE"),
       {"Jana Müller", "Ringstr. 5", "München"}},
  };
  for (const auto& c : cases) EXPECT_EQ(build::recipient(c.customer), c.lines) << c.name;
}

TEST(CaseFacts, VehicleMileageAndInsuranceRows) {
  const CaseFixture f;
  EXPECT_EQ(facts_text(build::case_facts(f.job, f.vehicle, true)),
            (Strings{"Fahrzeug = VW Golf GTI", "Kennzeichen = HH-AB 123", "FIN = WVWZZZ1KZAW000001",
                     "km-Stand = 123.456 km", "Schadensart = Hagel", "Versicherung = Allianz",
                     "Versicherungsnummer = VS-4711", "Schadennummer = SN-0815",
                     "Selbstbeteiligung = 0,00 €", "Referenz = REF-7"}));
  // With the flag off, insurer, policy number, claim number and deductible disappear although the
  // job has them; damage type and reference stay. The missing vehicle removes its four rows.
  EXPECT_EQ(facts_text(build::case_facts(f.job, std::nullopt, false)),
            (Strings{"Schadensart = Hagel", "Referenz = REF-7"}));

  // The values sit around the grouping boundary: 999 has no dot, 1000 has one and a million has
  // two. Zero is a known mileage and still gets its row.
  const std::pair<std::uint32_t, const char*> mileages[] = {
      {0, "0 km"}, {999, "999 km"}, {1000, "1.000 km"}, {1000000, "1.000.000 km"}};
  for (const auto& [km, text] : mileages) {
    std::optional<Vehicle> only_make{Vehicle{}};
    only_make->data.make = "Opel";
    only_make->data.mileage_km = km;
    // An empty job adds no rows, so the two that remain come from the vehicle alone.
    EXPECT_EQ(facts_text(build::case_facts(Job{}, only_make, true)),
              (Strings{"Fahrzeug = Opel", std::string("km-Stand = ") + text}));
  }
}

TEST(CaseInfo, DateJobAndRegistrationWhenKnown) {
  CaseFixture f;
  EXPECT_EQ(facts_text(build::case_info(f.context())),
            (Strings{"Datum = 05.03.2026", "Auftrag = A-00012", "Kennzeichen = HH-AB 123"}));
  // context() builds a new value on each call, so the second call sees the reset. The registration
  // row is dropped rather than left empty: three rows become two.
  f.vehicle->data.registration_number.reset();
  EXPECT_EQ(build::case_info(f.context()).size(), 2u);
}

TEST(EstimateDocument, PositionsTotalsTaxNoteAndNoteReadBack) {
  CaseFixture f;
  // U0 is the exempt code with a note, so this estimate ends with two untitled texts: first the
  // tax note, then the note passed in here.
  auto built = build::estimate(f.context(), f.calculation, f.config, "U0", "Gültig 30 Tage.");
  ASSERT_TRUE(built.has_value()) << built.error().message();
  const auto& m = built->model;
  EXPECT_EQ(m.title, "Kostenvoranschlag");
  EXPECT_EQ(m.info.back(), (model::Fact{"Kalkulationsstand", "Version 4"}));
  EXPECT_EQ(outline(m), (Strings{"facts Fahrzeug und Schaden", "text Schadenbeschreibung",
                                 "table Positionen", "totals", "text", "text"}));
  // The indices used from here on follow the outline checked above. std::get throws if the section
  // at that place is of another kind.
  const auto& table = std::get<model::TableSection>(m.sections[2]);
  ASSERT_EQ(table.columns.size(), 5u);
  // One row comes from the panel and one from the item, with the panel first. The size is asserted
  // because the next line reads the second row.
  ASSERT_EQ(table.rows.size(), 2u);
  // The first "2" is the position number and the second the quantity: 2 × 50,00 = 100,00 €.
  EXPECT_EQ(table.rows[1], (Strings{"2", "Demontage Dachreling", "2", "50,00 €", "100,00 €"}));
  EXPECT_EQ(std::get<model::TextSection>(m.sections[4]).body,
            "Steuerfreie Leistung nach § 4 UStG.");
  EXPECT_TRUE(std::get<model::TextSection>(m.sections[4]).small);
  EXPECT_EQ(std::get<model::TextSection>(m.sections[5]).body, "Gültig 30 Tage.");

  // The same model goes through the renderer, and the text is read back from the PDF, so this part
  // covers layout and text mapping as well as the builder.
  const auto pdf = render_ok(m, built->files);
  const auto text = pdf_text(pdf);
  expect_in_order(
      text, {"Dellenwerk Nord GmbH · Industriestraße 12", "Autohaus Berger KG", "Eva", "1060 Wien",
             "AT", "Kostenvoranschlag", "Fahrzeug und Schaden", "Versicherung", "Allianz",
             "Schadenbeschreibung", "Positionen", "Ausbeulen ohne Lackieren: Motorhaube",
             "Demontage Dachreling", "Summe netto", "0 % USt auf 250,00 €", "Gesamtbetrag",
             "250,00 €", "Steuerfreie Leistung", "Gültig 30 Tage."});
  // Looked up on its own, since the list above checks the order of other texts.
  EXPECT_NE(text.find("Version 4"), std::string::npos);
}

TEST(EstimateDocument, WithoutDescriptionOrNoteAndATaxedGroup) {
  CaseFixture f;
  // Without a description its section is left out, which moves the table and the totals up by one
  // place; the totals are therefore read at index 2 below.
  f.job.data.damage_description.reset();
  auto built = build::estimate(f.context(), f.calculation, f.config, "U19", std::nullopt);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(outline(built->model),
            (Strings{"facts Fahrzeug und Schaden", "table Positionen", "totals"}));
  std::vector<std::string> totals;
  for (const auto& row : std::get<model::TotalsSection>(built->model.sections[2]).rows) {
    totals.push_back(row.label + " = " + row.value);
  }
  // 19 % of 250,00 is 47,50, and the sum is 297,50 €. U19 has no note, so no text follows the
  // totals.
  EXPECT_EQ(totals, (Strings{"Summe netto = 250,00 €", "19 % USt auf 250,00 € = 47,50 €",
                             "Gesamtbetrag = 297,50 €"}));
}

TEST(EstimateDocument, RefusesAnEmptyCalculationAndAnUnknownTaxCode) {
  CaseFixture f;
  // The calculation still has its lines here, so the check gets as far as the tax code, which is
  // not configured.
  auto unknown = build::estimate(f.context(), f.calculation, f.config, "U7", std::nullopt);
  ASSERT_FALSE(unknown.has_value());
  const auto* invalid = std::get_if<Error::Validation>(&unknown.error().value());
  // Asserted before the pointer is used: get_if gives null when the error is of another kind. An
  // unknown code is a validation error tied to a field, whereas the empty calculation below is a
  // rule error.
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->errors.items().front().field, "lines.tax_code");
  EXPECT_EQ(invalid->errors.items().front().code, "unknown");

  // No lines: refused before the tax code is looked at.
  f.calculation.data = {};
  // The unknown code is passed again on purpose: getting "calculation_empty" and not the
  // validation error proves the order of the two checks.
  auto empty = build::estimate(f.context(), f.calculation, f.config, "U7", std::nullopt);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(rule_code(empty.error()), "calculation_empty");
}

TEST(RepairOrderDocument, DatesCostsTermsAndSignaturesReadBack) {
  CaseFixture f;
  auto built =
      build::repair_order(f.context(), f.calculation, "Zahlbar bei Abholung.\nOhne Abzug.");
  ASSERT_TRUE(built.has_value());
  const auto& m = built->model;
  EXPECT_EQ(m.title, "Reparaturauftrag");
  // The three rows of case_info and no more: unlike the estimate, the repair order names the
  // calculation's version among its costs instead of in the info block.
  EXPECT_EQ(m.info.size(), 3u);
  EXPECT_EQ(outline(m),
            (Strings{"facts Fahrzeug und Schaden", "text Auszuführende Arbeiten / Schaden",
                     "facts Termine und Kosten", "text Auftragsbedingungen", "signatures"}));
  // The costs are net, without tax: 150,00 for the panel plus 100,00 for the fitting.
  EXPECT_EQ(facts_text(std::get<model::FactsSection>(m.sections[2]).rows),
            (Strings{"Reparaturbeginn = 09.03.2026", "Voraussichtliche Fertigstellung = 12.03.2026",
                     "Reparaturort = Werkstatt Hamburg",
                     "Kalkulierte Kosten netto = 250,00 € (Kalkulation Version 4)"}));
  // The line feed stays in the model's text as it is; the renderer turns it into a line break.
  EXPECT_EQ(std::get<model::TextSection>(m.sections[3]).body, "Zahlbar bei Abholung.\nOhne Abzug.");

  const auto text = pdf_text(render_ok(m, built->files));
  expect_in_order(
      text, {"Reparaturauftrag", "Termine und Kosten", "Kalkulation Version 4",
             "Auftragsbedingungen", "Ohne Abzug.", "Ort, Datum", "Unterschrift Auftraggeber"});
}

TEST(RepairOrderDocument, OnlyTheRepairEndOrNothingScheduled) {
  CaseFixture f;
  // A reference into the fixture's job, so the later reset of repair_end through it also reaches
  // the next context().
  auto& c = f.job.data.case_details;
  c.repair_start.reset();
  c.repair_location.reset();
  auto built = build::repair_order(f.context(), std::nullopt, std::nullopt);
  ASSERT_TRUE(built.has_value());
  // Start, place and costs leave no row when unset, so the end date stands alone. The description
  // is still present, which keeps this section at index 2.
  EXPECT_EQ(facts_text(std::get<model::FactsSection>(built->model.sections[2]).rows),
            (Strings{"Voraussichtliche Fertigstellung = 12.03.2026"}));

  // Now the dates section would have no rows, and it is left out as a whole instead of appearing
  // empty. With the description gone too, the vehicle facts and the signatures are what remains.
  c.repair_end.reset();
  f.job.data.damage_description.reset();
  built = build::repair_order(f.context(), std::nullopt, std::nullopt);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(outline(built->model), (Strings{"facts Fahrzeug und Schaden", "signatures"}));
}

// Builds a photo with the fields the report reads: the panel picks the section, and the caption,
// or else the original name, becomes the text below the picture.
build::ReportPhoto photo(std::optional<Panel> panel, std::optional<std::string> caption,
                         std::string name, Bytes jpeg) {
  build::ReportPhoto p;
  p.attachment.original_name = std::move(name);
  p.attachment.details.panel = panel;
  p.attachment.details.caption = std::move(caption);
  p.jpeg = std::move(jpeg);
  return p;
}

TEST(PhotoReportDocument, SectionsInPanelOrderWithGeneralLast) {
  CaseFixture f;
  // The input order is mixed on purpose: roof, no panel, front bumper, roof again. The sections
  // must come out by panel, not by first appearance.
  const std::vector<build::ReportPhoto> photos{
      photo(Panel::Dach, "Dach mittig", "dach.jpg", jpeg_image(64, 48)),
      photo(std::nullopt, std::nullopt, "IMG_0001.jpg", jpeg_image(48, 64)),
      photo(Panel::StossfaengerVorne, "Stoßfänger", "front.jpg", jpeg_image(64, 64)),
      photo(Panel::Dach, std::nullopt, "dach2.jpg", jpeg_image(32, 32)),
  };
  auto built = build::photo_report(f.context(), photos);
  ASSERT_TRUE(built.has_value());
  const auto& m = built->model;
  EXPECT_EQ(m.title, "Fotobericht");
  EXPECT_FALSE(m.sender_line.has_value());
  EXPECT_EQ(m.info.back(), (model::Fact{"Fotos", "4"}));
  // The bumper comes first although it was third in the input, and the photo without a panel ends
  // up under "Allgemein".
  EXPECT_EQ(outline(m), (Strings{"facts Fahrzeug und Schaden", "photos Stoßfänger vorne",
                                 "photos Dach", "photos Allgemein"}));
  const auto& roof = std::get<model::PhotosSection>(m.sections[2]).items;
  // File numbers follow the input list, not the section, so the two roof photos are 0 and 3.
  // Within a section the input order is kept, and the second photo falls back to its file name for
  // want of a caption.
  EXPECT_EQ(roof, (std::vector<model::PhotoItem>{{"/img/photo-0.jpg", "Dach mittig"},
                                                 {"/img/photo-3.jpg", "dach2.jpg"}}));
  EXPECT_EQ(std::get<model::PhotosSection>(m.sections[3]).items.front(),
            (model::PhotoItem{"/img/photo-1.jpg", "IMG_0001.jpg"}));
  ASSERT_EQ(built->files.size(), 4u);
  for (const auto& file : built->files) {
    // In "/img/photo-0.jpg" the number is the character at index 11. Reading a single digit is
    // enough for four photos but would not work from the eleventh on.
    const auto index = static_cast<std::size_t>(file.path[11] - '0');
    // Ties each path to the right bytes, whatever order the files are in; at() throws if a path
    // carries a number beyond the list.
    EXPECT_EQ(file.bytes, photos.at(index).jpeg) << file.path;
  }

  const auto pdf = render_ok(m, built->files);
  expect_in_order(pdf_text(pdf), {"Fotobericht", "Stoßfänger vorne", "Stoßfänger", "Dach",
                                  "Dach mittig", "dach2.jpg", "Allgemein", "IMG_0001.jpg"});
  EXPECT_EQ(pdf_images(pdf).size(), 4u);

  // A report without photos is refused with a rule error rather than built with an empty section.
  auto none = build::photo_report(f.context(), {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(rule_code(none.error()), "no_photos");
}

TEST(CaseForms, AcceptanceAndHandoverReadBackWithoutInsuranceData) {
  const CaseFixture f;
  const auto acceptance = build::acceptance(f.context());
  EXPECT_EQ(outline(acceptance.model),
            (Strings{"facts Fahrzeug", "write_in", "write_in", "signatures"}));
  // The acceptance form adds the repair end as the last of its vehicle facts; the handover form
  // does not, which is checked further down.
  EXPECT_EQ(std::get<model::FactsSection>(acceptance.model.sections[0]).rows.back(),
            (model::Fact{"Reparaturende", "12.03.2026"}));
  const auto handover = build::handover(f.context());
  EXPECT_EQ(outline(handover.model), (Strings{"facts Fahrzeug", "write_in", "write_in",
                                              "checklist Übergeben", "write_in", "signatures"}));

  const auto accepted = pdf_text(render_ok(acceptance.model, acceptance.files));
  EXPECT_NE(accepted.find("12.03.2026"), std::string::npos);
  expect_in_order(accepted, {"Abnahmebestätigung", "Fahrzeug", "Reparaturende",
                             "Kilometerstand bei Abholung", "Anmerkungen / festgestellte Mängel",
                             "Ort, Datum", "Unterschrift Auftraggeber", "Unterschrift Werkstatt"});
  const auto handed = pdf_text(render_ok(handover.model, handover.files));
  expect_in_order(
      handed, {"Übergabeprotokoll", "Datum und Uhrzeit der Übergabe", "Kilometerstand", "Übergeben",
               "Fahrzeugschlüssel (Anzahl: ____)", "Zulassungsbescheinigung Teil I", "Serviceheft",
               "Warndreieck / Verbandkasten", "Vorschäden / Bemerkungen", "Unterschrift Kunde",
               "Unterschrift Werkstatt"});
  // The fixture sets all of these insurance values, so their absence from both PDFs shows that the
  // forms leave them out and not that there was nothing to print.
  for (const auto* text : {&accepted, &handed}) {
    for (const char* hidden : {"Allianz", "VS-4711", "SN-0815", "Selbstbeteiligung"}) {
      EXPECT_EQ(text->find(hidden), std::string::npos) << hidden;
    }
  }
  // The repair end is set in the fixture, yet the handover must not show it.
  EXPECT_EQ(handed.find("12.03.2026"), std::string::npos);

  // Without vehicle and case details the handover facts are empty.
  CaseFixture bare;
  // Clears both sources of the facts. The section itself stays at index 0 with no rows, unlike the
  // dates section of the repair order, which vanishes when empty.
  bare.vehicle.reset();
  bare.job.data.case_details = {};
  EXPECT_TRUE(std::get<model::FactsSection>(build::handover(bare.context()).model.sections[0])
                  .rows.empty());
}

}  // namespace
}  // namespace brenvolta_documents::testing
