#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/commands/table.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "dispatch_fixture.hpp"

// The whole command table over a fresh database in a temporary folder, with
// scripted platform services.
class CommandHarness {
 public:
  CommandHarness() : CommandHarness(std::filesystem::path()) {}
  explicit CommandHarness(std::filesystem::path resources)
      : platform(std::move(resources)),
        state(brenvolta_desktop_lib::state::AppState::open(dir.file("kestrulan.db"),
                                                           memory_email_services())),
        dispatcher(brenvolta_desktop_lib::command_table(), {*state, platform}, runtime) {}

  // The database in the folder "real", reached through "linked", a symbolic
  // link to that folder.
  struct LinkedDatabaseFolder {};
  explicit CommandHarness(LinkedDatabaseFolder)
      : platform(std::filesystem::path()),
        state(brenvolta_desktop_lib::state::AppState::open(linked_database(),
                                                           memory_email_services())),
        dispatcher(brenvolta_desktop_lib::command_table(), {*state, platform}, runtime) {}

  // Invokes `command` with `args` (JSON text) and waits for its one answer.
  brenvolta_desktop_lib::dispatch::Answer call(const std::string& command,
                                               const std::string& args = "{}") {
    return call_payload(command, nlohmann::json::parse(args));
  }

  brenvolta_desktop_lib::dispatch::Answer call_payload(
      const std::string& command, brenvolta_desktop_lib::dispatch::Payload payload) {
    const std::size_t before = log.answers().size();
    dispatcher.dispatch({command, std::move(payload), log.responder(command)});
    return log.wait_for(before + 1).back();
  }

  // The answer's JSON (result or error object); the rejection text as a JSON string.
  nlohmann::json json(const std::string& command, const std::string& args = "{}") {
    const auto answer = call(command, args);
    if (answer.kind == brenvolta_desktop_lib::dispatch::Answer::Kind::rejected) {
      return answer.body;
    }
    return nlohmann::json::parse(answer.body);
  }

  // Creates the workspace of a fresh database.
  void initialize() {
    call(
        "initialize_workspace",
        R"({"input":{"organization_name":"Beulen PDR","owner_display_name":"Mia","device_name":"Werkstatt"}})");
  }

  // Saves an invoicing configuration (issuer "Beulen PDR GmbH" with a bank
  // account, tax code "ust19", series "RE-" and "ST-" of width 5, 14 days).
  void configure_invoicing() {
    call("update_invoicing_config", R"({"opId":")" + new_op_id() + R"(","expectedVersion":null,
      "config":{"issuer":{"name":"Beulen PDR GmbH","street":"Hauptstr. 1","postal_code":"12345",
        "city":"Musterstadt","country_code":"DE","tax_number":"12/345/67890",
        "bank":{"account_holder":"Beulen PDR GmbH","iban":"DE02120300000000202051",
                "bic":"BYLADEM1001","bank_name":null}},
      "tax_codes":[{"code":"ust19","label":"USt 19 %","rate_percent":"19","treatment":"taxable",
                    "invoice_note":null}],
      "tax_rounding":"per_tax_code_total",
      "invoice_series":{"series":"RE","prefix":"RE-","width":5,"yearly_reset":false},
      "cancellation_series":{"series":"ST","prefix":"ST-","width":5,"yearly_reset":false},
      "payment_terms_days":14}})");
  }

  // Creates the customer "Huber", Ringstr. 5, 80331 München; answers it.
  nlohmann::json create_customer() {
    const nlohmann::json args = {{"opId", new_op_id()},
                                 {"data",
                                  {{"kind", "individual"},
                                   {"last_name", "Huber"},
                                   {"street", "Ringstr. 5"},
                                   {"postal_code", "80331"},
                                   {"city", "München"},
                                   {"country_code", "DE"}}}};
    return json("create_customer", args.dump());
  }

  // Issues today to `customer_id` an invoice of one line "Delle" at 100.00 €
  // net with the tax code "ust19" (configure_invoicing's); answers the issued
  // document.
  nlohmann::json issue_invoice(const nlohmann::json& customer_id) {
    const std::string today = brenvolta_core::Timestamp::now().date().to_string();
    const nlohmann::json line = {{"description", "Delle"},  {"quantity", "1"},
                                 {"unit", nullptr},         {"unit_price", 10000},
                                 {"discount_percent", "0"}, {"tax_code", "ust19"}};
    const nlohmann::json draft_args = {{"opId", new_op_id()},
                                       {"data",
                                        {{"customer_id", customer_id},
                                         {"job_id", nullptr},
                                         {"service_date", today},
                                         {"lines", nlohmann::json::array({line})}}}};
    const auto draft = json("create_draft", draft_args.dump());
    const nlohmann::json issue_args = {{"opId", new_op_id()},
                                       {"draftId", draft["id"]},
                                       {"version", draft["version"]},
                                       {"issueDate", today}};
    return json("issue_invoice", issue_args.dump());
  }

  std::filesystem::path linked_database() {
    std::filesystem::create_directory(dir.file("real"));
    std::filesystem::create_directory_symlink(dir.file("real"), dir.file("linked"));
    return dir.file("linked") / "kestrulan.db";
  }

  static std::string new_op_id() { return brenvolta_core::OperationId::new_id().to_string(); }

  TempDir dir;
  brenvolta_desktop_lib::platform::ScriptedPlatform platform;
  std::unique_ptr<brenvolta_desktop_lib::state::AppState> state;
  AnswerLog log;
  brenvolta_desktop_lib::dispatch::Dispatcher dispatcher;
  // Declared last, so it shuts down first: a task still running when the
  // harness ends finishes while the dispatcher, the log and the state it uses
  // are still there. The dispatcher, built before it, only keeps a reference.
  brenvolta_desktop_lib::Runtime runtime{2};
};
