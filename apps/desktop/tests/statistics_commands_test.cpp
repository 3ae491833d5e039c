// The statistics of a period through the command table: the facts gathered
// from invoices, payments, cancellations, vehicles and saved calculations,
// the checks of the period, and the statistics report saved and opened.
#include <gtest/gtest.h>

#include <brenvolta_core/json.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdio>
#include <filesystem>
#include <kestrulan_testing/shell_run.hpp>
#include <string>

#include "command_harness.hpp"

using nlohmann::json;

namespace {

// Each call makes a new operation id, so no two commands sent by these tests share one.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// Drafts, invoices, payments and cancellations are all dated with this day, so a period from today
// to today takes them in and one ending the day before leaves them out.
std::string today() {
  return brenvolta_core::Timestamp::now().date().to_string();
}

// One line of `cents` net at 19 %.
json lines_of(int cents) {
  // Quantity 1 without discount makes the net equal to `cents`: 10000 gives 100,00 € net and, with
  // 19 % tax, 119,00 € gross.
  return json::array({{{"description", "Delle Motorhaube"},
                       {"quantity", "1"},
                       {"unit", "Stk"},
                       {"unit_price", cents},
                       {"discount_percent", "0"},
                       {"tax_code", "ust19"}}});
}

// A calculation of one panel at 150,00 € net.
json calculation() {
  brenvolta_core::pdr::CalculationData d;
  d.hourly_rate = brenvolta_core::Money::from_cents(8500);
  brenvolta_core::pdr::PanelEntry bonnet;
  bonnet.panel = brenvolta_core::pdr::Panel::Motorhaube;
  bonnet.pricing = brenvolta_core::pdr::PanelPrice{brenvolta_core::Money::from_cents(15000)};
  d.panels = {bonnet};
  return json::parse(brenvolta_core::json::to_ordered(d).dump());
}

// Starts each test with an initialized workspace, configured invoicing and two customers. The
// helpers build on one another: a job gets its calculation and its final status, a draft takes the
// job's id and becomes an invoice, and payments and cancellations name the invoice's id.
class StatisticsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    h.configure_invoicing();
    business = ok("create_customer", {{"opId", op()},
                                      {"data",
                                       {{"kind", "business"},
                                        {"company_name", "Autohaus Berger KG"},
                                        {"street", "Ringstr. 5"},
                                        {"postal_code", "80331"},
                                        {"city", "München"},
                                        {"country_code", "DE"}}}})["id"];
    individual = ok("create_customer", {{"opId", op()},
                                        {"data",
                                         {{"kind", "individual"},
                                          {"first_name", "Jana"},
                                          {"last_name", "Huber"},
                                          {"street", "Hauptstr. 9"},
                                          {"postal_code", "12345"},
                                          {"city", "Musterstadt"},
                                          {"country_code", "DE"}}}})["id"];
  }

  // The answer of a command that must succeed.
  json ok(const std::string& command, const json& args) {
    const auto answer = h.json(command, args.dump());
    // An error answer is told by `kind` and `fields` together, as `kind` by itself is also a field
    // of customer data. A failure is recorded but does not stop the test, and the answer is
    // returned either way.
    EXPECT_FALSE(answer.is_object() && answer.contains("kind") && answer.contains("fields"))
        << command << ": " << answer.dump();
    return answer;
  }

  // A job of the customer with its calculation saved, moved to
  // "abgeschlossen".
  json finished_job(const json& customer, const json& damage_type) {
    auto job =
        ok("create_job",
           {{"opId", op()}, {"data", {{"customer_id", customer}, {"damage_type", damage_type}}}});
    ok("save_calculation", {{"opId", op()},
                            {"jobId", job["id"]},
                            {"expectedVersion", nullptr},
                            {"data", calculation()}});
    return ok(
        "change_job_status",
        {{"opId", op()}, {"id", job["id"]}, {"version", job["version"]}, {"to", "abgeschlossen"}});
  }

  // Writes a draft and issues it at once, handing on the id and version the draft came back with.
  // Without a `job_id` the invoice belongs to no job, and the statistics then list its revenue
  // under "Ohne Angabe" among the damage types.
  json issue(const json& customer, int cents, const json& job_id = nullptr) {
    auto draft = ok("create_draft", {{"opId", op()},
                                     {"data",
                                      {{"customer_id", customer},
                                       {"job_id", job_id},
                                       {"service_date", today()},
                                       {"lines", lines_of(cents)}}}});
    return ok("issue_invoice", {{"opId", op()},
                                {"draftId", draft["id"]},
                                {"version", draft["version"]},
                                {"issueDate", today()}});
  }

  // The amount is gross, unlike the net cents given to `issue`: 11900 settles an invoice issued
  // with 10000.
  void pay(const json& document_id, int cents) {
    ok("record_payment", {{"opId", op()},
                          {"input",
                           {{"document_id", document_id},
                            {"amount", cents},
                            {"method", "cash"},
                            {"received_on", today()}}}});
  }

  // Does not go through `ok`, since the tests of refused periods need the error answer itself.
  json statistics(const std::string& from, const std::string& to) {
    return h.json("statistics", json{{"from", from}, {"to", to}}.dump());
  }

  CommandHarness h;
  json business;
  json individual;
};

}  // namespace

