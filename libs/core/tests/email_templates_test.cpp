/*
 * Exercises the e-mail templates from stored settings to finished text. A lookup falls back to a
 * built-in template for a kind without an entry, normalized() trims and checks the stored entries,
 * and render() puts values in place of the placeholders. The last test pins the JSON form that
 * carries the templates and the messages for input that cannot be read.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/email/templates.hpp>
#include <brenvolta_core/json.hpp>
#include <string>

#include "invoice_support.hpp"

namespace brenvolta_core::email {
namespace {

using invoice::testing::Pairs;
using invoice::testing::pairs_of;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(EmailTemplatesRules, DefaultsAndStoredTemplates) {
  const EmailTemplates none;
  const auto invoice = none.template_for(CaseDocumentKind::Invoice);
  EXPECT_EQ(invoice.subject, "{dokument} {nummer} \u2013 {firma}");
  // Sizes are in UTF-8 bytes. The dash takes three, so 10 + 1 + 8 + 1 + 3 + 1 + 7 gives 31.
  EXPECT_EQ(invoice.subject.size(), 31u);
  EXPECT_EQ(invoice.body.size(), 123u);
  EXPECT_NE(invoice.body.find("anbei erhalten Sie {dokument} {nummer}"), std::string::npos);
  EXPECT_FALSE(invoice.body.ends_with("\n"));
  const auto upload = none.template_for(CaseDocumentKind::Upload);
  EXPECT_EQ(upload.subject, invoice.subject);
  EXPECT_NE(upload.body.find("anbei erhalten Sie das Dokument {nummer} zu Ihrem Fahrzeug"),
            std::string::npos);

  EmailTemplates stored;
  stored.by_kind[CaseDocumentKind::Estimate] = {"KV {nummer}", ""};
  EXPECT_EQ(stored.template_for(CaseDocumentKind::Estimate).subject, "KV {nummer}");
  // Storing an entry for one kind must leave the defaults of the other kinds in place.
  EXPECT_EQ(stored.template_for(CaseDocumentKind::Handover),
            none.template_for(CaseDocumentKind::Handover));
}

// Limits count characters, not bytes: 200 times "ä" is 400 bytes and passes, as do 20,000 euro
// signs at 60,000 bytes. Trimming comes before the line break check, so a break at the end of the
// subject vanishes while one inside is an error.
TEST(EmailTemplatesRules, Checks) {
  const struct {
    const char* name;
    EmailTemplate entry;
    Pairs errors;
  } cases[] = {
      {"subject of 200", {repeat("ä", 200), ""}, {}},
      {"subject of 201", {repeat("ä", 201), ""}, {{"subject", "too_long"}}},
      {"body of 20000", {"s", repeat("€", 20000)}, {}},
      {"body of 20001", {"s", repeat("€", 20001)}, {{"body", "too_long"}}},
      {"blank subject", {"   ", "b"}, {{"subject", "invalid"}}},
      {"line break inside", {"a\nb", "b"}, {{"subject", "invalid"}}},
      {"line break at the end", {"Rechnung\n", "b"}, {}},
  };
  for (const auto& c : cases) {
    EmailTemplates t;
    t.by_kind[CaseDocumentKind::Invoice] = c.entry;
    auto result = t.normalized();
    EXPECT_EQ(result ? Pairs{} : pairs_of(result.error()), c.errors) << c.name;
  }
  EmailTemplates two;
  two.by_kind[CaseDocumentKind::Estimate] = {"", ""};
  two.by_kind[CaseDocumentKind::Upload] = {"", ""};
  // The error path does not name the document kind, so two bad entries give two identical pairs.
  EXPECT_EQ(pairs_of(two.normalized().error()),
            (Pairs{{"subject", "invalid"}, {"subject", "invalid"}}));
  EXPECT_TRUE(EmailTemplates{}.normalized());
  EmailTemplates padded;
  padded.by_kind[CaseDocumentKind::Invoice] = {" Rechnung\n", "\n Text \n"};
  EXPECT_EQ(padded.normalized()->by_kind.at(CaseDocumentKind::Invoice),
            (EmailTemplate{"Rechnung", "Text"}));
}

TEST(EmailTemplatesRules, Rendering) {
  // The values stand in the order kunde, dokument, nummer, auftrag, fahrzeug, firma. The customer
  // name holds a placeholder on purpose: {kunde} is replaced before {nummer}, so the inserted
  // {nummer} becomes RE-00007 as well.
  TemplateValues v{"Anna {nummer} Huber", "Rechnung", "RE-00007",
                   "2025-0003",           "VW Golf",  "Dellenwerk"};
  const struct {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"{dokument} {nummer} \u2013 {firma}", "Rechnung RE-00007 \u2013 Dellenwerk"},
      {"Guten Tag {kunde},", "Guten Tag Anna RE-00007 Huber,"},
      {"{{kunde}} {Kunde} {name} {auftrag} {fahrzeug}",
       "{Anna RE-00007 Huber} {Kunde} {name} 2025-0003 VW Golf"},
      {"a   b \nc  ", "a b \nc "},
      {"{firma}{firma}", "DellenwerkDellenwerk"},
  };
  // Unknown or differently cased names stay as written, and runs of blanks shrink to one without
  // touching line breaks.
  for (const auto& c : cases) EXPECT_EQ(render(c.text, v), c.rendered) << c.text;
  // An empty number leaves one blank on each side of the dash.
  EXPECT_EQ(
      render("{dokument} {nummer} \u2013 {firma}", TemplateValues{"", "Datei", "", "", "", "W"}),
      "Datei \u2013 W");
  // A value inserted earlier is scanned by the later steps only.
  EXPECT_EQ(render("{firma}", TemplateValues{"", "", "", "", "", "{kunde}"}), "{kunde}");
}

TEST(EmailTemplatesJson, FormsAndReadingErrors) {
  EmailTemplates t;
  // Stored in the opposite order to the expected text, which shows that the output order does not
  // depend on insertion.
  t.by_kind[CaseDocumentKind::Upload] = {"U", "u"};
  t.by_kind[CaseDocumentKind::Estimate] = {"E", "e"};
  EXPECT_EQ(
      invoice::testing::text_of(t),
      R"({"by_kind":{"estimate":{"subject":"E","body":"e"},"upload":{"subject":"U","body":"u"}}})");
  EXPECT_EQ(json::read_text<EmailTemplates>(invoice::testing::text_of(t)).value(), t);
  // Structs can also be read from arrays, with the fields taken by position at both levels.
  EXPECT_EQ(json::read_value<EmailTemplates>(nlohmann::json::parse(R"([{"invoice":["S","B"]}])"))
                .value()
                .by_kind.at(CaseDocumentKind::Invoice),
            (EmailTemplate{"S", "B"}));
  EXPECT_EQ(invoice::testing::value_error<EmailTemplates>(R"({"by_kind":{}})"), "ok");
  EXPECT_EQ(invoice::testing::value_error<EmailTemplates>(R"({})"), "missing field `by_kind`");
  EXPECT_EQ(
      invoice::testing::value_error<EmailTemplates>(R"({"by_kind":{"invoice":{"subject":"s"}}})"),
      "missing field `body`");
  // Kind names are case-sensitive. Matching just the start of the message leaves the rest of the
  // list of kinds open.
  EXPECT_TRUE(invoice::testing::value_error<EmailTemplates>(
                  R"({"by_kind":{"Invoice":{"subject":"s","body":""}}})")
                  .starts_with("unknown variant `Invoice`, expected one of `estimate`"));
}

}  // namespace
}  // namespace brenvolta_core::email
