// The payment reminder commands through the command table: settings, the
// reminders of an invoice, previews, issuing and the errors they pass on.
#include <gtest/gtest.h>

#include <brenvolta_core/time.hpp>
#include <filesystem>
#include <string>

#include "command_harness.hpp"

using nlohmann::json;

namespace {

// The tests call commands by name with JSON arguments and check the JSON that comes back. The
// fixture first stores a configuration, then creates a customer, a draft and an invoice, in that
// order, because the later steps need ids and versions from the earlier answers. Reminder requests
// are built against that invoice with dates counted from today, so the overdue checks do not
// depend on the calendar. Commands that write carry an operation id; a fresh one means a new
// operation, and repeating one replays it.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

std::string day(int offset) {
  return brenvolta_core::Timestamp::now().date().add_days(offset)->to_string();
}

// The expected values below rest on this configuration: the 19 percent rate, the IBAN that appears
// in the letter text, and the 14 days of payment terms, which make an invoice issued on day(0) due
// on day(14).
const json kConfig = json::parse(R"({
  "issuer": {"name": "Beulen PDR GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
             "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890",
             "bank": {"account_holder": "Beulen PDR GmbH", "iban": "DE02120300000000202051",
                      "bic": "BYLADEM1001", "bank_name": null}},
  "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                 "treatment": "taxable", "invoice_note": null}],
  "tax_rounding": "per_tax_code_total",
  "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": false},
  "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": false},
  "payment_terms_days": 14})");

// GoogleTest builds a new fixture for each test, so each one starts with an unpaid invoice that
// has no reminders yet.
class ReminderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    // A null expectedVersion says that no configuration is stored yet; the answer is the new
    // version, 1.
    ASSERT_EQ(
        h.json("update_invoicing_config",
               json{{"opId", op()}, {"expectedVersion", nullptr}, {"config", kConfig}}.dump()),
        1);
    const json customer = {{"kind", "individual"},   {"first_name", "Jana"},
                           {"last_name", "Huber"},   {"street", "Ringstr. 5"},
                           {"postal_code", "80331"}, {"city", "München"},
                           {"country_code", "DE"}};
    const auto customer_id =
        h.json("create_customer", json{{"opId", op()}, {"data", customer}}.dump())["id"];
    // One unit at 10000 cents plus 19 percent tax (1900) gives the 11900 that the tests expect as
    // outstanding.
    const auto draft =
        h.json("create_draft", json{{"opId", op()},
                                    {"data",
                                     {{"customer_id", customer_id},
                                      {"service_date", day(0)},
                                      {"lines", json::array({{{"description", "Delle Motorhaube"},
                                                              {"quantity", "1"},
                                                              {"unit", "Stk"},
                                                              {"unit_price", 10000},
                                                              {"discount_percent", "0"},
                                                              {"tax_code", "ust19"}}})}}}}
                                   .dump());
    invoice = h.json("issue_invoice", json{{"opId", op()},
                                           {"draftId", draft["id"]},
                                           {"version", draft["version"]},
                                           {"issueDate", day(0)}}
                                          .dump());
    // A failed assertion here keeps the test body from running, so no test works with an error
    // answer in place of an invoice.
    ASSERT_EQ(invoice["kind"], "invoice") << invoice.dump();
  }

  // The defaults make a valid first request: day 15 is the first day after the due date. The
  // deadline moves with the offset, always seven days after the reminder date.
  json request(const std::string& level, int offset = 15, int fee = 0,
               const std::string& text = "{{betrag}} an {{iban}}") {
    return {{"invoice_id", invoice["id"]}, {"level", level}, {"reminder_date", day(offset)},
            {"deadline", day(offset + 7)}, {"fee", fee},     {"text", text}};
  }

  CommandHarness h;
  json invoice;
};

TEST_F(ReminderCommands, SettingsStartAtTheDefaultsAndAreVersioned) {
  auto fresh = h.json("get_reminder_settings", "{}");
  EXPECT_EQ(fresh["settings"], fresh["defaults"]);
  EXPECT_EQ(fresh["version"], nullptr);
  ASSERT_EQ(fresh["placeholders"].size(), 13u);
  // Two plain strings in braces become a JSON array, not an object, so each placeholder is a pair
  // of token and description.
  EXPECT_EQ(fresh["placeholders"][0], (json{"{{kunde}}", "Name des Kunden"}));
  EXPECT_EQ(fresh["placeholders"][12], (json{"{{firmenname}}", "Ihr Firmenname"}));

  auto settings = fresh["settings"];
  settings["first"]["fee"] = 500;
  EXPECT_EQ(
      h.json("update_reminder_settings",
             json{{"opId", op()}, {"expectedVersion", nullptr}, {"settings", settings}}.dump()),
      1);
  // The expected version 1 is right in this call, so the refusal comes from the 91 days alone, and
  // the error gives the field as a dotted path.
  settings["first"]["deadline_days"] = 91;
  auto refused =
      h.json("update_reminder_settings",
             json{{"opId", op()}, {"expectedVersion", 1}, {"settings", settings}}.dump());
  EXPECT_EQ(refused["kind"], "validation") << refused.dump();
  EXPECT_EQ(refused["fields"][0]["field"], "first.deadline_days");
  // These are the valid defaults, so only the outdated null version can cause the conflict.
  auto stale = h.json(
      "update_reminder_settings",
      json{{"opId", op()}, {"expectedVersion", nullptr}, {"settings", fresh["settings"]}}.dump());
  EXPECT_EQ(stale["kind"], "conflict") << stale.dump();
  // Version 1 and the fee of 500 show that neither refused update changed anything.
  auto stored = h.json("get_reminder_settings", "{}");
  EXPECT_EQ(stored["version"], 1);
  EXPECT_EQ(stored["settings"]["first"]["fee"], 500);
}

