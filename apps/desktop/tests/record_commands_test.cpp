/*
 * Sends the record commands for customers, vehicles, employees, jobs and the change history as
 * JSON text through CommandHarness and compares the answers, often as whole JSON values. The first
 * two tests use a harness of their own, one without a workspace and one with its database closed;
 * the fixture's tests start from an empty, initialized workspace. Within a test the steps build on
 * each other: a successful change raises a record's version, and the next change has to name the
 * new one. The last test also calls the functions behind the lists directly on the same state, to
 * compare two ways of producing an answer.
 */
#include <gtest/gtest.h>

#include <brenvolta_desktop/commands/records.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <map>
#include <string>
#include <vector>

#include "command_harness.hpp"

using brenvolta_desktop_lib::dispatch::Answer;
using nlohmann::json;

namespace {

// Builds the complete error object. Tests compare it as a whole, so an additional, missing or
// changed key fails them too; `fields` is an empty array unless an error concerns single fields.
json error_of(const std::string& kind, const std::string& code, const std::string& message,
              json fields = json::array()) {
  return {{"code", code}, {"fields", fields}, {"kind", kind}, {"message", message}};
}

// A fresh operation id for every write.
std::string op() {
  // Tests also use such an id where they need a well-formed one that belongs to no stored record.
  return brenvolta_core::OperationId::new_id().to_string();
}

// Starts each test with an initialized workspace that holds no records, so the tests can compare
// complete lists.
class RecordCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.initialize(); }

  // Pastes its arguments into JSON text unescaped. `last_name` must therefore already be valid
  // inside a JSON string, and `extra` must begin with a comma, such as `,"notes":"x"`, because it
  // follows the last field of the data. The country code is sent in lower case and comes back as
  // "DE".
  json customer(const std::string& last_name, const std::string& extra = "") {
    return h.json("create_customer",
                  R"({"opId":")" + op() +
                      R"(","data":{"kind":"individual","first_name":"Jana","last_name":")" +
                      last_name + R"(","country_code":"de")" + extra + "}}");
  }
  // The owner, model and registration number are JSON values and not strings, so that a test can
  // pass null for a vehicle without them.
  json vehicle(const json& customer_id, const std::string& make, const json& model,
               const json& registration) {
    json data = {{"customer_id", customer_id},
                 {"make", make},
                 {"model", model},
                 {"registration_number", registration}};
    return h.json("create_vehicle", json{{"opId", op()}, {"data", data}}.dump());
  }
  // Returns whatever the command answers. For refused data that is the error, which some tests
  // compare directly.
  json job(const json& data) {
    return h.json("create_job", json{{"opId", op()}, {"data", data}}.dump());
  }

  CommandHarness h;
};

}  // namespace

// The harness is not initialized here. Each call is well formed, so the missing workspace is the
// only thing left to complain about.
TEST(RecordCommandsBeforeSetUp, NeedTheWorkspace) {
  CommandHarness h;
  const json uninitialized = error_of("rule", "workspace_not_initialized",
                                      "business rule violated: workspace_not_initialized");
  // No record has this id, yet get_customer, get_vehicle and get_job must report the missing
  // workspace and not a missing record: that check comes first.
  const std::string id = op();
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"list_customers", R"({"includeArchived":false})"},
      {"get_customer", R"({"id":")" + id + R"("})"},
      {"create_customer",
       R"({"opId":")" + op() +
           R"(","data":{"kind":"business","company_name":"X","country_code":"DE"}})"},
      {"list_vehicles", "{}"},
      {"get_vehicle", R"({"id":")" + id + R"("})"},
      {"list_employees", R"({"includeArchived":true})"},
      {"create_employee", R"({"opId":")" + op() + R"(","data":{"last_name":"Weber"}})"},
      {"list_jobs", "{}"},
      {"get_job", R"({"id":")" + id + R"("})"},
      {"calendar_jobs", R"({"from":"2025-03-01","to":"2025-03-31"})"},
      {"change_job_status",
       R"({"opId":")" + op() + R"(","id":")" + id + R"(","version":1,"to":"besichtigung"})"},
  };
  for (const auto& [command, args] : calls) {
    // Names the command in a failure message, since all calls share one expectation.
    SCOPED_TRACE(command);
    EXPECT_EQ(h.json(command, args), uninitialized);
  }
  // The change history needs no operation context.
  EXPECT_EQ(h.json("audit_trail", R"({"entityType":"customer","entityId":"x"})"), json::array());
}

