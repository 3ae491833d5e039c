/*
 * Drives the workspace commands through CommandHarness and checks what they answer while the store
 * is new, set up, closed or blocked by an unfinished restore. call() gives the raw answer, used
 * where the exact bytes and the order of members matter; json() gives it parsed, used where only
 * the content counts. Each test has its own harness and so starts from a database without a
 * workspace. Tests reach the error states by closing or reopening the store behind h.state, then
 * ask app_status what became of it.
 */
#include <gtest/gtest.h>

#include <brenvolta_store/restore.hpp>
#include <string>

#include "command_harness.hpp"

using brenvolta_desktop_lib::dispatch::Answer;
using nlohmann::json;

namespace {

// The expected app_status answer in parsed form, where member order plays no part. Values that may
// be absent are taken as json, so that nullptr becomes null. The supported schema version 9 and
// the app version are fixed here and again in the texts compared byte for byte, so a change of
// either has to be made in both places.
json status_of(CommandHarness& h, const std::string& state, const json& workspace,
               const json& error, const json& schema_version, const json& pending) {
  return {{"state", state},
          {"workspace", workspace},
          {"error", error},
          {"database_path", h.dir.file("kestrulan.db").string()},
          {"schema_version", schema_version},
          {"supported_schema_version", 9},
          {"pending_sync_events", pending},
          {"app_version", "0.4.0"}};
}

// The shape shared by errors that a command itself raises. Without field errors, fields is an
// empty array and not null.
json error_of(const std::string& kind, const std::string& code, const std::string& message,
              json fields = json::array()) {
  return {{"code", code}, {"fields", fields}, {"kind", kind}, {"message", message}};
}

}  // namespace

// Opening the store already brings a new database to schema version 9; what is still missing is
// the workspace.
TEST(WorkspaceCommands, NewDatabaseNeedsSetup) {
  CommandHarness h;
  const Answer answer = h.call("app_status");
  ASSERT_EQ(answer.kind, Answer::Kind::json);
  // The path is pasted in without JSON escaping, so it must hold no quote or backslash.
  EXPECT_EQ(answer.body,
            R"({"state":"needs_setup","workspace":null,"error":null,"database_path":")" +
                h.dir.file("kestrulan.db").string() +
                R"(","schema_version":9,"supported_schema_version":9,"pending_sync_events":0,)"
                R"("app_version":"0.4.0"})");
  // app_status reads no key: any payload will do.
  EXPECT_EQ(h.call_payload("app_status", brenvolta_desktop_lib::dispatch::RawBody{"x"}).body,
            answer.body);
  EXPECT_EQ(h.call("app_status", "[1]").body, answer.body);
  EXPECT_EQ(h.call("app_status", "null").body, answer.body);
}

TEST(WorkspaceCommands, InitializeWorkspaceThenReady) {
  CommandHarness h;
  // The name is stored without its surrounding spaces, and the unknown member extra is ignored.
  const json created = h.json(
      "initialize_workspace",
      R"({"input":{"organization_name":"  Beulen PDR ","owner_display_name":"Mia","device_name":"Werkstatt","extra":1}})");
  // Refused arguments are answered with a plain string, on which the lookup by name below would
  // throw.
  ASSERT_TRUE(created.is_object()) << created;
  EXPECT_EQ(created["organization_name"], "Beulen PDR");
  std::vector<std::string> keys;
  // ordered_json keeps the members as they came; plain json would sort them by name and hide their
  // order.
  const auto status = nlohmann::ordered_json::parse(h.call("app_status").body);
  for (const auto& [key, value] : status["workspace"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "organization_id", "organization_name",
                                            "device_id", "created_at"}));
  // Setting up the workspace queues no sync event, so the pending count stays 0.
  EXPECT_EQ(h.json("app_status"), status_of(h, "ready", created, nullptr, 9, 0));

  // The input may also be an array of the three values. It is well formed here, so the refusal
  // comes from the existing workspace, which the next check finds unchanged.
  EXPECT_EQ(h.json("initialize_workspace", R"({"input":["Other","Someone","Laptop"]})"),
            error_of("rule", "workspace_already_initialized",
                     "business rule violated: workspace_already_initialized"));
  EXPECT_EQ(h.json("app_status")["workspace"], created);
}

// The ready and the error status, byte for byte: members in declaration
// order, the workspace and the error nested in their own orders.
TEST(WorkspaceCommands, StatusTextInEveryState) {
  CommandHarness h;
  const Answer created = h.call(
      "initialize_workspace",
      R"({"input":{"organization_name":"Beulen \"PDR\" \u00e4","owner_display_name":"Mia","device_name":"W"}})");
  ASSERT_EQ(created.kind, Answer::Kind::json) << created.body;
  const std::string path = h.dir.file("kestrulan.db").string();
  EXPECT_EQ(h.call("app_status").body,
            R"({"state":"ready","workspace":)" + created.body +
                R"(,"error":null,"database_path":")" + path +
                R"(","schema_version":9,"supported_schema_version":9,"pending_sync_events":0,)"
                R"("app_version":"0.4.0"})");
  // Ids and time differ from run to run and are taken from the answer itself, so this comparison
  // pins the order and the escaping, not those values.
  const json workspace = json::parse(created.body);
  EXPECT_EQ(created.body, R"({"id":")" + workspace["id"].get<std::string>() +
                              R"(","organization_id":")" +
                              workspace["organization_id"].get<std::string>() +
                              R"(","organization_name":"Beulen \"PDR\" ä","device_id":")" +
                              workspace["device_id"].get<std::string>() + R"(","created_at":")" +
                              workspace["created_at"].get<std::string>() + R"("})");

  // With the store closed, the values read from the database turn null, while the path and both
  // program versions are still reported.
  h.state->close();
  EXPECT_EQ(h.call("app_status").body,
            R"({"state":"error","workspace":null,"error":{"code":"database_unavailable",)"
            R"("fields":[],"kind":"unavailable","message":"database is not open"},)"
            R"("database_path":")" +
                path +
                R"(","schema_version":null,"supported_schema_version":9,)"
                R"("pending_sync_events":null,"app_version":"0.4.0"})");
}