TEST_F(ReminderCommands, PreviewComputesTheLetterAndStoresNothing) {
  auto preview =
      h.json("preview_payment_reminder", json{{"request", request("reminder", 15, 250)}}.dump());
  EXPECT_EQ(preview["level"], "reminder") << preview.dump();
  EXPECT_EQ(preview["outstanding"], 11900);
  // The total adds the fee to the open amount: 11900 + 250 = 12150. The {{betrag}} in the text
  // below is filled with the amount without the fee, 119,00.
  EXPECT_EQ(preview["total"], 12150);
  EXPECT_EQ(preview["text"], "119,00 € an DE02120300000000202051");
  auto listed = h.json("invoice_reminders", json{{"id", invoice["id"]}}.dump());
  EXPECT_EQ(listed, (json{{"reminders", json::array()}, {"next_level", "reminder"}}));

  struct Case {
    json request;
    std::string code;
  };
  // Each case departs from a valid request in one point: day 14 is the due date itself and not yet
  // overdue, "first" skips the level "reminder", and the fee is negative.
  const Case cases[] = {
      {request("reminder", 14), "invoice_not_overdue"},
      {request("first"), "reminder_level_order"},
      {request("reminder", 15, -1), "validation_failed"},
  };
  for (const auto& c : cases) {
    auto answer = h.json("preview_payment_reminder", json{{"request", c.request}}.dump());
    EXPECT_EQ(answer["code"], c.code) << answer.dump();
  }
  EXPECT_EQ(h.json("invoice_reminders", json{{"id", "kein-uuid"}}.dump())["code"], "invalid_id");
}

TEST_F(ReminderCommands, IssuingStoresTheLetterOnceAndOffersTheNextLevel) {
  const auto issue_op = op();
  const auto issue = [&](const std::string& id, const json& r) {
    return h.json("issue_payment_reminder", json{{"opId", id}, {"request", r}}.dump());
  };
  auto first = issue(issue_op, request("reminder", 15, 250));
  ASSERT_EQ(first["data"]["level"], "reminder") << first.dump();
  EXPECT_EQ(first["data"]["total"], 12150);
  EXPECT_TRUE(first["case_document_id"].is_string());

  // A retry after a lost answer gets the same reminder, not an order error;
  // another request under the same id is refused and writes nothing.
  EXPECT_EQ(issue(issue_op, request("reminder", 15, 250)), first);
  const auto reminders = h.json("invoice_reminders", json{{"id", invoice["id"]}}.dump());
  ASSERT_EQ(reminders["reminders"].size(), 1u) << reminders.dump();
  // Counts regular files at any depth, which would reveal a file left behind by a refused request
  // even if no reminder lists it.
  const auto stored_files = [&] {
    std::size_t count = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(h.dir.file("attachments"))) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  };
  const std::size_t files = stored_files();
  const json mismatch = {
      {"code", "idempotency_mismatch"},
      {"fields", json::array()},
      {"kind", "rule"},
      {"message", "operation " + issue_op + " was already applied with a different request"}};
  // Each request differs from the stored one, down to a single cent or day. The last asks for the
  // level that is next in order, and still the reused id decides the answer.
  for (const auto& other :
       {request("reminder", 15, 900, "Letzte Frist: {{betrag}}"), request("reminder", 15, 251),
        request("reminder", 16, 250), request("first", 15, 250)}) {
    EXPECT_EQ(issue(issue_op, other), mismatch) << other.dump();
  }
  EXPECT_EQ(h.json("invoice_reminders", json{{"id", invoice["id"]}}.dump()), reminders);
  EXPECT_EQ(stored_files(), files);
  // With a new id this is no retry, so the same level a second time breaks the order.
  EXPECT_EQ(issue(op(), request("reminder", 15, 250))["code"], "reminder_level_order");

  auto listed = h.json("invoice_reminders", json{{"id", invoice["id"]}}.dump());
  ASSERT_EQ(listed["reminders"].size(), 1u);
  EXPECT_EQ(listed["reminders"][0]["id"], first["id"]);
  EXPECT_EQ(listed["next_level"], "first");
  // The reminder is dated day(15), yet it is found in a range around today, so the range does not
  // go by the reminder date.
  auto documents = h.json("list_documents", json{{"from", day(-1)}, {"to", day(1)}}.dump());
  ASSERT_EQ(documents.size(), 1u) << documents.dump();
  EXPECT_EQ(documents[0]["reminder_level"], "reminder");

  // Pays the invoice amount without the 250 fee, which is enough to settle it.
  auto paid = h.json("record_payment", json{{"opId", op()},
                                            {"input",
                                             {{"document_id", invoice["id"]},
                                              {"amount", 11900},
                                              {"method", "cash"},
                                              {"received_on", day(0)}}}}
                                           .dump());
  ASSERT_TRUE(paid.contains("id")) << paid.dump();
  // Level and date would be acceptable here, so the payment is what refuses the request.
  EXPECT_EQ(issue(op(), request("first", 20, 500))["code"], "invoice_settled");
  EXPECT_EQ(h.json("invoice_reminders", json{{"id", invoice["id"]}}.dump())["reminders"].size(),
            1u);
}

}  // namespace