// With valid arguments each call reaches the closed database and reports it; with malformed ids
// the argument error wins.
TEST(RecordCommandsClosed, AnswerDatabaseUnavailableAfterTheirOwnChecks) {
  CommandHarness h;
  h.initialize();
  // The workspace is set up before closing, so the answer cannot be the one for an uninitialized
  // workspace.
  h.state->close();
  const json unavailable = error_of("unavailable", "database_unavailable", "database is not open");
  const std::string id = op();
  // The change history is included here: it does without a workspace, as the test above shows, but
  // not without an open database.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"list_customers", R"({"includeArchived":false})"},
      {"get_customer", R"({"id":")" + id + R"("})"},
      {"update_customer",
       R"({"opId":")" + op() + R"(","id":")" + id +
           R"(","version":1,"data":{"kind":"business","company_name":"X","country_code":"DE"}})"},
      {"set_vehicle_archived",
       R"({"opId":")" + op() + R"(","id":")" + id + R"(","version":1,"archived":true})"},
      {"update_employee",
       R"({"opId":")" + op() + R"(","id":")" + id + R"(","version":1,"data":{"last_name":"W"}})"},
      {"create_job", R"({"opId":")" + op() + R"(","data":{"customer_id":")" + id + R"("}})"},
      {"audit_trail", R"({"entityType":"job","entityId":"x"})"},
  };
  for (const auto& [command, args] : calls) {
    SCOPED_TRACE(command);
    EXPECT_EQ(h.json(command, args), unavailable);
  }
  // Ids are parsed before the store is looked at.
  EXPECT_EQ(h.json("get_job", R"({"id":"42"})"),
            error_of("validation", "invalid_id", "invalid id 42"));
  // Both ids are malformed and only "abc" is reported, so opId is parsed before id.
  EXPECT_EQ(
      h.json("set_customer_archived", R"({"opId":"abc","id":"def","version":1,"archived":true})"),
      error_of("validation", "invalid_id", "invalid id abc"));
}

// Follows one customer from version 1 through an update (2) to archiving (3), with a repeated and
// two refused updates in between that must leave no trace.
TEST_F(RecordCommands, CustomerLifecycle) {
  const json created = customer("Roth");
  ASSERT_EQ(created["last_name"], "Roth") << created;
  EXPECT_EQ(created["country_code"], "DE");
  EXPECT_EQ(created["version"], 1);
  const std::string id = created["id"];

  // Same opId and arguments: the stored result, written once.
  const std::string op_id = op();
  // Kept as one text so that the second call repeats the first exactly, opId included.
  const std::string update =
      R"({"opId":")" + op_id + R"(","id":")" + id +
      R"(","version":1,"data":{"kind":"individual","last_name":"Roth-Berg","country_code":"DE"}})";
  const json updated = h.json("update_customer", update);
  EXPECT_EQ(updated["version"], 2);
  // Version 1 is outdated at this point, yet the repeat gets the stored answer and no conflict: a
  // known opId is recognised before the version is compared.
  EXPECT_EQ(h.json("update_customer", update), updated);
  // The same opId with another last name is no repeat, so it is refused instead of being answered
  // with the stored result.
  EXPECT_EQ(
      h.json(
          "update_customer",
          R"({"opId":")" + op_id + R"(","id":")" + id +
              R"(","version":1,"data":{"kind":"individual","last_name":"Other","country_code":"DE"}})")
          ["code"],
      "idempotency_mismatch");
  // A stale version.
  const json stale = h.json(
      "update_customer",
      R"({"opId":")" + op() + R"(","id":")" + id +
          R"(","version":1,"data":{"kind":"individual","last_name":"X","country_code":"DE"}})");
  // This call has a fresh opId, so its version is compared: it names 1 while the customer is at 2.
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["code"], "customer");

  const json view = h.json("get_customer", R"({"id":")" + id + R"("})");
  // Shows that the refused updates changed nothing: the stored customer still equals the answer to
  // the successful one.
  EXPECT_EQ(view,
            (json{{"customer", updated}, {"vehicles", json::array()}, {"jobs", json::array()}}));

  const json archived = h.json("set_customer_archived", R"({"opId":")" + op() + R"(","id":")" + id +
                                                            R"(","version":2,"archived":true})");
  EXPECT_NE(archived["archived_at"], nullptr);
  EXPECT_EQ(h.json("list_customers", R"({"includeArchived":false})"), json::array());
  // A search text of blanks counts as no search, so the archived customer is listed.
  EXPECT_EQ(h.json("list_customers", R"({"includeArchived":true,"search":"   "})"),
            json::array({archived}));

  const json history =
      h.json("audit_trail", R"({"entityType":"customer","entityId":")" + id + R"("})");
  // Six writes were sent: one create, four updates and one archiving. Only the three that changed
  // something are recorded, not the repeat or the two refused updates.
  ASSERT_EQ(history.size(), 3u) << history;
  std::vector<std::string> actions;
  for (const auto& entry : history) actions.push_back(entry["action"]);
  EXPECT_EQ(actions, (std::vector<std::string>{"created", "updated", "archived"}));
  EXPECT_EQ(history[0]["actor"], "Mia");
  EXPECT_EQ(history[2]["version"], 3);
  std::vector<std::string> keys;
  // nlohmann::json sorts the keys of an object, so checking their order needs the raw answer
  // parsed as ordered_json.
  const auto ordered = nlohmann::ordered_json::parse(
      h.call("audit_trail", R"({"entityType":"customer","entityId":")" + id + R"("})").body);
  for (const auto& [key, value] : ordered[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"at", "actor", "version", "action", "details"}));
}