// Arguments that do not fit the expected structure are answered with a string, blank values with a
// validation error as an object. Blank fields are reported together, with device_name before
// owner_display_name although the input has them the other way round. A space or a tab alone
// counts as blank.
TEST(WorkspaceCommands, InitializeWorkspaceInputs) {
  struct Case {
    std::string args;
    json answer;
  };
  const std::string prefix = "invalid args `input` for command `initialize_workspace`: ";
  const Case cases[] = {
      {R"({})", prefix + "command initialize_workspace missing required key input"},
      {R"({"input":null})", prefix + "invalid type: null, expected struct InitInput"},
      {R"({"input":"Beulen"})",
       prefix + "invalid type: string \"Beulen\", expected struct InitInput"},
      {R"({"input":{"organization_name":"A","owner_display_name":"B"}})",
       prefix + "missing field `device_name`"},
      {R"({"input":{"organization_name":"A","owner_display_name":5,"device_name":"C"}})",
       prefix + "invalid type: integer `5`, expected a string"},
      {R"({"input":["A","B"]})",
       prefix + "invalid length 2, expected struct InitInput with 3 elements"},
      {R"({"input":["A","B","C","D"]})",
       prefix + "invalid length 4, expected fewer elements in array"},
      {R"({"input":{"organization_name":" ","owner_display_name":"","device_name":"\t"}})",
       error_of("validation", "validation_failed",
                "validation failed: organization_name: required, device_name: required, "
                "owner_display_name: required",
                json::array({{{"code", "required"}, {"field", "organization_name"}},
                             {{"code", "required"}, {"field", "device_name"}},
                             {{"code", "required"}, {"field", "owner_display_name"}}}))},
  };
  // One harness serves all cases because each is refused; the last check shows that none of them
  // created a workspace.
  CommandHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(h.json("initialize_workspace", c.args), c.answer);
  }
  EXPECT_EQ(h.json("app_status")["state"], "needs_setup");
}

TEST(WorkspaceCommands, ClosedStoreReportsAndKeepsTheError) {
  CommandHarness h;
  h.state->close();
  const json unavailable = error_of("unavailable", "database_unavailable", "database is not open");
  EXPECT_EQ(h.json("app_status"), status_of(h, "error", nullptr, unavailable, nullptr, nullptr));
  EXPECT_EQ(h.state->open_error()->code, "database_unavailable");
  EXPECT_EQ(h.json("app_status")["error"], unavailable);
  // These arguments would be accepted by an open store, so the error is the store's.
  EXPECT_EQ(h.json("initialize_workspace", R"({"input":["A","B","C"]})"), unavailable);
  // Commands that need no store answer as usual.
  EXPECT_EQ(h.json("update_status"), (json{{"configured", false}, {"current_version", "0.4.0"}}));
  EXPECT_EQ(h.call("log_frontend_error", R"({"message":"x"})"), Answer::null());
}

TEST(WorkspaceCommands, InterruptedRestoreIsReportedAndStaysClosed) {
  CommandHarness h;
  // The journal has to be in place before reopen(), which then refuses to open the store.
  write_file(brenvolta_store::backup::restore_journal_path(h.dir.file("kestrulan.db")), "{}");
  h.state->reopen();
  const json status = h.json("app_status");
  EXPECT_EQ(status["state"], "error");
  EXPECT_EQ(status["error"]["kind"], "backup");
  EXPECT_EQ(status["error"]["code"], "backup_failed");
  // Only this part of the message is fixed; the rest of the wording may change.
  EXPECT_NE(status["error"]["message"].get<std::string>().find("restore was interrupted"),
            std::string::npos);
  EXPECT_EQ(status["schema_version"], nullptr);
  EXPECT_EQ(status["pending_sync_events"], nullptr);
  EXPECT_EQ(h.json("app_status"), status);
  // The journal holds an empty object, from which recovery fails too.
  EXPECT_EQ(h.json("recover_restore")["kind"], "backup");
}

TEST(WorkspaceCommands, RecoverRestoreWithoutJournalReopens) {
  CommandHarness h;
  h.state->close();
  EXPECT_EQ(h.json("recover_restore"), "NothingToRecover");
  // The second call finds the store open again and gives the same answer, a JSON string with its
  // quotes.
  EXPECT_EQ(h.call("recover_restore").body, R"("NothingToRecover")");
  // A store still closed would report error here.
  EXPECT_EQ(h.json("app_status")["state"], "needs_setup");
}
