/*
 * Fixes the exact JSON text that to_json produces for a document model: field order, nulls,
 * escaping, number format and the error for bad text. The tests start from one minimal model, add
 * the part under test and compare whole strings, so even an extra blank or a reordered field
 * fails. Two helpers do the shared work: one serializes a model, the other builds on it to cut out
 * the JSON of a single section.
 */
#include <gtest/gtest.h>

#include <brenvolta_documents/model.hpp>
#include <cmath>
#include <limits>

namespace brenvolta_documents::model {
namespace {

// Optional fields stay unset and the other lists empty, so tests see the defaults as null and []
// unless they fill them in.
DocumentModel bare_model() {
  DocumentModel model;
  model.title = "Rechnung 2026-0001";
  model.letterhead.name = "Delle Weg GmbH";
  model.letterhead.address_lines = {"Hauptstr. 1", "12345 Musterstadt"};
  return model;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On an error the
// check is recorded and an empty string returned, so the caller carries on. The error message is
// only read when the check fails.
std::string json_of(const DocumentModel& model) {
  auto json = to_json(model);
  EXPECT_TRUE(json.has_value()) << json.error().message();
  return json.value_or("");
}

// Cuts the section out by position, which works because "sections" is the model's last field and
// holds just this one entry.
std::string section_json(Section section) {
  DocumentModel model = bare_model();
  model.sections.push_back(std::move(section));
  std::string json = json_of(model);
  auto start = json.find("\"sections\":[");
  EXPECT_NE(start, std::string::npos);
  // 12 is the length of the search text "sections":[ with its quotes; the 2 taken off the end
  // below are the closing ] of the list and } of the model.
  start += 12;
  return json.substr(start, json.size() - start - 2);
}

TEST(ModelJson, WholeModelCompactInDeclaredOrderWithNulls) {
  EXPECT_EQ(json_of(bare_model()),
            R"({"title":"Rechnung 2026-0001","letterhead":{"name":"Delle Weg GmbH",)"
            R"("address_lines":["Hauptstr. 1","12345 Musterstadt"],"logo":null,"footer":[]},)"
            R"("sender_line":null,"recipient":[],"info":[],"intro":null,"sections":[]})");

  DocumentModel full = bare_model();
  full.letterhead.logo = "/img/logo.png";
  // The second footer column is empty on purpose: it must come out as [] and not be dropped, so
  // the columns keep their places.
  full.letterhead.footer = {{"Delle Weg GmbH", "Hauptstr. 1"}, {}};
  full.sender_line = "Delle Weg GmbH · Hauptstr. 1 · 12345 Musterstadt";
  full.recipient = {"Erika Muster", "Weg 2"};
  full.info = {{"Datum", "05.03.2026"}};
  full.intro = "Vielen Dank.";
  EXPECT_EQ(
      json_of(full),
      R"({"title":"Rechnung 2026-0001","letterhead":{"name":"Delle Weg GmbH",)"
      R"("address_lines":["Hauptstr. 1","12345 Musterstadt"],"logo":"/img/logo.png",)"
      R"("footer":[["Delle Weg GmbH","Hauptstr. 1"],[]]},)"
      R"("sender_line":"Delle Weg GmbH · Hauptstr. 1 · 12345 Musterstadt",)"
      R"("recipient":["Erika Muster","Weg 2"],"info":[{"label":"Datum","value":"05.03.2026"}],)"
      R"("intro":"Vielen Dank.","sections":[]})");
}

TEST(ModelJson, EverySectionStartsWithTypeThenItsFields) {
  struct Case {
    Section section;
    const char* json;
  };
  // One entry for each section type used here. An unset title is written as null, not left out,
  // and enum values such as Align::right appear as lower-case words.
  const Case cases[] = {
      {TableSection{std::nullopt,
                    {{"Pos.", Align::left, 1}, {"Netto", Align::right, 3}},
                    {{"1", "10,00 €"}}},
       R"({"type":"table","title":null,"columns":[{"label":"Pos.","align":"left","width":1},)"
       R"({"label":"Netto","align":"right","width":3}],"rows":[["1","10,00 €"]]})"},
      {TotalsSection{{{"Summe netto", "10,00 €", false}, {"Gesamtbetrag", "11,90 €", true}}},
       R"({"type":"totals","rows":[{"label":"Summe netto","value":"10,00 €","strong":false},)"
       R"({"label":"Gesamtbetrag","value":"11,90 €","strong":true}]})"},
      {TextSection{"Hinweis", "Fällig am 05.03.2026.", true},
       R"({"type":"text","title":"Hinweis","body":"Fällig am 05.03.2026.","small":true})"},
      {FactsSection{std::nullopt, {{"FIN", "WVWZZZ1JZXW000001"}}},
       R"({"type":"facts","title":null,"rows":[{"label":"FIN","value":"WVWZZZ1JZXW000001"}]})"},
      {PhotosSection{"Dach", {{"/img/photo-0.jpg", "Delle links"}}},
       R"({"type":"photos","title":"Dach","items":[{"image":"/img/photo-0.jpg","caption":"Delle links"}]})"},
      {BarsSection{"Umsatz", {{"A", "100,00 €", 1.0}, {"B", "50,00 €", 0.5}, {"C", "0,00 €", 0.0}}},
       R"({"type":"bars","title":"Umsatz","bars":[{"label":"A","value":"100,00 €","share":1.0},)"
       R"({"label":"B","value":"50,00 €","share":0.5},{"label":"C","value":"0,00 €","share":0.0}]})"},
      {ChecklistSection{"Übergeben", {"Serviceheft"}},
       R"({"type":"checklist","title":"Übergeben","items":["Serviceheft"]})"},
      {WriteInSection{"Kilometerstand", 4},
       R"({"type":"write_in","label":"Kilometerstand","lines":4})"},
      {SignaturesSection{{"Ort, Datum", "Unterschrift Kunde"}},
       R"({"type":"signatures","labels":["Ort, Datum","Unterschrift Kunde"]})"},
  };
  for (const auto& c : cases) {
    // The section type is printed on failure, since the loop would not otherwise tell which case
    // went wrong.
    EXPECT_EQ(section_json(c.section), c.json) << section_type(c.section);
  }
}

TEST(ModelJson, TextsEscapeOnlyWhatJsonRequires) {
  TextSection text{std::nullopt, std::string("a\"b\\c\td\ne\rf\bg\fh") + '\x01' + '\x1f' + "\x7f€ü",
                   false};
  EXPECT_EQ(section_json(text),
            "{\"type\":\"text\",\"title\":null,\"body\":"
            "\"a\\\"b\\\\c\\td\\ne\\rf\\bg\\fh\\u0001\\u001f\x7f€ü\",\"small\":false}");
}

TEST(ModelJson, SharesAreShortestRoundTripTextAndNonFiniteIsNull) {
  struct Case {
    double share;
    const char* text;
  };
  // Whole numbers keep their ".0", and 1/3 gets the 16 digits needed to read back the same double,
  // while 0.1 stays "0.1". JSON has no notation for NaN or infinity, hence null.
  const Case cases[] = {{1.0, "1.0"},
                        {0.0, "0.0"},
                        {0.5, "0.5"},
                        {1.0 / 3.0, "0.3333333333333333"},
                        {0.1, "0.1"},
                        {std::numeric_limits<double>::quiet_NaN(), "null"},
                        {std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) {
    std::string json = section_json(BarsSection{std::nullopt, {{"x", "y", c.share}}});
    EXPECT_EQ(
        json,
        std::string(R"({"type":"bars","title":null,"bars":[{"label":"x","value":"y","share":)") +
            c.text + "}]}");
  }
}

TEST(ModelJson, InvalidUtf8IsASerializationError) {
  DocumentModel model = bare_model();
  // The byte 0xff never occurs in valid UTF-8. The blank after it ends the hex escape; without it
  // the "b" of "byte" would be taken as a further hex digit.
  model.recipient = {"ok", "bad \xff byte"};
  auto json = to_json(model);
  // Bad text is reported through the returned value, and the test stops here if there is none,
  // because error() is read next.
  ASSERT_FALSE(json.has_value());
  ASSERT_TRUE(json.error().is<brenvolta_core::Error::Serialization>());
  EXPECT_NE(json.error().message().find("invalid UTF-8"), std::string::npos)
      << json.error().message();
}

}  // namespace
}  // namespace brenvolta_documents::model
