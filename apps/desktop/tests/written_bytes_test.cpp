// The bytes a write command leaves behind and answers, pinned for one
// creation of a customer and of a job and for a first and a second save of a
// calculation: the answers, the stored results, the request hashes, the
// outbox payloads and the audit details. Ids and times vary from run to run
// and are written as <idN> (numbered in order of appearance) and <time>.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "command_harness.hpp"

namespace {

// Swaps ids for stable names and back. The same UUID gets the same name for the life of the
// object, so a fixed text can still show which ids are equal. The numbers depend on the order in
// which texts pass through of(), so one object has to serve the whole test and the calls must keep
// their order. The customer's answer comes first and brings its own id as <id1>, the organization
// as <id2> and the creator as <id3>.
class Placeholders {
 public:
  // `text` with every UUID and timestamp replaced.
  std::string of(const std::string& text) {
    // Static, so the patterns are compiled once and not on each call. The fraction of a second is
    // optional.
    static const std::regex kTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
    static const std::regex kUuid(
        R"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})");
    // Kept in a named variable because the matches below point into this string and need it to
    // outlive the loop.
    const std::string timeless = std::regex_replace(text, kTime, "<time>");
    std::string out;
    // Marks the end of what has been copied so far; the text between two matches is carried over
    // from here.
    auto last = timeless.cbegin();
    for (std::sregex_iterator it(timeless.begin(), timeless.end(), kUuid), end; it != end; ++it) {
      out.append(last, (*it)[0].first);
      // The name is built from the size before insertion: with two ids known, a new one becomes
      // <id3>. For a known id try_emplace keeps the old entry, so the name prepared for it is
      // dropped and no number is used up.
      auto [name, added] =
          names_.try_emplace(it->str(), "<id" + std::to_string(names_.size() + 1) + ">");
      // The way back is recorded once, when the id is first seen.
      if (added) ids_[name->second] = it->str();
      out += name->second;
      last = (*it)[0].second;
    }
    // Adds what follows the last match, or the whole text if there was none.
    out.append(last, timeless.cend());
    return out;
  }

  // `text` with the id placeholders replaced by the ids they stand for.
  std::string ids_in(std::string text) const {
    for (const auto& [name, id] : ids_) {
      // The search goes on from where the id was put in. That ends, because a UUID holds no angle
      // bracket and cannot form a name again. The closing bracket belongs to the name, so <id1> is
      // not found inside <id10>. A name that has not been given out yet stays in the text as it
      // is.
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
        text.replace(at, name.size(), id);
      }
    }
    return text;
  }

 private:
  // From UUID to placeholder.
  std::map<std::string, std::string> names_;
  // From placeholder to UUID, the reverse of names_ with the same entries.
  std::map<std::string, std::string> ids_;
};

// The rows of a query, each row's columns joined by " | ".
std::vector<std::string> rows(const std::filesystem::path& file, const char* sql) {
  // Opens its own read-only connection beside the one the harness holds. A file that cannot be
  // opened or a query that cannot be prepared gives no rows instead of an error; the caller then
  // notices it by the missing lines or the wrong count.
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    // A failed prepare leaves stmt null, which the loop checks and sqlite3_finalize accepts.
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        // SQL NULL comes back as a null pointer and is written as empty text. The word null in the
        // audit lines expected below is therefore stored text. The pointer is good only until the
        // next step, so the value is copied at once.
        const auto* text = sqlite3_column_text(stmt, i);
        row += (i > 0 ? " | " : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      out.push_back(row);
    }
    // The statement has to go before the connection: sqlite3_close refuses to close while one is
    // left.
    sqlite3_finalize(stmt);
  }
  // Also reached when opening failed, since SQLite usually hands out a handle even then.
  sqlite3_close(db);
  return out;
}