TEST_F(StatisticsCommands, GathersRevenuePaymentsVehiclesAndUnbilledCalculations) {
  // 100,00 € net (119,00 € gross) of which 59,50 € paid: half of the net
  // counts as paid. Its job is billed, so its calculation is not unbilled.
  const auto hail = finished_job(business, "Hagel");
  const auto invoice = issue(business, 10000, hail["id"]);
  pay(invoice["id"], 5950);
  // Cancelled: the invoice and its cancellation count with nothing paid or
  // open, and offset each other.
  const auto cancelled = issue(individual, 2500, finished_job(individual, "   ")["id"]);
  // The cancellation carries today's date as well, so it falls into the same period as its invoice
  // and takes the 2500 off again.
  ok("cancel_invoice",
     {{"opId", op()}, {"id", cancelled["id"]}, {"issueDate", today()}, {"reason", "Doppelt"}});
  issue(individual, 4000);
  // Back to "abgeschlossen" after the cancellation, its calculation is
  // unbilled again, like that of the job never invoiced.
  finished_job(individual, nullptr);
  ok("create_vehicle", {{"opId", op()}, {"data", {{"customer_id", business}, {"make", "VW"}}}});
  ok("create_vehicle", {{"opId", op()}, {"data", {{"make", "Audi"}}}});

  const auto s = statistics(today(), today());
  EXPECT_EQ(s["from"], today());
  EXPECT_EQ(s["to"], today());
  // The two standing invoices make 10000 + 4000; the cancelled 2500 and its cancellation add up to
  // nothing.
  EXPECT_EQ(s["total_net"], 14000);
  EXPECT_EQ(s["by_customer"], json::parse(R"([{"label":"Autohaus Berger KG","net":10000},
                                                {"label":"Jana Huber","net":4000}])"));
  EXPECT_EQ(s["vehicles_by_customer"], json::parse(R"([{"label":"Autohaus Berger KG","count":1},
                                                         {"label":"Ohne Kunde","count":1}])"));
  ASSERT_EQ(s["by_month"].size(), 1u);
  EXPECT_EQ(s["by_month"][0], (json{{"month", today().substr(0, 7)}, {"net", 14000}}));
  EXPECT_EQ(s["by_kind"], json::parse(R"({"individual":4000,"business":10000})"));
  EXPECT_EQ(s["by_damage_type"], json::parse(R"([{"label":"Hagel","net":10000},
                                                   {"label":"Ohne Angabe","net":4000}])"));
  // Each row has one value per damage type, in the order of `damage_types`, with 0 where the
  // customer has no revenue of that type.
  EXPECT_EQ(s["damage_by_customer"], json::parse(R"({"damage_types":["Hagel","Ohne Angabe"],
      "rows":[{"customer":"Autohaus Berger KG","values":[10000,0]},
              {"customer":"Jana Huber","values":[0,4000]}]})"));
  // Paid is 10000 * 5950 / 11900 = 5000. Unpaid is the other 5000 plus the 4000 invoice without a
  // payment. Unbilled is 2 * 15000, from the job whose invoice was cancelled and the one not
  // invoiced.
  EXPECT_EQ(s["payment"], json::parse(R"({"paid":5000,"unpaid":9000,"unbilled":30000})"));

  // The keys in their order.
  std::vector<std::string> keys;
  // The plain json type sorts its keys by name, so the body is parsed as ordered_json, which keeps
  // them as they were sent.
  const auto ordered = nlohmann::ordered_json::parse(
      h.call("statistics", json{{"from", today()}, {"to", today()}}.dump()).body);
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"from", "to", "total_net", "by_customer",
                                            "vehicles_by_customer", "by_month", "by_kind",
                                            "by_damage_type", "damage_by_customer", "payment"}));

  // The day before holds nothing but its one month.
  const auto before = brenvolta_core::Timestamp::now().date().add_days(-1)->to_string();
  // Vehicles and calculations are created without a date in their commands, yet they too are
  // missing from the day before, so the period applies to them as well as to invoices.
  const auto empty = statistics(before, before);
  EXPECT_EQ(empty["total_net"], 0);
  EXPECT_EQ(empty["by_customer"], json::array());
  EXPECT_EQ(empty["vehicles_by_customer"], json::array());
  EXPECT_EQ(empty["payment"], json::parse(R"({"paid":0,"unpaid":0,"unbilled":0})"));
}