// Checks which argument is blamed, and how, when several could be. Arguments that do not decode
// answer a plain string, while ids, dates and entity types that decode as text but are invalid
// answer an error object.
TEST_F(RecordCommands, ArgumentDecoding) {
  const std::string id = customer("Roth")["id"];
  const std::string data = R"("data":{"kind":"individual","last_name":"Roth","country_code":"DE"})";
  const std::string prefix = "invalid args `version` for command `update_customer`: ";
  // One call and its complete expected answer, which is either a string or an error object; json
  // can hold both.
  struct Case {
    std::string command;
    std::string args;
    json answer;
  };
  // The arguments are written as text because their spelling matters: 1.0 and 1e3 are whole
  // numbers but still refused as floating point, and 1e3 is reported as 1000.0. Where two
  // arguments are wrong, the expected answer names the first one checked: opId before id, and
  // `from` before `to`. The entity type is case-sensitive, and an entity id that is no UUID simply
  // finds no history.
  const Case cases[] = {
      {"update_customer",
       R"({"opId":")" + op() + R"(","id":")" + id + R"(","version":-1,)" + data + "}",
       prefix + "invalid value: integer `-1`, expected u64"},
      {"update_customer",
       R"({"opId":")" + op() + R"(","id":")" + id + R"(","version":1.0,)" + data + "}",
       prefix + "invalid type: floating point `1.0`, expected u64"},
      {"update_customer",
       R"({"opId":")" + op() + R"(","id":")" + id + R"(","version":1e3,)" + data + "}",
       prefix + "invalid type: floating point `1000.0`, expected u64"},
      {"update_customer",
       R"({"opId":")" + op() + R"(","id":")" + id + R"(","version":"1",)" + data + "}",
       prefix + "invalid type: string \"1\", expected u64"},
      {"update_customer", R"({"opId":")" + op() + R"(","id":")" + id + R"(",)" + data + "}",
       prefix + "command update_customer missing required key version"},
      {"create_customer", R"({"data":{"kind":"individual"}})",
       "invalid args `opId` for command `create_customer`: command create_customer missing "
       "required key opId"},
      {"create_customer",
       R"({"opId":")" + op() + R"(","data":{"kind":"privat","country_code":"DE"}})",
       "invalid args `data` for command `create_customer`: unknown variant `privat`, expected "
       "`individual` or `business`"},
      {"list_customers", "{}",
       "invalid args `includeArchived` for command `list_customers`: command list_customers "
       "missing required key includeArchived"},
      {"list_jobs", R"({"status":"Anfrage"})",
       "invalid args `status` for command `list_jobs`: unknown variant `Anfrage`, expected one of "
       "`anfrage`, `besichtigung`, `kalkulation`, `angebot_erstellt`, `freigegeben`, `eingeplant`, "
       "`in_bearbeitung`, `qualitaetskontrolle`, `abgeschlossen`, `abgerechnet`, `bezahlt`, "
       "`storniert`"},
      {"audit_trail", R"({"entityType":"employee","entityId":"x"})",
       error_of("validation", "invalid_entity_type", "employee")},
      {"audit_trail", R"({"entityType":"Customer","entityId":"x"})",
       error_of("validation", "invalid_entity_type", "Customer")},
      {"audit_trail", R"({"entityType":"customer","entityId":"not-a-uuid"})", json::array()},
      {"calendar_jobs", R"({"from":"2025-13-01","to":"2025-03-31"})",
       error_of("validation", "invalid_date", "2025-13-01")},
      {"calendar_jobs", R"({"from":"2025-02-30","to":"x"})",
       error_of("validation", "invalid_date", "2025-02-30")},
      {"calendar_jobs", R"({"from":"2025-02-01","to":"x"})",
       error_of("validation", "invalid_date", "x")},
      {"get_customer", R"({"id":")" + op() + R"("})",
       error_of("not_found", "customer", "customer not found")},
      {"get_vehicle", R"({"id":")" + op() + R"("})",
       error_of("not_found", "vehicle", "vehicle not found")},
      {"get_job", R"({"id":")" + op() + R"("})", error_of("not_found", "job", "job not found")},
      {"update_customer", R"({"opId":"abc","id":"def","version":1,)" + data + "}",
       error_of("validation", "invalid_id", "invalid id abc")},
      {"update_customer", R"({"opId":")" + op() + R"(","id":"def","version":1,)" + data + "}",
       error_of("validation", "invalid_id", "invalid id def")},
      {"update_customer", R"({"opId":"","id":"def","version":1,)" + data + "}",
       error_of("validation", "invalid_id", "invalid id ")},
  };
  for (const auto& c : cases) {
    // Many cases share a command, so the trace needs the arguments to tell them apart.
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(h.json(c.command, c.args), c.answer);
  }
}

