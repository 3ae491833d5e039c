/*
 * Checks how the data of an outgoing e-mail is tidied and validated, and how it and the record of
 * a sent message are written to and read from JSON. The rule tests start from a valid message,
 * change one part, move it into normalized() and compare the field and code pairs that come back.
 * The JSON test fixes the exact text of the data and then reads it back to an equal object.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/json.hpp>
#include <string>
#include <vector>

#include "invoice_support.hpp"

namespace brenvolta_core::email {
namespace {

using invoice::testing::Pairs;
using invoice::testing::pairs_of;
using List = std::vector<std::string>;

// Fills in a subject and body that pass the rules, so errors in a test come from its recipients or
// from the change it makes.
EmailMessageData message(List to) {
  EmailMessageData d;
  d.to = std::move(to);
  d.subject = "Rechnung RE-00001";
  d.body = "Guten Tag";
  return d;
}

List addresses(std::size_t count, const char* prefix) {
  List out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format("{}{}@b.de", prefix, i));
  return out;
}

// Counts pieces, not bytes. In UTF-8, 200 times "ö" is 400 bytes, which lets the limit tests show
// that characters are counted.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(EmailMessageRules, AddressListsAreTrimmedAndNeighboursCollapsed) {
  // Trimming and dropping blanks come before collapsing: the two addresses become equal neighbours
  // only once the spaces and the empty entry between them are gone.
  auto d = message({" a@b.de ", "", "a@b.de", "\t"});
  // Nothing collapses here, since the equal entries are not adjacent and the last one differs in
  // case.
  d.cc = {"c@d.de", "x@y.de", "c@d.de", "C@d.de"};
  d.subject = "  Betreff\n";
  // Called on an rvalue, so d is given up here and the checks below read the returned object.
  auto n = std::move(d).normalized();
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(n->to, List{"a@b.de"});
  EXPECT_EQ(n->cc, (List{"c@d.de", "x@y.de", "c@d.de", "C@d.de"}));
  EXPECT_EQ(n->subject, "Betreff");
}

TEST(EmailMessageRules, Checks) {
  const struct {
    const char* name;
    // Captureless lambdas convert to plain function pointers, which keeps the table a simple
    // array.
    void (*change)(EmailMessageData&);
    Pairs errors;
  } cases[] = {
      {"valid", [](EmailMessageData&) {}, {}},
      {"blank recipients",
       [](EmailMessageData& d) {
         d.to = {" ", ""};
       },
       {{"to", "required"}}},
      {"no recipient and bad copy",
       [](EmailMessageData& d) {
         d.to = {};
         d.cc = {"nope"};
       },
       {{"to", "required"}, {"cc", "invalid"}}},
      {"several bad recipients",
       [](EmailMessageData& d) {
         // Two bad entries in one list still give a single error for that field.
         d.to = {"x", "a@b.de", "y"};
       },
       {{"to", "invalid"}}},
      {"bad blind copy", [](EmailMessageData& d) { d.bcc = {"a@b"}; }, {{"bcc", "invalid"}}},
      {"20 addresses",
       [](EmailMessageData& d) {
         d.to = addresses(10, "t");
         d.cc = addresses(5, "c");
         d.bcc = addresses(5, "b");
       },
       {}},
      {"21 addresses",
       [](EmailMessageData& d) {
         // The limit covers all three lists together: 10 + 5 + 5 = 20 passes and 10 + 5 + 6 = 21
         // does not. The error is reported on the to field although the extra address is a blind
         // copy.
         d.to = addresses(10, "t");
         d.cc = addresses(5, "c");
         d.bcc = addresses(6, "b");
       },
       {{"to", "too_many"}}},
      {"subject of 200", [](EmailMessageData& d) { d.subject = repeat("ö", 200); }, {}},
      {"subject of 201",
       [](EmailMessageData& d) { d.subject = repeat("ö", 201); },
       {{"subject", "too_long"}}},
      {"empty subject", [](EmailMessageData& d) { d.subject = " "; }, {{"subject", "invalid"}}},
      {"line break in subject",
       [](EmailMessageData& d) { d.subject = "Bcc: x@y.de\r\nHallo"; },
       {{"subject", "invalid"}}},
      {"body of 20000", [](EmailMessageData& d) { d.body = repeat("€", 20000); }, {}},
      {"body of 20001",
       [](EmailMessageData& d) { d.body = repeat("€", 20001); },
       {{"body", "too_long"}}},
      {"empty body", [](EmailMessageData& d) { d.body = ""; }, {}},
  };
  for (const auto& c : cases) {
    EmailMessageData d = message({"a@b.de"});
    c.change(d);
    auto result = std::move(d).normalized();
    // Success becomes an empty list, so valid and refused rows share one comparison.
    EXPECT_EQ(result ? Pairs{} : pairs_of(result.error()), c.errors) << c.name;
  }
}

TEST(EmailMessageJson, FormsAndReading) {
  EmailMessageData d = message({"a@b.de"});
  d.attachments = {{*CaseDocumentId::parse("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b"), "RE-1.pdf"}};
  // An unset message_id is written as null, while empty lists stay as [].
  EXPECT_EQ(invoice::testing::text_of(d),
            R"({"to":["a@b.de"],"cc":[],"bcc":[],"subject":"Rechnung RE-00001",)"
            R"("body":"Guten Tag","attachments":[{"document_id":)"
            R"("0190a1b2-c3d4-7e5f-8a6b-7c8d9e0f1a2b","file_name":"RE-1.pdf"}],)"
            R"("message_id":null})");
  EXPECT_EQ(json::read_text<EmailMessageData>(invoice::testing::text_of(d)).value(), d);

  auto without_id = json::read_text<EmailMessageData>(
      R"({"to":[],"cc":[],"bcc":[],"subject":"s","body":"b","attachments":[]})");
  ASSERT_TRUE(without_id) << without_id.error().message();
  // A missing message_id reads as an empty string, whereas a missing bcc is refused below even
  // though it could be empty.
  EXPECT_EQ(without_id->message_id, "");
  EXPECT_EQ(invoice::testing::value_error<EmailMessageData>(
                R"({"to":[],"cc":[],"subject":"s","body":"b","attachments":[]})"),
            "missing field `bcc`");

  OperationContext ctx;
  // A fixed clock makes sent_at predictable in the record and its text.
  ctx.now = *Timestamp::parse("2025-03-01T10:00:00.000Z");
  d.message_id = "<x@b.de>";
  const EmailMessage record = EmailMessage::sent(ctx, std::nullopt, d);
  EXPECT_EQ(record.meta.version, 1u);
  EXPECT_EQ(record.sent_at, ctx.now);
  // Only two stretches of the text are compared, so what comes before job_id is left open.
  const std::string text = invoice::testing::text_of(record);
  EXPECT_NE(text.find(R"("job_id":null,"data":{"to":["a@b.de"])"), std::string::npos) << text;
  EXPECT_NE(
      text.find(R"("message_id":"<x@b.de>"},"sent_at":"2025-03-01T10:00:00.000Z","version":1)"),
      std::string::npos)
      << text;
  EXPECT_EQ(json::read_text<EmailMessage>(text).value(), record);
}

}  // namespace
}  // namespace brenvolta_core::email