TEST_F(StatisticsCommands, RefusesBadDatesAndReversedPeriods) {
  struct Case {
    std::string from, to, code, message;
  };
  // The first date has the right form but names a day that does not exist. In the third case both
  // dates are bad and the message names `from`, so `from` is checked first; the order of the two
  // is compared once both can be read.
  for (const auto& c : std::vector<Case>{
           {"2026-02-30", "2026-03-31", "invalid_date", "2026-02-30"},
           {"2026-03-01", "31.03.2026", "invalid_date", "31.03.2026"},
           {"01.03.2026", "x", "invalid_date", "01.03.2026"},
           {"2026-03-01", "2026-02-28", "invalid_period", "from is after to"},
       }) {
    const auto answer = statistics(c.from, c.to);
    EXPECT_EQ(answer["kind"], "validation") << c.from;
    EXPECT_EQ(answer["code"], c.code) << c.from;
    EXPECT_EQ(answer["message"], c.message) << c.from;
  }
  // A period of one day is allowed, and its month is listed although nothing was invoiced in it.
  EXPECT_EQ(statistics("2026-03-01", "2026-03-01")["by_month"].size(), 1u);
}

TEST(StatisticsWithoutWorkspace, ReportsTheMissingWorkspaceBeforeTheDates) {
  CommandHarness h;
  // "bad" would be refused as a date in an initialized workspace, so the code here shows that the
  // workspace is checked first.
  const auto answer = h.json("statistics", R"({"from":"bad","to":"2026-01-01"})");
  EXPECT_EQ(answer["code"], "workspace_not_initialized");
}

TEST_F(StatisticsCommands, ReportIsRenderedThenSavedWhereChosenAndOpened) {
  const auto invoice = issue(business, 10000, finished_job(business, "Hagel")["id"]);
  // 11900 is the full gross of 10000 net, hence the 100 % paid and 0 % unpaid expected in the
  // report.
  pay(invoice["id"], 11900);
  const json period = {{"from", today()}, {"to", today()}};
  using brenvolta_desktop_lib::platform::DialogKind;

  // Cancelled: nothing is written.
  EXPECT_EQ(h.call("statistics_report", period.dump()).body, "null");
  const auto shown = h.platform.shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, DialogKind::save_file);
  EXPECT_EQ(shown[0].options.title, "Bericht speichern");
  EXPECT_EQ(shown[0].options.file_name, "Auswertung " + today() + " bis " + today() + ".pdf");
  ASSERT_TRUE(shown[0].options.filter);
  EXPECT_EQ(shown[0].options.filter->name, "PDF");
  EXPECT_EQ(shown[0].options.filter->extensions, std::vector<std::string>{"pdf"});
  EXPECT_TRUE(h.platform.opened().empty());

  const auto target = h.dir.file("bericht.pdf");
  h.platform.queue_dialog({{target.string()}});
  EXPECT_EQ(ok("statistics_report", period), target.string());
  EXPECT_EQ(h.platform.opened(), std::vector<std::string>{target.string()});
  const auto text = pdf_file_text(target);
  for (const std::string expected :
       {"Auswertung", "Beulen PDR GmbH", "Gesamtumsatz netto", "100,00 €", "Autohaus Berger KG",
        "Hagel", "Bezahlt (100 %)", "Unbezahlt (0 %)"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
  }

  // The opener fails: the file stays written.
  std::filesystem::remove(target);
  h.platform.fail_opener("no viewer");
  h.platform.queue_dialog({{target.string()}});
  const auto failed = h.json("statistics_report", period.dump());
  EXPECT_EQ(failed["kind"], "io");
  EXPECT_EQ(failed["code"], "open_failed");
  EXPECT_EQ(failed["message"], "no viewer");
  EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(StatisticsCommands, ReportRefusesBeforeAnyDialog) {
  EXPECT_EQ(h.json("statistics_report", R"({"from":"2026-03-01","to":"2026-02-28"})")["code"],
            "invalid_period");
  EXPECT_EQ(h.json("statistics_report", R"({"from":"01.03.2026","to":"2026-02-28"})")["message"],
            "01.03.2026");

  // A workspace of its own without `configure_invoicing`, which the fixture's has; the valid dates
  // leave the missing configuration as the reason for the refusal.
  CommandHarness unconfigured;
  unconfigured.initialize();
  const auto answer =
      unconfigured.json("statistics_report", R"({"from":"2026-01-01","to":"2026-03-31"})");
  EXPECT_EQ(answer["kind"], "rule");
  EXPECT_EQ(answer["code"], "invoicing_not_configured");
  EXPECT_TRUE(h.platform.shown_dialogs().empty());
  EXPECT_TRUE(unconfigured.platform.shown_dialogs().empty());
}