// Uses one vehicle with an owner and all label parts, and one with only a make, to check the
// derived names and which views list which vehicle.
TEST_F(RecordCommands, VehicleRowsAndViews) {
  const json owner = customer("Roth");
  const json full = vehicle(owner["id"], "VW", "Golf", "K-AB 123");
  ASSERT_EQ(full["make"], "VW") << full;
  const json bare = vehicle(nullptr, "Opel", nullptr, nullptr);

  const json rows = h.json("list_vehicles", R"({"search":"  "})");
  ASSERT_EQ(rows.size(), 2u) << rows;
  // Rows are told apart by id, so the test does not depend on the order of the list.
  for (const auto& row : rows) {
    if (row["id"] == full["id"]) {
      EXPECT_EQ(row["customer_name"], "Jana Roth");
    } else {
      EXPECT_EQ(row["customer_name"], nullptr);
    }
  }
  // Only the owned vehicle matches; the one without an owner does not appear under a customer
  // filter.
  EXPECT_EQ(h.json("list_vehicles", json{{"customerId", owner["id"]}}.dump()).size(), 1u);
  EXPECT_EQ(h.json("list_vehicles", R"({"customerId":"nope"})"),
            error_of("validation", "invalid_id", "invalid id nope"));

  const json j1 = job({{"customer_id", owner["id"]}, {"vehicle_id", full["id"]}});
  // A job may combine a customer with a vehicle that does not belong to them. The checks on the
  // customer's view below rely on this.
  const json j2 = job({{"customer_id", owner["id"]}, {"vehicle_id", bare["id"]}});
  ASSERT_EQ(j1["status"], "anfrage") << j1;

  const json view = h.json("get_vehicle", json{{"id", full["id"]}}.dump());
  EXPECT_EQ(view["customer_name"], "Jana Roth");
  ASSERT_EQ(view["jobs"].size(), 1u);
  // The label joins make, model and registration number with a middle dot. Missing parts are
  // dropped together with their separator, so the second vehicle is just "Opel".
  EXPECT_EQ(view["jobs"][0]["vehicle_label"], "VW \u00b7 Golf \u00b7 K-AB 123");
  EXPECT_EQ(h.json("get_job", json{{"id", j2["id"]}}.dump())["vehicle_label"], "Opel");

  const json customer_view = h.json("get_customer", json{{"id", owner["id"]}}.dump());
  // Both jobs belong to the customer but only one vehicle does: a job does not make its vehicle
  // the customer's.
  EXPECT_EQ(customer_view["vehicles"].size(), 1u);
  ASSERT_EQ(customer_view["jobs"].size(), 2u);
  EXPECT_EQ(customer_view["jobs"][0]["id"], j2["id"]);  // highest job number first
  // Inside a customer's own view the job rows leave the customer's name out altogether, which
  // differs from a null value.
  EXPECT_FALSE(customer_view["jobs"][0].contains("customer_name"));

  // An archived vehicle is listed nowhere.
  const json archived_blocked =
      h.json("set_vehicle_archived",
             json{{"opId", op()}, {"id", full["id"]}, {"version", 1}, {"archived", true}}.dump());
  // The job j1 uses this vehicle and is still in status "anfrage", so archiving is refused.
  EXPECT_EQ(archived_blocked["code"], "vehicle_has_open_jobs");
}

