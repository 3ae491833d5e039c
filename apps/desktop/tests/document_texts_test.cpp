// Texts that hold Unicode noncharacters, which valid UTF-8 may carry, through
// the PDFs of an invoice, its payment reminder and its cancellation: each
// renders, the rest of its text reads back, and the stored snapshot keeps the
// text as it was entered.
#include <gtest/gtest.h>

#include <brenvolta_core/time.hpp>
#include <kestrulan_testing/shell_run.hpp>
#include <string>
#include <vector>

#include "command_harness.hpp"

using nlohmann::json;

namespace {

// Gives a new id on each call, so no command in this test is taken for a repeat of an earlier one.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// Counts from the current date, so the test holds on whatever day it runs. With the 14 days of
// config() an invoice of day(0) is due on day(14), which makes the reminder of day(15) fall one
// day after it.
std::string day(int offset) {
  return brenvolta_core::Timestamp::now().date().add_days(offset)->to_string();
}

// The issuer's name is set after parsing, as a JSON value, so a name with a noncharacter or a
// quotation mark needs no escaping inside the literal. The code "ust19" must stay the one that the
// invoice line of the test names.
json config(const std::string& issuer_name) {
  auto out = json::parse(R"({
    "issuer": {"name": "", "street": "Industriestraße 12", "postal_code": "22525",
               "city": "Hamburg", "country_code": "DE", "tax_number": "27/123/45678",
               "bank": {"account_holder": "Dellenwerk Nord GmbH",
                        "iban": "DE02120300000000202051", "bic": "BYLADEM1001",
                        "bank_name": null}},
    "tax_codes": [{"code": "ust19", "label": "19 % USt", "rate_percent": "19",
                   "treatment": "taxable", "invoice_note": null}],
    "tax_rounding": "per_tax_code_total",
    "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": false},
    "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": false},
    "payment_terms_days": 14})");
  out["issuer"]["name"] = issuer_name;
  return out;
}

// Where a text goes, with the noncharacter in it; `shown` is the part of the
// text around it that every PDF of the case must show.
struct Case {
  // Compared as a plain string in the test body. A value that no branch there knows would put the
  // text into no field of the invoice, and the check of the snapshot would then stop the test.
  std::string where;
  std::string text;
  std::vector<std::string> shown;
};

class DocumentTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", h.dir.file("cache").c_str(), 1);
    // The cache folder is redirected before this call, so that whatever starts from here on, child
    // processes included, inherits the test's own folder and not the user's cache.
    h.initialize();
  }

  // Errors come back as ordinary answers, either a plain string or an object with both "code" and
  // "message", so both shapes are checked. The failure does not end the test, because a fatal
  // assertion cannot be used in a function that returns a value; callers that need a field assert
  // it themselves.
  json ok(const std::string& command, const json& args) {
    auto answer = h.json(command, args.dump());
    EXPECT_FALSE(answer.is_string() ||
                 (answer.is_object() && answer.contains("code") && answer.contains("message")))
        << command << ": " << answer.dump();
    return answer;
  }

  // The text of a stored PDF, as pdftotext reads it.
  std::string pdf_text(const json& document) {
    const std::string sha = document["sha256"];
    // Attachments lie under their digest, in a folder named after its first two characters: a
    // digest starting with "ab12" is found at attachments/ab/ab12 and so on.
    return pdf_file_text(h.dir.file("attachments") / sha.substr(0, 2) / sha);
  }

  std::string pdf_info(const json& document) {
    const std::string sha = document["sha256"];
    const auto path = h.dir.file("attachments") / sha.substr(0, 2) / sha;
    // The single quotes keep a path with blanks one shell word, and the encoding option makes the
    // output comparable with the UTF-8 literals of the test.
    return run_shell("pdfinfo -enc UTF-8 '" + path.string() + "'").output;
  }

  CommandHarness h;
  // Zero means that no configuration was saved yet and is sent as null. The cases share one
  // database, so the second case has to name the version that the first one got back.
  std::uint64_t config_version = 0;
};

