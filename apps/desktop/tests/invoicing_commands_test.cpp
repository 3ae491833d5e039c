/*
 * Drives the invoicing commands through CommandHarness, sending JSON text and checking the JSON
 * that comes back, error replies included. The tests follow settings, draft previews and stored
 * drafts, and each one builds its own state by calling the fixture's helpers first. Writes carry
 * an operation id, and changes to existing data also carry the version the caller last saw, so the
 * order of calls decides whether a write succeeds or conflicts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_harness.hpp"

using nlohmann::json;

namespace {

// Gives a new id on every call, so two writes built with op() count as separate operations. A test
// that wants to repeat an operation must keep the string and send it again.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// The only tax code here is ust19, and the preview test relies on that: its 19 % gives the
// expected tax, and ust7 must stay absent to be rejected as unknown.
const json kConfig = json::parse(R"({
  "issuer": {"name": "Beulen PDR GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
             "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
  "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                 "treatment": "taxable", "invoice_note": null}],
  "tax_rounding": "per_tax_code_total",
  "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
  "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
  "payment_terms_days": 14})");

// Quantity and discount travel as decimal strings, while price is an integer in cents, so 4500
// means 45.00.
json line(const std::string& quantity, int price, const std::string& discount,
          const std::string& tax_code = "ust19") {
  return {{"description", "Delle Motorhaube"},
          {"quantity", quantity},
          {"unit", "Stk"},
          {"unit_price", price},
          {"discount_percent", discount},
          {"tax_code", tax_code}};
}

// GoogleTest builds a new fixture object for each test, so every test gets its own harness,
// initialized in SetUp before the body runs.
class InvoicingCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.initialize(); }

  json configure() {
    // The null expectedVersion means nothing has been saved yet. A first call therefore returns
    // version 1, and a second call in the same test gets a conflict.
    return h.json("update_invoicing_config",
                  json{{"opId", op()}, {"expectedVersion", nullptr}, {"config", kConfig}}.dump());
  }
  json customer() {
    return h.json("create_customer", json{{"opId", op()},
                                          {"data",
                                           {{"kind", "individual"},
                                            {"first_name", "Jana"},
                                            {"last_name", "Huber"},
                                            {"country_code", "DE"}}}}
                                         .dump());
  }
  json draft_data(const json& customer_id, json lines) {
    return {{"customer_id", customer_id}, {"lines", std::move(lines)}};
  }

  CommandHarness h;
};

}  // namespace

TEST_F(InvoicingCommands, SettingsStartEmptyAndAreSavedWithVersions) {
  EXPECT_EQ(h.json("get_invoicing_config"), nullptr);
  EXPECT_EQ(h.json("get_line_templates"),
            json::parse(R"({"templates":{"items":[]},"version":null})"));
  // Must run before configure(), because a preview without a saved configuration is refused.
  auto preview =
      h.json("preview_draft", json{{"lines", json::array({line("1", 100, "0")})}}.dump());
  EXPECT_EQ(preview["code"], "invoicing_not_configured");

  EXPECT_EQ(configure(), 1);
  auto read = h.json("get_invoicing_config");
  EXPECT_EQ(read["version"], 1);
  EXPECT_EQ(read["config"]["issuer"]["name"], "Beulen PDR GmbH");
  auto stale = configure();
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["code"], "setting");

  const json templates = json::parse(
      R"({"items":[{"key":"D1","description":"Delle klein","unit":null,"unit_price":4500,"tax_code":"ust19"}]})");
  auto saved =
      h.json("update_line_templates",
             json{{"opId", op()}, {"expectedVersion", nullptr}, {"templates", templates}}.dump());
  EXPECT_EQ(saved, 1);
  // The extra parentheses keep the commas inside the braces from being read as macro argument
  // separators.
  EXPECT_EQ(h.json("get_line_templates"), (json{{"templates", templates}, {"version", 1}}));

  // Version 1 is current here, so the blank description and negative price cause the rejection,
  // not a version conflict. The stored version stays at 1.
  auto invalid =
      h.json("update_line_templates",
             json{{"opId", op()},
                  {"expectedVersion", 1},
                  {"templates",
                   json::parse(R"({"items":[{"key":"D1","description":" ","unit_price":-1}]})")}}
                 .dump());
  EXPECT_EQ(invalid["code"], "validation_failed");
  EXPECT_EQ(h.json("get_line_templates")["version"], 1);

  auto bad_op = h.json("update_invoicing_config",
                       json{{"opId", "x"}, {"expectedVersion", 1}, {"config", kConfig}}.dump());
  EXPECT_EQ(bad_op["code"], "invalid_id");
}

TEST_F(InvoicingCommands, PreviewCalculatesTheLinesAsSent) {
  configure();
  auto preview =
      h.json("preview_draft",
             json{{"lines", json::array({line("2", 4500, "10"), line("1.5", 1999, "0")})}}.dump());
  // 2 x 45.00 less 10 % = 81.00; 1.5 x 19.99 = 29.985 -> 29.99; 19 % of 110.99 = 21.09.
  EXPECT_EQ(preview["totals"], json::parse(R"({"net":11099,"tax":2109,"gross":13208})"));
  EXPECT_EQ(preview["lines"].size(), 2u);

  // An unknown tax code is reported against the field path, which carries no line index.
  auto unknown =
      h.json("preview_draft", json{{"lines", json::array({line("1", 100, "0", "ust7")})}}.dump());
  EXPECT_EQ(unknown["kind"], "validation");
  EXPECT_EQ(unknown["fields"], json::parse(R"([{"field":"lines.tax_code","code":"unknown"}])"));
}

TEST_F(InvoicingCommands, DraftsAreCreatedListedUpdatedAndDiscarded) {
  const json customer_id = customer()["id"];
  // Kept in a variable so the same request can be sent twice. The repeat returns the first result,
  // and the list below still holds one draft.
  const std::string create_op = op();
  const json args = {{"opId", create_op},
                     {"data", draft_data(customer_id, json::array({line("1.50", 4500, "0")}))}};
  auto created = h.json("create_draft", args.dump());
  // Stops the test here on an error reply, since the checks below read fields of the created
  // draft.
  ASSERT_TRUE(created.contains("id")) << created;
  EXPECT_EQ(created["version"], 1);
  EXPECT_EQ(created["status"], "open");
  // The quantity comes back normalized: "1.50" was sent, "1.5" is returned.
  EXPECT_EQ(created["lines"][0]["quantity"], "1.5");
  EXPECT_EQ(h.json("create_draft", args.dump()), created);

  auto listed = h.json("list_drafts");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["customer_name"], "Jana Huber");
  EXPECT_EQ(listed[0]["job_number"], nullptr);
  EXPECT_EQ(listed[0]["id"], created["id"]);

  const std::string id = created["id"];
  // An empty line list is accepted for a draft, and the update raises the version from 1 to 2.
  auto updated = h.json("update_draft", json{{"opId", op()},
                                             {"id", id},
                                             {"version", 1},
                                             {"data", draft_data(customer_id, json::array())}}
                                            .dump());
  EXPECT_EQ(updated["version"], 2);
  // Carries a new operation id, so it is a separate write and not a repeat; version 1 is now out
  // of date and conflicts.
  auto stale = h.json("update_draft", json{{"opId", op()},
                                           {"id", id},
                                           {"version", 1},
                                           {"data", draft_data(customer_id, json::array())}}
                                          .dump());
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["code"], "invoice_draft");
  // Uses the current version 2 so that validation is reached. Both errors arrive in one reply, and
  // the array comparison also fixes their order: quantity 0 first, then discount 101.
  auto invalid = h.json("update_draft",
                        json{{"opId", op()},
                             {"id", id},
                             {"version", 2},
                             {"data", draft_data(customer_id, json::array({line("0", 1, "101")}))}}
                            .dump());
  EXPECT_EQ(invalid["fields"],
            json::parse(R"([{"field":"lines.quantity","code":"must_be_positive"},)"
                        R"({"field":"lines.discount_percent","code":"out_of_range"}])"));

  // Still 2 after the two refused updates, which is the version the discard has to name.
  EXPECT_EQ(h.json("get_draft", json{{"id", id}}.dump())["version"], 2);
  EXPECT_EQ(h.json("discard_draft", json{{"opId", op()}, {"id", id}, {"version", 2}}.dump()),
            nullptr);
  EXPECT_EQ(h.json("list_drafts"), json::array());
  EXPECT_EQ(
      h.json("get_draft", json{{"id", id}}.dump()),
      json::parse(
          R"({"code":"invoice_draft","fields":[],"kind":"not_found","message":"invoice_draft not found"})"));
  // A malformed id gives invalid_id, unlike the well-formed id of the discarded draft, which gives
  // not_found.
  EXPECT_EQ(h.json("get_draft", R"({"id":"nope"})")["code"], "invalid_id");
}