// Takes a job from "anfrage" over "abgeschlossen" to "storniert" and checks the row, the
// transitions offered at each step and the history.
TEST_F(RecordCommands, JobRowsAndStatusChanges) {
  const json owner = customer("Roth");
  const json worker =
      h.json("create_employee",
             json{{"opId", op()}, {"data", {{"first_name", "Ali"}, {"last_name", "Kaya"}}}}.dump());
  const json created = job({{"customer_id", owner["id"]}, {"assigned_employee_id", worker["id"]}});
  ASSERT_EQ(created["status"], "anfrage") << created;
  const std::string id = created["id"];

  const json row = h.json("get_job", json{{"id", id}}.dump());
  EXPECT_EQ(row["customer_name"], "Jana Roth");
  EXPECT_EQ(row["vehicle_label"], nullptr);
  EXPECT_EQ(row["employee_name"], "Ali Kaya");
  EXPECT_EQ(row["allowed_transitions"],
            json::array({"besichtigung", "kalkulation", "abgeschlossen", "storniert"}));
  // A row is the job plus four derived fields. Without these it must equal the answer to
  // create_job, so a further field in rows has to be added to this list.
  json job_only = row;
  for (const char* key :
       {"customer_name", "vehicle_label", "employee_name", "allowed_transitions"}) {
    job_only.erase(key);
  }
  EXPECT_EQ(job_only, created);

  // Sends a status change with a fresh opId each time, so a second attempt is judged anew and not
  // answered as a repeat.
  const auto change = [&](std::uint64_t version, const std::string& to) {
    return h.json("change_job_status",
                  json{{"opId", op()}, {"id", id}, {"version", version}, {"to", to}}.dump());
  };
  EXPECT_EQ(change(1, "bezahlt"),
            error_of("rule", "invalid_transition",
                     "job status transition anfrage -> bezahlt is not allowed"));
  // Staying in the same status is no allowed transition either.
  EXPECT_EQ(change(1, "anfrage")["code"], "invalid_transition");
  // Still names version 1, because the two refused changes before it did not raise the version.
  EXPECT_EQ(change(1, "abgeschlossen")["status"], "abgeschlossen");
  EXPECT_EQ(h.json("get_job", json{{"id", id}}.dump())["allowed_transitions"],
            json::array({"storniert"}));
  EXPECT_EQ(change(2, "storniert")["status"], "storniert");
  // No transition leads out of "storniert", and the list carries the same derived field as
  // get_job.
  EXPECT_EQ(h.json("list_jobs", R"({"status":"storniert"})")[0]["allowed_transitions"],
            json::array());
  // A null status means no filter, just like leaving it out.
  EXPECT_EQ(h.json("list_jobs", R"({"status":null})").size(), 1u);
  EXPECT_EQ(h.json("list_jobs", R"({"status":"anfrage"})"), json::array());

  const json history = h.json("audit_trail", json{{"entityType", "job"}, {"entityId", id}}.dump());
  // One entry for the creation and one for each successful change; the refused ones are not
  // recorded.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[1]["action"], "status_changed");
  EXPECT_EQ(history[1]["details"], (json{{"from", "anfrage"}, {"to", "abgeschlossen"}}));
}

// Creates five jobs around March 2025, of which two belong in the calendar. The others are too
// early, cancelled or without dates.
TEST_F(RecordCommands, CalendarKeepsScheduledAndRepairingJobsButNotCancelled) {
  const json owner = customer("Roth");
  // In UTC this start lies half an hour before 1 March, at UTC+1 it is already 00:30 on that day.
  // It must be included, while the job on 27 February must not.
  const json before =
      job({{"customer_id", owner["id"]}, {"scheduled_start", "2025-02-28T23:30:00.000Z"}});
  job({{"customer_id", owner["id"]}, {"scheduled_start", "2025-02-27T10:00:00.000Z"}});
  // Neither end of this repair lies in March; the job counts because the repair covers the whole
  // range.
  const json spanning = job(
      {{"customer_id", owner["id"]}, {"repair_start", "2025-02-20"}, {"repair_end", "2025-04-02"}});
  // The date alone would put this job in the range, so only its status can keep it out.
  const json cancelled =
      job({{"customer_id", owner["id"]}, {"scheduled_start", "2025-03-10T08:00:00.000Z"}});
  job({{"customer_id", owner["id"]}});
  // The answer is not checked here, but if the change failed, the job would appear in the rows and
  // fail the last comparison.
  h.json("change_job_status",
         json{{"opId", op()}, {"id", cancelled["id"]}, {"version", 1}, {"to", "storniert"}}.dump());

  const json rows = h.json("calendar_jobs", R"({"from":"2025-03-01","to":"2025-03-31"})");
  std::vector<json> ids;
  for (const auto& row : rows) ids.push_back(row["id"]);
  // The comparison includes the order: the repair starting on 20 February comes before the
  // appointment on 28 February, although its job was created later.
  EXPECT_EQ(ids, (std::vector<json>{spanning["id"], before["id"]}));
}