// Runs the four writes, sends each of them again, then gathers the answers and the stored rows
// into one transcript that is compared as a whole. After that the request hashes are computed anew
// and compared with the stored ones.
TEST(WrittenBytes, AnswersAndStoredTextsOfTheWriteCommands) {
  CommandHarness h;
  // Creates the workspace the commands need. It leaves no row in the operation, outbox and audit
  // tables read below, as the transcript starts with the customer in each.
  h.initialize();
  Placeholders p;
  // Keeps the arguments with the real ids filled in, so that the retry can send exactly the same
  // text, operation id included.
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<std::string> answers;
  // Fills in the ids known from earlier answers, sends the command and stores the answer with
  // placeholders. A call can therefore name <id1> only after the answer that introduced it has
  // passed through p.
  const auto call = [&](const std::string& command, const std::string& args) {
    sent.emplace_back(command, p.ids_in(args));
    answers.push_back(command + " " + p.of(h.call(command, sent.back().second).body));
  };
  // The backslashes stand in a raw string, so they reach the command as JSON escapes for a tab and
  // for quotes.
  call("create_customer", R"({"opId":")" + h.new_op_id() + R"(","data":{
        "kind":"individual","first_name":"Anna","last_name":"Huber","street":"Hauptstraße 1",
        "postal_code":"8010","city":"Graz","country_code":"AT","email":"anna@example.at",
        "phone":"+43 316 12345","notes":"Tab\tund \"Zitat\""}})");
  // Refers to the customer by the first id of the first answer. Organization and creator are known
  // by now, so the job's own id is the next new one, <id4>, which the saves below use.
  call("create_job", R"({"opId":")" + h.new_op_id() + R"(","data":{"customer_id":"<id1>",
        "damage_description":"Hagel auf Dach und Haube","internal_notes":"Montag"}})");
  // The smallest calculation with a total: one panel at a fixed price of 45000 cents. The hourly
  // rate of 8500 cents does not enter into it, so the expected totals show labour 0 and both
  // dent_removal and net_total 45000.
  brenvolta_core::pdr::CalculationData data;
  data.hourly_rate = brenvolta_core::Money::from_cents(8500);
  brenvolta_core::pdr::PanelEntry roof;
  roof.panel = brenvolta_core::pdr::Panel::Dach;
  roof.pricing = brenvolta_core::pdr::PanelPrice{brenvolta_core::Money::from_cents(45000)};
  data.panels = {roof};
  // Written with the members in their declared order, the order in which the data column keeps
  // them too.
  const std::string calculation = brenvolta_core::json::to_ordered(data).dump();
  // No calculation exists for the job yet, so the expected version is null and the save produces
  // version 1.
  call("save_calculation", R"({"opId":")" + h.new_op_id() +
                               R"(","jobId":"<id4>","expectedVersion":null,"data":)" + calculation +
                               "}");
  // Same data under a new operation id, so it counts as a second save and not as a retry. It names
  // version 1 as the one it replaces and produces version 2.
  call("save_calculation", R"({"opId":")" + h.new_op_id() +
                               R"(","jobId":"<id4>","expectedVersion":1,"data":)" + calculation +
                               "}");
  // A retry is answered with the same bytes and stores nothing.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // The ids are known already, so the retry gets the same placeholders. Had it created a record,
    // the new id would appear as <id6> and the comparison would fail. A changed time would not
    // show, because times are replaced as well.
    const auto& [command, args] = sent[i];
    EXPECT_EQ(command + " " + p.of(h.call(command, args).body), answers[i]);
  }
  // Filled after the retries, so a row written twice by one of them would appear as an extra line.
  std::string transcript;
  for (const auto& a : answers) transcript += "answer " + a + "\n";
  const auto file = h.dir.file("kestrulan.db");
  // Ordering by rowid or seq gives the rows in the order they were written. job_calculation needs
  // no order: the two saves leave a single row there, holding the latest version.
  const std::vector<std::pair<const char*, const char*>> stored = {
      {"result", "SELECT command, result FROM applied_operation ORDER BY rowid"},
      {"payload", "SELECT payload FROM sync_outbox ORDER BY seq"},
      {"audit", "SELECT action, details FROM audit_log ORDER BY rowid"},
      {"calculation", "SELECT version, data FROM job_calculation"},
      {"revision", "SELECT version, net_total, data FROM job_calculation_revision ORDER BY rowid"},
  };
  // Rows go through the same placeholders as the answers, which ties the stored ids to the
  // answered ones.
  for (const auto& [what, sql] : stored) {
    for (const auto& row : rows(file, sql))
      transcript += std::string(what) + " " + p.of(row) + "\n";
  }
  // Answers and stored results list their members in declared order, outbox payloads by name. The
  // stored result of a save holds the calculation without the totals, yet the retried answer above
  // had to include them. After the second save the calculation row stands at version 2, while the
  // revisions keep both versions with their net totals.
  EXPECT_EQ(
      transcript,
      R"--(answer create_customer {"id":"<id1>","organization_id":"<id2>","kind":"individual","company_name":null,"first_name":"Anna","last_name":"Huber","street":"Hauptstraße 1","postal_code":"8010","city":"Graz","country_code":"AT","email":"anna@example.at","phone":"+43 316 12345","vat_id":null,"notes":"Tab\tund \"Zitat\"","version":1,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null})--"
      "\n"
      R"--(answer create_job {"id":"<id4>","organization_id":"<id2>","job_number":"A-00001","status":"anfrage","completed_at":null,"customer_id":"<id1>","vehicle_id":null,"damage_description":"Hagel auf Dach und Haube","internal_notes":"Montag","scheduled_start":null,"assigned_actor_id":null,"assigned_employee_id":null,"damage_type":null,"insurance_company":null,"insurance_policy_number":null,"claim_number":null,"deductible":null,"custom_reference":null,"repair_start":null,"repair_end":null,"repair_location":null,"version":1,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null})--"
      "\n"
      R"--(answer save_calculation {"calculation":{"id":"<id5>","organization_id":"<id2>","job_id":"<id4>","data":{"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":false,"panels":[{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":45000},"note":null}],"items":[],"incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"adhesive_material":0,"rental_days":"0","itemize_on_documents":false}},"version":1,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null},"totals":{"panel_lines":[{"panel":"dach","base":45000,"surcharge":0,"total":45000}],"item_totals":[],"dent_removal":45000,"labour":0,"paint":0,"parts":0,"consumables":0,"cavity_labour":0,"paint_material":0,"rental_car":0,"extras":0,"net_total":45000}})--"
      "\n"
      R"--(answer save_calculation {"calculation":{"id":"<id5>","organization_id":"<id2>","job_id":"<id4>","data":{"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":false,"panels":[{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":45000},"note":null}],"items":[],"incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"adhesive_material":0,"rental_days":"0","itemize_on_documents":false}},"version":2,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null},"totals":{"panel_lines":[{"panel":"dach","base":45000,"surcharge":0,"total":45000}],"item_totals":[],"dent_removal":45000,"labour":0,"paint":0,"parts":0,"consumables":0,"cavity_labour":0,"paint_material":0,"rental_car":0,"extras":0,"net_total":45000}})--"
      "\n"
      R"--(result customer.create | {"id":"<id1>","organization_id":"<id2>","kind":"individual","company_name":null,"first_name":"Anna","last_name":"Huber","street":"Hauptstraße 1","postal_code":"8010","city":"Graz","country_code":"AT","email":"anna@example.at","phone":"+43 316 12345","vat_id":null,"notes":"Tab\tund \"Zitat\"","version":1,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null})--"
      "\n"
      R"--(result job.create | {"id":"<id4>","organization_id":"<id2>","job_number":"A-00001","status":"anfrage","completed_at":null,"customer_id":"<id1>","vehicle_id":null,"damage_description":"Hagel auf Dach und Haube","internal_notes":"Montag","scheduled_start":null,"assigned_actor_id":null,"assigned_employee_id":null,"damage_type":null,"insurance_company":null,"insurance_policy_number":null,"claim_number":null,"deductible":null,"custom_reference":null,"repair_start":null,"repair_end":null,"repair_location":null,"version":1,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null})--"
      "\n"
      R"--(result job_calculation.save | {"id":"<id5>","organization_id":"<id2>","job_id":"<id4>","data":{"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":false,"panels":[{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":45000},"note":null}],"items":[],"incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"adhesive_material":0,"rental_days":"0","itemize_on_documents":false}},"version":1,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null})--"
      "\n"
      R"--(result job_calculation.save | {"id":"<id5>","organization_id":"<id2>","job_id":"<id4>","data":{"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":false,"panels":[{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":45000},"note":null}],"items":[],"incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"adhesive_material":0,"rental_days":"0","itemize_on_documents":false}},"version":2,"created_at":"<time>","updated_at":"<time>","created_by":"<id3>","updated_by":"<id3>","archived_at":null})--"
      "\n"
      R"--(payload {"archived_at":null,"city":"Graz","company_name":null,"country_code":"AT","created_at":"<time>","created_by":"<id3>","email":"anna@example.at","first_name":"Anna","id":"<id1>","kind":"individual","last_name":"Huber","notes":"Tab\tund \"Zitat\"","organization_id":"<id2>","phone":"+43 316 12345","postal_code":"8010","street":"Hauptstraße 1","updated_at":"<time>","updated_by":"<id3>","vat_id":null,"version":1})--"
      "\n"
      R"--(payload {"archived_at":null,"assigned_actor_id":null,"assigned_employee_id":null,"claim_number":null,"completed_at":null,"created_at":"<time>","created_by":"<id3>","custom_reference":null,"customer_id":"<id1>","damage_description":"Hagel auf Dach und Haube","damage_type":null,"deductible":null,"id":"<id4>","insurance_company":null,"insurance_policy_number":null,"internal_notes":"Montag","job_number":"A-00001","organization_id":"<id2>","repair_end":null,"repair_location":null,"repair_start":null,"scheduled_start":null,"status":"anfrage","updated_at":"<time>","updated_by":"<id3>","vehicle_id":null,"version":1})--"
      "\n"
      R"--(payload {"archived_at":null,"created_at":"<time>","created_by":"<id3>","data":{"adhesive_surcharge_percent":"0","aluminium_surcharge_percent":"0","apply_consumables":false,"consumables_percent":"0","hourly_rate":8500,"incidentals":{"adhesive_material":0,"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"itemize_on_documents":false,"rental_days":"0"},"items":[],"labour_unit":"hours","panels":[{"adhesive":false,"aluminium":false,"dent_count":null,"note":null,"panel":"dach","pricing":{"amount":45000,"kind":"price"}}]},"id":"<id5>","job_id":"<id4>","organization_id":"<id2>","updated_at":"<time>","updated_by":"<id3>","version":1})--"
      "\n"
      R"--(payload {"archived_at":null,"created_at":"<time>","created_by":"<id3>","data":{"adhesive_surcharge_percent":"0","aluminium_surcharge_percent":"0","apply_consumables":false,"consumables_percent":"0","hourly_rate":8500,"incidentals":{"adhesive_material":0,"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"itemize_on_documents":false,"rental_days":"0"},"items":[],"labour_unit":"hours","panels":[{"adhesive":false,"aluminium":false,"dent_count":null,"note":null,"panel":"dach","pricing":{"amount":45000,"kind":"price"}}]},"id":"<id5>","job_id":"<id4>","organization_id":"<id2>","updated_at":"<time>","updated_by":"<id3>","version":2})--"
      "\n"
      R"--(audit created | null)--"
      "\n"
      R"--(audit created | null)--"
      "\n"
      R"--(audit saved | {"job_id":"<id4>","net_total":45000})--"
      "\n"
      R"--(audit saved | {"job_id":"<id4>","net_total":45000})--"
      "\n"
      R"--(calculation 2 | {"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":false,"panels":[{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":45000},"note":null}],"items":[],"incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"adhesive_material":0,"rental_days":"0","itemize_on_documents":false}})--"
      "\n"
      R"--(revision 1 | 45000 | {"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":false,"panels":[{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":45000},"note":null}],"items":[],"incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"adhesive_material":0,"rental_days":"0","itemize_on_documents":false}})--"
      "\n"
      R"--(revision 2 | 45000 | {"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":false,"panels":[{"panel":"dach","aluminium":false,"adhesive":false,"dent_count":null,"pricing":{"kind":"price","amount":45000},"note":null}],"items":[],"incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"adhesive_material":0,"rental_days":"0","itemize_on_documents":false}})--"
      "\n");

  // Each request hash is taken over the operation name, a zero byte and the
  // request's canonical text.
  const std::string calculation_request =
      R"({"data":)" +
      std::string(
          R"({"adhesive_surcharge_percent":"0","aluminium_surcharge_percent":"0","apply_consumables":false,"consumables_percent":"0","hourly_rate":8500,"incidentals":{"adhesive_material":0,"cavity_labour_enabled":false,"cavity_labour_hours":"0","cavity_material":0,"itemize_on_documents":false,"rental_days":"0"},"items":[],"labour_unit":"hours","panels":[{"adhesive":false,"aluminium":false,"dent_count":null,"note":null,"panel":"dach","pricing":{"amount":45000,"kind":"price"}}]})");
  // In canonical text the members are sorted by name and optional fields that were not sent appear
  // as null, such as company_name and vat_id. The operation id is not part of it.
  // calculation_request is left without its closing brace, which each save adds after its own
  // ending. The two saves differ in expected_version alone, which is enough to give them different
  // hashes.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"customer.create",
       R"({"data":{"city":"Graz","company_name":null,"country_code":"AT",)"
       R"("email":"anna@example.at","first_name":"Anna","kind":"individual","last_name":"Huber",)"
       R"("notes":"Tab\tund \"Zitat\"","phone":"+43 316 12345","postal_code":"8010",)"
       R"("street":"Hauptstraße 1","vat_id":null}})"},
      {"job.create",
       R"({"data":{"assigned_actor_id":null,"assigned_employee_id":null,"claim_number":null,)"
       R"("custom_reference":null,"customer_id":"<id1>","damage_description":)"
       R"("Hagel auf Dach und Haube","damage_type":null,"deductible":null,)"
       R"("insurance_company":null,"insurance_policy_number":null,"internal_notes":"Montag",)"
       R"("repair_end":null,"repair_location":null,"repair_start":null,"scheduled_start":null,)"
       R"("vehicle_id":null}})"},
      {"job_calculation.save",
       calculation_request + R"(,"expected_version":null,"job_id":"<id4>"})"},
      {"job_calculation.save", calculation_request + R"(,"expected_version":1,"job_id":"<id4>"})"},
  };
  // Same order as the list above, so the two can be compared by position.
  const auto hashes =
      rows(file, "SELECT command, request_hash FROM applied_operation ORDER BY rowid");
  // Stops the test before the loop could reach past the end of hashes.
  ASSERT_EQ(hashes.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& [name, request] = requests[i];
    // The zero is added as a character; as a string literal it would end at once and add nothing.
    // std::string keeps it in the middle of the text, so it is hashed too. The placeholders have
    // to be turned back into the real ids, because those were in the request when it was hashed.
    EXPECT_EQ(hashes[i],
              name + " | " + brenvolta_core::hashing::sha256_hex(name + '\0' + p.ids_in(request)))
        << request;
  }
  // A fixed digest is possible here because the customer's request holds no id and no time; the
  // other requests contain ids that change from run to run. It also does not depend on sha256_hex,
  // so it would catch a change in the hashing that the loop above, which uses that function
  // itself, could miss.
  EXPECT_EQ(hashes[0],
            "customer.create | 0d9f3f657093971394ed28b800ad3f76b138e5a20bb3348e773689f35dc3bbf7");
}

}  // namespace