TEST_F(DocumentTexts, NoncharactersRenderInEveryDocumentAndStayStored) {
  // The code points cover the kinds of noncharacter there are: both ends of the block U+FDD0 to
  // U+FDEF, and the last two positions of a plane, taken from planes 0, 1, 8 and 16.
  const std::vector<Case> cases = {
      {"last_name", "Mü\uFFFEller", {"Mü", "ller"}},
      {"description", "Delle \uFFFF Motorhaube", {"Delle", "Motorhaube"}},
      {"unit", "St\uFDD0k", {"St"}},
      {"customer_notes", "Danke\uFDEF für Ihren Auftrag", {"Danke", "für Ihren Auftrag"}},
      {"description", "Hagel \U0001FFFE Dach", {"Hagel", "Dach"}},
      {"company_name", "Autohaus \U0010FFFF Nord", {"Autohaus", "Nord"}},
      {"issuer", "Dellenwerk\U0008FFFF Nord GmbH", {"Dellenwerk", "Nord GmbH"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string issuer = c.where == "issuer" ? c.text : "Dellenwerk Nord GmbH";
    config_version = ok("update_invoicing_config",
                        {{"opId", op()},
                         {"expectedVersion", config_version ? json(config_version) : json()},
                         {"config", config(issuer)}})
                         .get<std::uint64_t>();
    json customer = {{"kind", "individual"},   {"first_name", "Jana"},   {"last_name", "Huber"},
                     {"street", "Ringstr. 5"}, {"postal_code", "80331"}, {"city", "München"},
                     {"country_code", "DE"}};
    if (c.where == "last_name") customer["last_name"] = c.text;
    if (c.where == "company_name") {
      customer["kind"] = "business";
      customer["company_name"] = c.text;
    }
    const auto customer_id = ok("create_customer", {{"opId", op()}, {"data", customer}})["id"];
    auto job = ok("create_job", {{"opId", op()}, {"data", {{"customer_id", customer_id}}}});
    job = ok(
        "change_job_status",
        {{"opId", op()}, {"id", job["id"]}, {"version", job["version"]}, {"to", "abgeschlossen"}});
    json line = {{"description", c.where == "description" ? c.text : "Delle Tür"},
                 {"quantity", "1"},
                 {"unit", c.where == "unit" ? c.text : "Stk"},
                 {"unit_price", 10000},
                 {"discount_percent", "0"},
                 {"tax_code", "ust19"}};
    json data = {{"customer_id", customer_id},
                 {"job_id", job["id"]},
                 {"service_date", day(0)},
                 {"lines", json::array({line})}};
    if (c.where == "customer_notes") data["customer_notes"] = c.text;
    const auto draft = ok("create_draft", {{"opId", op()}, {"data", data}});
    const auto invoice = ok("issue_invoice", {{"opId", op()},
                                              {"draftId", draft["id"]},
                                              {"version", draft["version"]},
                                              {"issueDate", day(0)}});
    ASSERT_NE(invoice["snapshot"].dump().find(c.text), std::string::npos) << invoice.dump();

    const auto invoice_pdf = h.json("issued_document_pdf", json{{"id", invoice["id"]}}.dump());
    ASSERT_TRUE(invoice_pdf.contains("sha256")) << invoice_pdf.dump();
    // The case's text is appended to the reminder's own text, and below to the reason of the
    // cancellation. A unit or a note of the invoice might not be printed there otherwise, and the
    // parts in `shown` are demanded of all three PDFs.
    const auto reminder =
        ok("issue_payment_reminder", {{"opId", op()},
                                      {"request",
                                       {{"invoice_id", invoice["id"]},
                                        {"level", "reminder"},
                                        {"reminder_date", day(15)},
                                        {"deadline", day(22)},
                                        {"fee", 0},
                                        {"text", "Bitte zahlen Sie {{betrag}}. " + c.text}}}});
    ASSERT_TRUE(reminder.contains("case_document_id")) << reminder.dump();
    const auto cancellation = ok("cancel_invoice", {{"opId", op()},
                                                    {"id", invoice["id"]},
                                                    {"issueDate", day(0)},
                                                    {"reason", "Storno " + c.text}});
    const auto cancellation_pdf =
        h.json("issued_document_pdf", json{{"id", cancellation["id"]}}.dump());
    ASSERT_TRUE(cancellation_pdf.contains("sha256")) << cancellation_pdf.dump();

    // The reminder's answer is used only for the id of its document; the digest comes from the
    // job's list. Without a match this stays null, for which contains() is false, and the
    // assertion below stops the test.
    json reminder_pdf;
    for (const auto& document :
         ok("list_case_documents", {{"jobId", job["id"]}, {"includeArchived", true}})) {
      if (document["id"] == reminder["case_document_id"]) reminder_pdf = document;
    }
    ASSERT_TRUE(reminder_pdf.contains("sha256"));

    const json printed[] = {invoice_pdf, reminder_pdf, cancellation_pdf};
    for (const auto& document : printed) {
      const std::string text = pdf_text(document);
      for (const auto& part : c.shown) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
      }
      // The page count at the foot shows that the page was drawn to its end and that the text did
      // not push the document onto a second page.
      EXPECT_NE(text.find("Seite 1 von 1"), std::string::npos) << text;
      // The metadata are written too, the issuer's name as the author.
      const std::string info = pdf_info(document);
      EXPECT_NE(info.find("Author:"), std::string::npos) << info;
      EXPECT_NE(info.find("Dellenwerk"), std::string::npos) << info;
    }

    // What was issued is kept as it was entered.
    const auto stored = ok("get_document", {{"id", invoice["id"]}});
    // Read back after the reminder and the cancellation, so equality also shows that neither of
    // them changed the issued invoice.
    EXPECT_EQ(stored["document"], invoice);
    EXPECT_EQ(stored["integrity_ok"], true);
    EXPECT_NE(stored["document"]["snapshot"].dump().find(c.text), std::string::npos);
    EXPECT_EQ(ok("get_document", {{"id", cancellation["id"]}})["integrity_ok"], true);
    // Asking again yields the very same document entry, digest included, and not a second PDF.
    EXPECT_EQ(h.json("issued_document_pdf", json{{"id", invoice["id"]}}.dump()), invoice_pdf);
  }
}

}  // namespace