// An offset can move a stamp with a valid year out of the years 0000 to 9999 once it is converted
// to UTC. Such stamps must be refused on creating and on updating a job.
TEST_F(RecordCommands, StampsWhoseInstantLeavesTheFourDigitYearsAreRefused) {
  const json owner = customer("Roth");
  const json kept = job({{"customer_id", owner["id"]}});
  // Taken before the refused calls, so that the comparison at the end shows they added no history.
  const json audit =
      h.json("audit_trail", json{{"entityType", "job"}, {"entityId", kept["id"]}}.dump());
  // In UTC the first stamp is 00:59:59 on 1 January 10000, and the second is one minute before
  // year 0000 begins.
  for (const char* stamp : {"9999-12-31T23:59:59-01:00", "0000-01-01T00:00:00+00:01"}) {
    const json data = {{"customer_id", owner["id"]}, {"scheduled_start", stamp}};
    // The answer is a plain string because the stamp already fails while the arguments are
    // decoded, before any job is touched.
    EXPECT_EQ(job(data), "invalid args `data` for command `create_job`: input is out of range")
        << stamp;
    EXPECT_EQ(
        h.json("update_job_details",
               json{{"opId", op()}, {"id", kept["id"]}, {"version", 1}, {"data", data}}.dump()),
        "invalid args `data` for command `update_job_details`: input is out of range")
        << stamp;
  }
  // Nothing was stored, and the workspace's jobs all read back.
  const json jobs = h.json("list_jobs", R"({"status":null})");
  // A job that could not be read back would give an error object here and not a list.
  ASSERT_TRUE(jobs.is_array()) << jobs;
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["version"], 1);
  // The remaining job has no dates, so even the widest range finds nothing.
  EXPECT_EQ(h.json("calendar_jobs", R"({"from":"0000-01-01","to":"9999-12-31"})"), json::array());
  EXPECT_EQ(h.json("audit_trail", json{{"entityType", "job"}, {"entityId", kept["id"]}}.dump()),
            audit);
  // The edges themselves are stored and read back.
  const json last =
      job({{"customer_id", owner["id"]}, {"scheduled_start", "9999-12-31T22:59:59.999-01:00"}});
  // 22:59:59.999 at -01:00 is one hour later in UTC, the last millisecond of year 9999.
  EXPECT_EQ(last["scheduled_start"], "9999-12-31T23:59:59.999Z") << last;
  const json first =
      job({{"customer_id", owner["id"]}, {"scheduled_start", "0000-01-01T00:01:00+00:01"}});
  // 00:01 at +00:01 is exactly midnight in UTC, the first instant of year 0000.
  EXPECT_EQ(first["scheduled_start"], "0000-01-01T00:00:00.000Z") << first;
  EXPECT_EQ(h.json("get_job", json{{"id", last["id"]}}.dump())["scheduled_start"],
            "9999-12-31T23:59:59.999Z");
  // The job kept from the start and the two at the edges; the refused ones are not among them.
  EXPECT_EQ(h.json("list_jobs", R"({"status":null})").size(), 3u);
}

