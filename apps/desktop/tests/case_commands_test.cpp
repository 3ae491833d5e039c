/*
 * Runs the desktop app's calculation, settings, catalogue and draft commands by name with JSON
 * arguments and checks the JSON they answer. The fixture creates a customer and then a job for it,
 * and its helpers send that job's id along. A write carries an operation id and, for versioned
 * records, the version the caller last saw, which is null while nothing is stored. A refusal comes
 * back as JSON with a kind and a code, so a test reads success and failure from the same value.
 * The last test leaves the harness uninitialized to show which answers need no workspace.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/pdr/starter_catalog.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <string>

#include "command_harness.hpp"

using nlohmann::json;

namespace {

// Gives a new id at each call, so two otherwise equal commands count as separate operations. A
// test that wants a replay keeps the string and sends it twice.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// One roof panel at a fixed price in cents, in the data's JSON form.
json roof(std::int64_t price) {
  brenvolta_core::pdr::CalculationData d;
  d.hourly_rate = brenvolta_core::Money::from_cents(8500);
  brenvolta_core::pdr::PanelEntry e;
  e.panel = brenvolta_core::pdr::Panel::Dach;
  // This panel is the only priced entry, so 4500 here has to come back as a net_total of 4500; the
  // hourly rate must not enter the sum.
  e.pricing = brenvolta_core::pdr::PanelPrice{brenvolta_core::Money::from_cents(price)};
  d.panels = {e};
  return json::parse(brenvolta_core::json::to_ordered(d).dump());
}

// gtest builds a new fixture object for each test, so each one has its own harness and job and
// starts without a saved calculation.
class CaseCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    auto customer = h.json(
        "create_customer",
        json{{"opId", op()},
             {"data", {{"kind", "individual"}, {"last_name", "Huber"}, {"country_code", "DE"}}}}
            .dump());
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
    // job_id. The dump shows the error that was answered in place of the customer.
    ASSERT_TRUE(customer.contains("id")) << customer.dump();
    auto job = h.json("create_job",
                      json{{"opId", op()}, {"data", {{"customer_id", customer["id"]}}}}.dump());
    ASSERT_TRUE(job.contains("id")) << job.dump();
    job_id = job["id"].get<std::string>();
  }

  // Sends expected as the calculation version the caller believes is stored: null for the first
  // save, then 1, 2 and so on. The answer is returned unchecked, so callers can examine a refusal
  // too. The default op() is evaluated at each call; only a caller that passes op_id itself can
  // replay a save.
  json save(const json& data, const json& expected, const std::string& op_id = op()) {
    return h.json(
        "save_calculation",
        json{{"opId", op_id}, {"jobId", job_id}, {"expectedVersion", expected}, {"data", data}}
            .dump());
  }

  json get_case() { return h.json("get_case", json{{"id", job_id}}.dump()); }

  CommandHarness h;
  std::string job_id;
};

TEST_F(CaseCommands, NewJobStartsFromTheSettingsDefaults) {
  auto view = get_case();
  ASSERT_TRUE(view.contains("job")) << view.dump();
  EXPECT_EQ(view["job"]["id"], job_id);
  EXPECT_EQ(view["calculation_version"], nullptr);
  EXPECT_EQ(view["revisions"], json::array());
  // The outer parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(view["catalog"], (json{{"groups", json::array()}}));
  EXPECT_EQ(view["catalog_version"], nullptr);
  EXPECT_EQ(view["settings_configured"], false);
  EXPECT_EQ(view["photo_count"], 0);
  EXPECT_EQ(view["data"]["labour_unit"], "hours");
  EXPECT_EQ(view["data"]["hourly_rate"], 0);
  EXPECT_EQ(view["totals"]["net_total"], 0);

  auto settings = h.json("get_pdr_settings");
  EXPECT_EQ(settings["version"], nullptr);
  EXPECT_EQ(settings["value"]["labour_unit"], "hours");
  EXPECT_EQ(settings["value"]["hourly_rate"], 0);
  auto value = settings["value"];
  value["hourly_rate"] = 9500;
  value["labour_unit"] = "aw10";
  value["rates"]["paint"] = 12000;
  // Sends the same settings each time, so only the expected version and the operation id differ.
  // Null creates version 1, a second null conflicts because version 1 now exists, and 1 leads to
  // version 2.
  const auto update = [&](const json& expected) {
    return h.json("update_pdr_settings",
                  json{{"opId", op()}, {"expectedVersion", expected}, {"settings", value}}.dump());
  };
  EXPECT_EQ(update(nullptr), 1);
  auto conflict = update(nullptr);
  EXPECT_EQ(conflict["kind"], "conflict") << conflict.dump();
  EXPECT_EQ(conflict["code"], "setting");
  EXPECT_EQ(update(1), 2);

  // The job is older than the settings, yet its starting data now shows 9500 instead of 0: until a
  // calculation is saved, the view takes its defaults from the current settings.
  view = get_case();
  EXPECT_EQ(view["settings_configured"], true);
  EXPECT_EQ(view["data"]["labour_unit"], "aw10");
  EXPECT_EQ(view["data"]["hourly_rate"], 9500);
  EXPECT_EQ(view["data"]["rates"]["paint"], 12000);
  EXPECT_EQ(view["data"]["apply_consumables"], false);
  EXPECT_EQ(view["data"]["panels"], json::array());
}

TEST_F(CaseCommands, SavesAnswerTheirTotalsAndListRevisionsNewestFirst) {
  auto first = save(roof(4500), nullptr);
  ASSERT_TRUE(first.contains("calculation")) << first.dump();
  EXPECT_EQ(first["calculation"]["version"], 1);
  EXPECT_EQ(first["totals"]["net_total"], 4500);

  // Version 1 exists by now, so a save that still expects null is out of date. Its new operation
  // id makes it a fresh write and not a replay.
  auto conflict = save(roof(5000), nullptr);
  EXPECT_EQ(conflict["kind"], "conflict") << conflict.dump();
  EXPECT_EQ(conflict["code"], "job_calculation");

  const std::string repeated = op();
  auto second = save(roof(5000), 1, repeated);
  EXPECT_EQ(second["calculation"]["version"], 2);
  // Version 2 is stored, so expecting 1 would conflict in a new write. The known operation id with
  // equal arguments gets the first answer instead, while the next call, with 5100 in place of
  // 5000, is a mismatch.
  EXPECT_EQ(save(roof(5000), 1, repeated), second) << "a replay answers the first answer";
  auto mismatch = save(roof(5100), 1, repeated);
  EXPECT_EQ(mismatch["code"], "idempotency_mismatch") << mismatch.dump();
  // Going from 2 to 3 shows that the conflict, the replay and the mismatch used up no version.
  ASSERT_EQ(save(roof(7000), 2)["calculation"]["version"], 3);

  auto view = get_case();
  EXPECT_EQ(view["calculation_version"], 3);
  EXPECT_EQ(view["totals"]["net_total"], 7000);
  ASSERT_EQ(view["revisions"].size(), 3u);
  // Newest first: index 0 is version 3 with 7000, index 2 is version 1 with 4500.
  const int nets[] = {7000, 5000, 4500};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(view["revisions"][i]["version"], 3 - i);
    EXPECT_EQ(view["revisions"][i]["net_total"], nets[i]);
    EXPECT_EQ(view["revisions"][i]["saved_by"], "Mia");
  }

  auto invalid = roof(4500);
  invalid["hourly_rate"] = -1;
  // Expects the current version 3, so the refusal comes from the negative rate and not from a
  // conflict.
  auto refused = save(invalid, 3);
  EXPECT_EQ(refused["code"], "validation_failed") << refused.dump();
  // op() serves as a job id here: well formed, so it passes the id check, but belonging to no job.
  auto missing =
      h.json("save_calculation",
             json{{"opId", op()}, {"jobId", op()}, {"expectedVersion", nullptr}, {"data", roof(1)}}
                 .dump());
  EXPECT_EQ(missing["kind"], "not_found");
  EXPECT_EQ(missing["code"], "job");
}

TEST_F(CaseCommands, StarterCatalogueAnswersTheStoredCatalogue) {
  const std::string install_op = op();
  auto installed = h.json("install_starter_catalog", json{{"opId", install_op}}.dump());
  ASSERT_TRUE(installed.contains("value")) << installed.dump();
  EXPECT_EQ(installed["version"], 1);
  EXPECT_EQ(installed["value"]["groups"].size(),
            brenvolta_core::pdr::catalog::starter_catalog().groups.size());
  EXPECT_EQ(h.json("get_work_catalog"), installed);
  // The replay is answered although the catalogue is no longer empty; the same command under a new
  // id is refused.
  EXPECT_EQ(h.json("install_starter_catalog", json{{"opId", install_op}}.dump()), installed);
  auto again = h.json("install_starter_catalog", json{{"opId", op()}}.dump());
  EXPECT_EQ(again["code"], "catalog_not_empty") << again.dump();

  auto catalog = installed["value"];
  // The stored name loses its surrounding spaces, so the catalogue is read back and not compared
  // with what was sent.
  catalog["groups"][0]["name"] = "  Motorhaube  ";
  auto version = h.json("update_work_catalog",
                        json{{"opId", op()}, {"expectedVersion", 1}, {"catalog", catalog}}.dump());
  EXPECT_EQ(version, 2);
  auto stored = h.json("get_work_catalog");
  EXPECT_EQ(stored["version"], 2);
  EXPECT_EQ(stored["value"]["groups"][0]["name"], "Motorhaube");
  EXPECT_EQ(get_case()["catalog_version"], 2);
}

// Follows the order of the checks. At first both the configuration and the calculation are
// missing, and the configuration is reported; once it is stored, the calculation is reported;
// after a save the draft is made.
TEST_F(CaseCommands, DraftIsMadeFromTheSavedCalculationOnly) {
  auto draft = [&] {
    return h.json("create_draft_from_calculation",
                  json{{"opId", op()}, {"jobId", job_id}, {"taxCode", "ust19"}}.dump());
  };
  EXPECT_EQ(draft()["code"], "invoicing_not_configured");
  auto configured = h.state->with(
      [&](brenvolta_store::Store& store) -> brenvolta_desktop_lib::CommandResult<void> {
        // The configuration as the settings page would store it.
        auto config = brenvolta_core::json::read_value<brenvolta_core::invoice::InvoicingConfig>(
            json::parse(R"({
      "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
                 "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
      "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                     "treatment": "taxable", "invoice_note": null}],
      "tax_rounding": "per_tax_code_total",
      "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
      "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
      "payment_terms_days": 14})"));
        // ASSERT_ macros return without a value, which a lambda returning CommandResult<void>
        // doesn't allow, so the checks in here use EXPECT_.
        EXPECT_TRUE(config);
        auto ctx = store.local_context();
        EXPECT_TRUE(ctx);
        auto stored = store.write([&](brenvolta_store::SqliteTx& tx) {
          return brenvolta_core::services::invoicing::update_invoicing_config(
              tx, *ctx, brenvolta_core::OperationId::new_id(), std::nullopt, *config);
        });
        EXPECT_TRUE(stored) << stored.error().message();
        return {};
      });
  ASSERT_TRUE(configured);
  EXPECT_EQ(draft()["code"], "calculation_missing");
  ASSERT_EQ(save(roof(4500), nullptr)["calculation"]["version"], 1);
  auto made = draft();
  ASSERT_TRUE(made.contains("id")) << made.dump();
  EXPECT_EQ(made["status"], "open");
  EXPECT_EQ(made["job_id"], job_id);
}

// The preview computes from its argument alone. A malformed id is reported before the absent
// workspace, while get_pdr_settings has no argument to refuse and so reports the workspace.
TEST(CaseCommandsWithoutDatabase, PreviewNeedsNoWorkspaceAndIdsAreCheckedFirst) {
  CommandHarness h;
  auto totals = h.json("preview_calculation", json{{"data", roof(4500)}}.dump());
  EXPECT_EQ(totals["net_total"], 4500) << totals.dump();
  auto invalid = roof(4500);
  invalid["hourly_rate"] = -1;
  auto refused = h.json("preview_calculation", json{{"data", invalid}}.dump());
  EXPECT_EQ(refused["kind"], "validation");
  EXPECT_EQ(refused["code"], "validation_failed");

  auto bad_id = h.json("get_case", R"({"id":"nope"})");
  EXPECT_EQ(bad_id["code"], "invalid_id");
  EXPECT_EQ(bad_id["message"], "invalid id nope");
  auto uninitialized = h.json("get_pdr_settings");
  EXPECT_EQ(uninitialized["code"], "workspace_not_initialized") << uninitialized.dump();
}

}  // namespace