TEST_F(RecordCommands, EmployeesAndValidation) {
  // A last name of one blank counts as missing. Both faults are reported in one answer, so a form
  // can mark all its fields at once.
  const json invalid =
      h.json("create_employee",
             json{{"opId", op()}, {"data", {{"last_name", " "}, {"email", "x"}}}}.dump());
  EXPECT_EQ(invalid["kind"], "validation");
  EXPECT_EQ(invalid["code"], "validation_failed");
  EXPECT_EQ(invalid["fields"], json::array({{{"code", "required"}, {"field", "last_name"}},
                                            {{"code", "invalid"}, {"field", "email"}}}));
  const json weber = h.json(
      "create_employee",
      json{{"opId", op()}, {"data", {{"last_name", "Weber"}, {"role", "Techniker"}}}}.dump());
  // "techn" occurs only in the role "Techniker", so the search covers roles, matches parts of
  // words and ignores case.
  EXPECT_EQ(h.json("list_employees", R"({"search":"techn","includeArchived":false})"),
            json::array({weber}));
  EXPECT_EQ(h.json("list_employees", R"({"search":"nobody","includeArchived":true})"),
            json::array());
  const json archived =
      h.json("set_employee_archived",
             json{{"opId", op()}, {"id", weber["id"]}, {"version", 1}, {"archived", true}}.dump());
  EXPECT_EQ(h.json("list_employees", R"({"includeArchived":false})"), json::array());
  // Archiving raised the version to 2, which restoring has to name; it answers version 3.
  const json restored =
      h.json("set_employee_archived",
             json{{"opId", op()}, {"id", weber["id"]}, {"version", 2}, {"archived", false}}.dump());
  EXPECT_EQ(restored["archived_at"], nullptr);
  EXPECT_EQ(restored["version"], 3);
  (void)archived;
}

TEST_F(RecordCommands, AFieldErrorOfALengthLimitCarriesTheLimit) {
  // Twenty-one characters of two bytes each: the limit counts characters.
  std::string postal_code;
  // 21 characters, one more than the 20 allowed, in 42 bytes of UTF-8.
  for (int i = 0; i < 21; ++i) postal_code += "\u00e4";
  // The e-mail address has 201 characters and no "@", so it breaks two rules and gets two errors.
  // Only the errors about length carry `max`.
  const json refused = customer("Krämer", R"(,"email":")" + std::string(201, 'x') +
                                              R"(","postal_code":")" + postal_code + R"(")");
  EXPECT_EQ(refused["code"], "validation_failed");
  EXPECT_EQ(refused["fields"],
            json::array({{{"code", "invalid"}, {"field", "email"}},
                         {{"code", "too_long"}, {"field", "email"}, {"max", 200}},
                         {{"code", "too_long"}, {"field", "postal_code"}, {"max", 20}}}));
  // A refused customer is not stored, not even with its valid fields.
  EXPECT_EQ(h.json("list_customers", R"({"includeArchived":true})"), json::array());
}

// Checks the limit of 1,000 on search texts at its edge and far beyond it, for customers, vehicles
// and employees.
TEST_F(RecordCommands, OverlongSearchTextsAreAFieldErrorOfEveryList) {
  const json found = customer("Krämer");
  // Unlike the length errors of record fields, this one carries no `max`.
  const json too_long = {{"code", "validation_failed"},
                         {"fields", json::array({{{"code", "too_long"}, {"field", "search"}}})},
                         {"kind", "validation"},
                         {"message", "validation failed: search: too_long"}};
  // The last case is twenty times over the limit but blank. It must list everything, so blank
  // texts are recognised before the length is checked.
  const std::pair<std::string, json> cases[] = {
      // The longest accepted text still searches (and finds nothing).
      {std::string(1'000, 'k'), json::array()},
      {std::string(1'001, 'k'), too_long},
      {std::string(49'999, 'x'), too_long},
      {std::string(25'000, '%'), too_long},
      {std::string(20'000, ' '), json::array({found})},  // blank: no search
  };
  for (const auto& [search, expected] : cases) {
    // Shows only the start and the size of the text, since a failure message would otherwise hold
    // up to 49,999 characters.
    SCOPED_TRACE(search.substr(0, 12) + "… (" + std::to_string(search.size()) + " bytes)");
    EXPECT_EQ(h.json("list_customers", json{{"search", search}, {"includeArchived", false}}.dump()),
              expected);
    // Only the refusal is the same for all lists. An accepted text has a different result for
    // each, as the workspace holds a customer but no vehicle or employee.
    if (expected == too_long) {
      EXPECT_EQ(h.json("list_vehicles", json{{"search", search}}.dump()), too_long);
      EXPECT_EQ(
          h.json("list_employees", json{{"search", search}, {"includeArchived", true}}.dump()),
          too_long);
    }
  }
}

namespace records = brenvolta_desktop_lib::commands::records;
namespace dispatch = brenvolta_desktop_lib::dispatch;

// The answer a list gets had it been built as one tree and dumped.
template <typename T>
Answer tree_answer(const brenvolta_desktop_lib::CommandResult<T>& result) {
  // Errors take the same form as in a command's answer, so failed results can be compared as well.
  if (!result) return Answer::error(result.error());
  return dispatch::json_answer(dispatch::to_ordered_value(*result));
}

// Compares each list command's answer byte by byte with the same rows built as one tree and
// dumped. This holds the two ways of writing JSON to the same escaping, key order, numbers and
// nulls.
TEST_F(RecordCommands, ListAnswersAreTheBytesOfTheirTrees) {
  // Covers quotes, backslashes, control characters, text beyond ASCII including a character
  // outside the basic plane, and digits that must stay a quoted string.
  const std::vector<std::string> texts = {
      "\"Anf\u00fchrung\" und \\Backslash\\", "Zeile\neins\tzwei\r\f\b", "\x01\x1f\x7f",
      "Stra\u00dfe \u00b7 \u20ac \U0001d11e", "12345678901234567890"};
  for (const auto& text : texts) {
    const std::string quoted = json(text).dump();
    // customer() does not escape its arguments, so it gets the text already escaped: without the
    // outer quotes for the last name, which has its own, and with them for the notes.
    const json owner = customer(quoted.substr(1, quoted.size() - 2), ",\"notes\":" + quoted);
    ASSERT_TRUE(owner.contains("id")) << owner;
    const json worker =
        h.json("create_employee",
               json{{"opId", op()}, {"data", {{"last_name", text}, {"role", text}}}}.dump());
    const json car = vehicle(owner["id"], text, text, nullptr);
    // Fills the optional fields of the job. The deductible is larger than a 32-bit integer can
    // hold.
    job({{"customer_id", owner["id"]},
         {"vehicle_id", car["id"]},
         {"assigned_employee_id", worker["id"]},
         {"damage_description", text},
         {"deductible", 999999999999},
         {"scheduled_start", "2025-03-10T08:00:00.000Z"}});
  }
  // A job without vehicle, employee or dates, so that the rows contain nulls too.
  job({{"customer_id", customer("Ohne")["id"]}});
  auto& state = *h.state;
  // Built directly from the functions, before the commands run. Nothing writes in between, so both
  // sides see the same records.
  const std::vector<std::pair<std::string, Answer>> lists = {
      {"list_customers", tree_answer(records::list_customers(state, std::nullopt, true))},
      {"list_employees", tree_answer(records::list_employees(state, std::nullopt, true))},
      {"list_vehicles", tree_answer(records::list_vehicles(state, std::nullopt, std::nullopt))},
      {"list_jobs", tree_answer(records::list_jobs(state, std::nullopt))},
      {"calendar_jobs", tree_answer(records::calendar_jobs(state, "2025-03-01", "2025-03-31"))},
  };
  // Commands not listed here are called with "{}", as all their arguments are optional.
  const std::map<std::string, std::string> args = {
      {"list_customers", R"({"includeArchived":true})"},
      {"list_employees", R"({"includeArchived":true})"},
      {"calendar_jobs", R"({"from":"2025-03-01","to":"2025-03-31"})"}};
  for (const auto& [command, tree] : lists) {
    SCOPED_TRACE(command);
    const auto found = args.find(command);
    const Answer answer = h.call(command, found == args.end() ? "{}" : found->second);
    ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.body;
    // Guards against two empty lists that would be equal without proving anything.
    EXPECT_GT(answer.body.size(), 100u);
    EXPECT_EQ(answer.body, tree.body);
  }

  // A name that is no UTF-8 fails the answer as the tree's dump fails.
  auto rows = records::list_jobs(state, std::nullopt);
  ASSERT_TRUE(rows);
  // \xC3 opens a two-byte character that never ends. It sits in the last row, so the fault appears
  // only after the earlier rows were fine, and the answer must still be an error and not part of a
  // list.
  rows->back().customer_name = "kaputt \xC3";
  const Answer broken = dispatch::answer(rows);
  EXPECT_EQ(broken.kind, Answer::Kind::error);
  EXPECT_EQ(broken, tree_answer(rows));
  auto vehicles = records::list_vehicles(state, std::nullopt, std::nullopt);
  ASSERT_TRUE(vehicles);
  // \xFF occurs nowhere in UTF-8. This time the fault is in the first row, and of another list.
  vehicles->front().customer_name = "\xFF";
  EXPECT_EQ(dispatch::answer(vehicles), tree_answer(vehicles));
}
