/*
 * Runs backup, restore, recovery and export through the command table against real files, and
 * checks both the answers and what is left on disk. Most tests follow one path: queue a dialog
 * answer, call the command that opens the dialog, then look at the folder, the database or the
 * next command's answer. Restoring takes two steps, since choosing a backup stores a choice that
 * confirming or cancelling uses up. Helpers damage backups or change the live schema between those
 * steps. Tests that read the log do their work in a child process, because the log folder is set
 * for the whole process.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <brenvolta_desktop/commands/data.hpp>
#include <brenvolta_desktop/commands/system.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/update.hpp>
#include <brenvolta_store/backup_steps.hpp>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/restore.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <fstream>
#include <functional>
#include <iterator>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/sqlite3_shell.hpp>
#include <sstream>

#include "command_harness.hpp"

namespace {

using brenvolta_desktop_lib::platform::DialogAnswer;
using brenvolta_desktop_lib::platform::DialogKind;
namespace fs = std::filesystem;

// Reads in binary, so the bytes arrive unchanged. A file that cannot be opened gives an empty
// text, which then fails the caller's comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory iteration has no fixed order, so the names are sorted to let tests compare them with a
// literal list. Subfolders are listed but not entered.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name is pasted into the JSON text as it is, so it must not contain quotes or backslashes. A
// fresh operation id goes with each call, so repeated calls count as separate operations.
nlohmann::json add_customer(CommandHarness& h, const std::string& last_name) {
  auto made = h.json("create_customer", R"({"opId":")" + CommandHarness::new_op_id() +
                                            R"(","data":{"kind":"individual","last_name":")" +
                                            last_name + R"(","country_code":"DE"}})");
  // An error answer has no "id"; printing the answer shows the kind and code that came instead.
  EXPECT_TRUE(made.contains("id")) << made;
  return made;
}

// Asks for archived customers too, so a customer missing from the result is really gone from the
// database. Sorted, so that the expected lists can be written in alphabetical order.
std::vector<std::string> customers(CommandHarness& h) {
  std::vector<std::string> names;
  for (const auto& c : h.json("list_customers", R"({"includeArchived":true})")) {
    names.push_back(c["last_name"]);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A backup through the command into `target`; its folder.
fs::path backup(CommandHarness& h, const fs::path& target) {
  // The answer has to be queued before the command runs, because the command opens the folder
  // dialog while it is being handled.
  h.platform.queue_dialog({{target.string()}});
  auto result = h.json("create_backup");
  EXPECT_TRUE(result.contains("directory")) << result;
  // An error object has no "directory", so a failed backup yields an empty path. Callers that go
  // on working with the folder can test for that.
  return result.value("directory", "");
}

// Gives each test a harness of its own with an initialized workspace. The short member functions
// pass that harness to the free functions of the same names, which tests with a differently built
// harness call directly.
class DataCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.initialize(); }

  // The leading "::" is needed: inside the class the member hides the free function of the same
  // name, and the call would not compile without it.
  void add_customer(const std::string& last_name) { ::add_customer(h, last_name); }
  std::vector<std::string> customers() { return ::customers(h); }
  fs::path backup() { return ::backup(h, h.dir.file("target")); }

  // A job of a new customer with one imported photo, so that a backup holds
  // the folder "attachments".
  void add_photo() {
    // This customer shows up in later listings, which is why a test that adds a photo expects
    // "Foto" among the names.
    const auto customer = ::add_customer(h, "Foto");
    auto job = h.json("create_job", nlohmann::json{{"opId", CommandHarness::new_op_id()},
                                                   {"data", {{"customer_id", customer["id"]}}}}
                                        .dump());
    const auto jpeg = kestrulan_testing::jpeg_file(40, 30);
    const auto picked = h.dir.file("delle.jpg");
    // The stream is a temporary that closes at the end of this statement, so the picture is
    // completely on disk before the import reads it.
    std::ofstream(picked, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    h.platform.queue_dialog({{picked.string()}});
    auto imported =
        h.json("import_photos", nlohmann::json{{"jobId", job["id"]}, {"panel", nullptr}}.dump());
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(imported["added"].size(), 1u) << imported;
  }

  CommandHarness h;
};

TEST_F(DataCommands, CancelledDialogsAnswerNullAndChangeNothing) {
  // No answer was queued, so each of these dialogs counts as cancelled. The raw body is compared,
  // as the command must answer the JSON word null and not an error object.
  for (const char* command : {"create_backup", "choose_backup_for_restore", "export_all_data"}) {
    EXPECT_EQ(h.call(command).body, "null") << command;
  }
  // The cancelled choice left nothing to confirm.
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected");
  const auto shown = h.platform.shown_dialogs();
  // One dialog for each of the three commands, in the order of the calls; confirming a restore
  // asks nothing of its own.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, DialogKind::pick_folder);
  EXPECT_EQ(shown[0].options.title, "Zielordner für die Datensicherung");
  EXPECT_EQ(shown[1].options.title, "Datensicherung auswählen");
  EXPECT_EQ(shown[2].kind, DialogKind::save_file);
  EXPECT_EQ(shown[2].options.title, "Alle Daten exportieren");
  // The expected name comes from the function that makes export names, so the test does not repeat
  // its format.
  EXPECT_EQ(shown[2].options.file_name, brenvolta_desktop_lib::commands::data::export_file_name());
  EXPECT_EQ(shown[2].options.filter->name, "JSON");
}

TEST_F(DataCommands, BackupIsWrittenInsideTheChosenFolderAndVerified) {
  add_customer("Huber");
  // The dialog may answer with a file URL. The "%20" must be decoded, so the backup belongs under
  // "ziel ordner", a folder the test has not created.
  h.platform.queue_dialog({{"file://" + h.dir.file("ziel%20ordner").string()}});
  auto result = h.json("create_backup");
  ASSERT_TRUE(result.contains("directory")) << result;
  const fs::path folder = result["directory"].get<std::string>();
  // The backup gets a folder of its own inside the chosen one, so existing content there is not
  // mixed with it.
  EXPECT_EQ(folder.parent_path(), h.dir.file("ziel ordner"));
  EXPECT_EQ(result["manifest"]["record_counts"]["customer"], 1);
  EXPECT_EQ(result["manifest"]["files"][0]["name"], "kestrulan.db");
  // Checks the written folder once more, independently of the command's answer.
  EXPECT_TRUE(brenvolta_store::backup::verify_backup(folder));

  // A URL with another scheme names no local folder and is refused as a path.
  h.platform.queue_dialog({{"https://example.com/x"}});
  EXPECT_EQ(h.json("create_backup")["code"], "invalid_path");
}

TEST_F(DataCommands, ChooseConfirmRestoresAndReopens) {
  add_customer("Vorher");
  // This backup knows "Vorher" only; "Danach" is added afterwards and tells the two states apart.
  const auto saved = backup();
  add_customer("Danach");

  // A folder that fails verification keeps no choice.
  h.platform.queue_dialog({{h.dir.file("target").string()}});
  // The queued folder "target" is the parent of the backup and holds no backup itself, which is an
  // easy mistake to make in a folder dialog.
  auto refused = h.json("choose_backup_for_restore");
  EXPECT_EQ(refused["kind"], "backup");
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected");

  h.platform.queue_dialog({{saved.string()}});
  auto chosen = h.json("choose_backup_for_restore");
  EXPECT_EQ(chosen["directory"], saved.string());
  // Choosing a broken folder afterwards keeps the earlier choice.
  h.platform.queue_dialog({{h.dir.file("target").string()}});
  EXPECT_EQ(h.json("choose_backup_for_restore")["kind"], "backup");

  // Confirming still uses the first, good choice although a bad folder was picked in between.
  auto restored = h.json("confirm_restore");
  ASSERT_TRUE(restored["previous_database"].is_string()) << restored;
  // The replaced database is kept under another name, so a restore does not destroy the state
  // before it.
  EXPECT_TRUE(fs::exists(restored["previous_database"].get<std::string>()));
  EXPECT_EQ(h.json("app_status")["state"], "ready");
  EXPECT_EQ(customers(), std::vector<std::string>{"Vorher"});
  // A successful restore uses up the choice; confirming twice cannot run it a second time.
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected");
}

TEST_F(DataCommands, CancelForgetsTheChoice) {
  const auto saved = backup();
  h.platform.queue_dialog({{saved.string()}});
  h.call("choose_backup_for_restore");
  // Cancelling answers null, and the confirmation after it finds no choice although a valid backup
  // had been picked.
  EXPECT_EQ(h.call("cancel_restore").body, "null");
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected");
}

TEST_F(DataCommands, InterruptedRestoreIsRecoveredByTheCommand) {
  add_customer("Vorher");
  const auto saved = backup();
  add_customer("Danach");
  // A restore that stopped after its journal was written and the live
  // database moved aside: the store refuses to open until recovery.
  h.state->close();
  const auto db = h.state->path();
  // Builds the name of the moved database from the live path plus a suffix, so that it lies beside
  // it.
  const auto previous = brenvolta_store::backup::sibling(db, ".pre-restore-20250101-000000-000");
  // From here on no file has the live name. The backup's database is placed at the staging path
  // next, which is the state in the middle of a restore.
  fs::rename(db, previous);
  fs::copy_file(saved / "kestrulan.db", brenvolta_store::backup::restore_staging_path(db));
  // The journal names the moved database and when the restore began. It is written by hand to
  // stand for a process that ended at this point.
  std::ofstream(brenvolta_store::backup::restore_journal_path(db))
      << R"({"previous":")" << previous.string() << R"(","started_at":"2025-01-01T00:00:00.000Z"})";
  h.state->reopen();
  auto status = h.json("app_status");
  // Opening only reports the interruption and does not repair it; that is left to the command
  // below.
  EXPECT_EQ(status["state"], "error");
  EXPECT_NE(status["error"]["message"].get<std::string>().find("restore was interrupted"),
            std::string::npos);

  EXPECT_EQ(h.json("recover_restore"), "RestoreCompleted");
  EXPECT_EQ(h.json("app_status")["state"], "ready");
  // Recovery went forward to the backup. Going back to the moved database would have shown
  // "Danach" as well.
  EXPECT_EQ(customers(), std::vector<std::string>{"Vorher"});
  // Running recovery again is harmless and says that nothing was left to do.
  EXPECT_EQ(h.json("recover_restore"), "NothingToRecover");
}

TEST_F(DataCommands, ExportWritesTheChosenFile) {
  add_customer("Müller");
  const auto path = h.dir.file("export.json");
  h.platform.queue_dialog({{path.string()}});
  EXPECT_EQ(h.json("export_all_data"), path.string());
  const std::string text = read_file(path);
  // The 19 characters are the brace, the line break, two blanks of indentation, the quoted name
  // (13), the colon and a blank. This fixes both the layout and the first member.
  EXPECT_EQ(text.substr(0, 19), "{\n  \"exported_at\": ");
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"last_name\": \"Müller\""), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text)["tables"]["customer"].size(), 1u);

  // The folders on the way do not exist. The export does not create them, and the system's own
  // reason becomes the message.
  h.platform.queue_dialog({{h.dir.file("missing/folder/x.json").string()}});
  auto failed = h.json("export_all_data");
  EXPECT_EQ(failed["kind"], "io");
  EXPECT_EQ(failed["code"], "write_failed");
  EXPECT_EQ(failed["message"], "No such file or directory");
}

TEST_F(DataCommands, ClosedStoreAnswersUnavailableBeforeTheExportDialog) {
  h.state->close();
  // The store is checked first, so nobody picks a file name for an export that cannot happen; the
  // empty list of dialogs proves the order.
  EXPECT_EQ(h.json("export_all_data")["code"], "database_unavailable");
  EXPECT_TRUE(h.platform.shown_dialogs().empty());
}

// ---- Links on the way to a backup, and links inside one ----------------------

TEST_F(DataCommands, BackupRestoreAndPreUpdateBackupWorkThroughALinkedFolder) {
  add_customer("Vorher");
  add_photo();
  // A backup disk linked into the home folder.
  fs::create_directory(h.dir.file("disk"));
  fs::create_directory_symlink(h.dir.file("disk"), h.dir.file("home"));
  // The path runs through the link, and its last folder does not exist yet, so the backup has to
  // create it behind the link.
  const auto chosen = h.dir.file("home") / "Sicherungen";
  const auto folder = ::backup(h, chosen);
  // The answer keeps the path as the user chose it, with the link in it, and does not resolve it
  // to "disk".
  EXPECT_EQ(folder.parent_path(), chosen);
  EXPECT_TRUE(
      fs::is_directory(h.dir.file("disk") / "Sicherungen" / folder.filename() / "attachments"));
  add_customer("Danach");

  h.platform.queue_dialog({{folder.string()}});
  auto picked = h.json("choose_backup_for_restore");
  EXPECT_EQ(picked["directory"], folder.string()) << picked;
  auto restored = h.json("confirm_restore");
  EXPECT_TRUE(restored["previous_database"].is_string()) << restored;
  EXPECT_EQ(customers(), (std::vector<std::string>{"Foto", "Vorher"}));

  // The backup made before an update must also create its missing folders through the link. The
  // check below looks for the manifest by way of the real folder.
  const auto before_update = brenvolta_desktop_lib::commands::system::backup_before_update(
      *h.state, h.dir.file("home") / "backups" / "vor-update");
  ASSERT_TRUE(before_update) << before_update.error().message;
  EXPECT_TRUE(fs::exists(h.dir.file("disk") / "backups" / "vor-update" /
                         fs::path(*before_update).filename() / "manifest.json"));
}

TEST(DataCommandsLinkedDatabase, RestoreWorksWhenTheDatabaseFolderIsALink) {
  // Needs a harness built with the linked folder, so this test cannot use the fixture, whose
  // harness opens its database directly.
  CommandHarness h(CommandHarness::LinkedDatabaseFolder{});
  h.initialize();
  add_customer(h, "Vorher");
  const auto folder = backup(h, h.dir.file("target"));
  add_customer(h, "Danach");
  h.platform.queue_dialog({{folder.string()}});
  EXPECT_TRUE(h.json("choose_backup_for_restore").contains("manifest"));
  auto restored = h.json("confirm_restore");
  ASSERT_TRUE(restored["previous_database"].is_string()) << restored;
  // The previous database is reported beside the path the program uses, "linked", and not under
  // the resolved folder "real".
  EXPECT_EQ(fs::path(restored["previous_database"].get<std::string>()).parent_path(),
            h.dir.file("linked"));
  EXPECT_EQ(customers(h), std::vector<std::string>{"Vorher"});
  // The staged copy must be gone once the restore has finished, or a later start could take it for
  // an unfinished one.
  EXPECT_FALSE(fs::exists(brenvolta_store::backup::restore_staging_path(h.state->path())));
}

// What a restore must leave of the live workspace when it refuses.
struct LiveWorkspace {
  std::vector<std::string> customers;
  // The database and the files beside it named after it.
  std::vector<std::string> files;
  // Text of the schema's objects, so an added, dropped or altered object changes the comparison.
  std::string schema;
};

// Gives the first column of the first row as text, so the query has to produce a row. Reading
// through a read-only connection keeps the check from altering the file it examines.
std::string scalar_of(const fs::path& database, const std::string& sql) {
  auto conn = brenvolta_store::sqlite::Connection::open(
                  database, brenvolta_store::sqlite::kOpenReadOnlyNoFollow)
                  .value();
  auto stmt = conn.prepare(sql).value();
  EXPECT_TRUE(stmt.step().value()) << sql;
  return stmt.row().text(0).value();
}

LiveWorkspace live_workspace(CommandHarness& h) {
  const auto database = h.state->path();
  EXPECT_EQ(scalar_of(database, "PRAGMA integrity_check"), "ok");
  std::vector<std::string> files;
  for (auto& name : names_in(database.parent_path())) {
    // The prefix takes in the database and anything named from it, such as "kestrulan.db-wal" or a
    // moved copy, while folders like "target" and "cases" stay out.
    if (name.starts_with(database.filename().string())) files.push_back(std::move(name));
  }
  // Automatic indexes have no SQL text. Without IFNULL the whole line would become NULL, and
  // group_concat would skip that object silently.
  return {customers(h), files,
          scalar_of(database,
                    "SELECT group_concat(type || ' ' || name || ' ' || IFNULL(sql, ''), char(10)) "
                    "FROM (SELECT * FROM sqlite_schema ORDER BY type, name)")};
}

// Compares customers, files and schema separately, so that a failure shows which of them a refused
// restore touched.
void expect_unchanged(CommandHarness& h, const LiveWorkspace& before, const std::string& name) {
  const auto now = live_workspace(h);
  EXPECT_EQ(now.customers, before.customers) << name;
  EXPECT_EQ(now.files, before.files) << name;
  EXPECT_EQ(now.schema, before.schema) << name;
}

// Chooses a copy of the backup `good` (accepted), changes the copy with
// `change`, then expects confirming and choosing it again to be refused with
// `message`, the live workspace left as it was.
void expect_refused_after_change(CommandHarness& h, const fs::path& good,
                                 const std::function<void(const fs::path&)>& change,
                                 const std::string& message, const std::string& name) {
  const auto copy = h.dir.file("cases") / "kestrulan-backup-case";
  // Clears the previous case with its parent folder, which also removes the files link_in_place
  // moved out of the backup.
  fs::remove_all(copy.parent_path());
  fs::create_directories(copy);
  fs::copy(good, copy, fs::copy_options::recursive);
  // Taken before anything is chosen, so a trace left by choosing would count as a change too.
  const auto before = live_workspace(h);
  h.platform.queue_dialog({{copy.string()}});
  // The untouched copy is accepted, which shows that the refusals below come from `change` and not
  // from the copying.
  ASSERT_TRUE(h.json("choose_backup_for_restore").contains("manifest")) << name;
  // The change falls between choosing and confirming. Confirming therefore has to verify the
  // folder again and cannot rely on the earlier result.
  change(copy);
  auto confirmed = h.json("confirm_restore");
  EXPECT_EQ(confirmed["kind"], "backup") << name;
  EXPECT_EQ(confirmed["code"], "backup_failed") << name;
  EXPECT_EQ(confirmed["message"], message) << name;
  // The refusal must leave the workspace open and usable, not closed halfway through a restore.
  EXPECT_EQ(h.json("app_status")["state"], "ready") << name;
  expect_unchanged(h, before, name);
  // Choosing the changed copy afresh must give the same message, so both steps apply the same
  // checks.
  h.platform.queue_dialog({{copy.string()}});
  auto chosen = h.json("choose_backup_for_restore");
  EXPECT_EQ(chosen["message"], message) << name;
  // A refused choice alone would keep an earlier one, as another test shows. Nothing is left here,
  // so the refused confirmation has dropped its choice.
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected") << name;
}

// Replaces `path` with a symbolic link to the same content elsewhere.
void link_in_place(const fs::path& path) {
  // Two levels up lies outside the backup: "cases/kestrulan-backup-case/manifest.json" goes to
  // "cases/manifest.json.real". Inside the folder it would be an extra entry of the backup.
  const auto elsewhere = path.parent_path().parent_path() / (path.filename().string() + ".real");
  fs::remove_all(elsewhere);
  fs::rename(path, elsewhere);
  // The kind is read from the moved entry, because nothing exists at `path` until the link is
  // made.
  if (fs::is_directory(elsewhere)) {
    fs::create_directory_symlink(elsewhere, path);
  } else {
    fs::create_symlink(elsewhere, path);
  }
}

TEST_F(DataCommands, LinksInsideABackupAreRefused) {
  add_customer("Vorher");
  // Needed for the third case, which replaces the folder "attachments".
  add_photo();
  const auto good = backup();
  // The contents behind each link are identical, so a checksum would not notice; the refusal has
  // to come from how the entry is opened. The two files report the link itself, the folder reports
  // that it is not a directory.
  const struct {
    std::string entry;
    std::string message;
  } cases[] = {
      {"kestrulan.db", "backup error: open: Too many levels of symbolic links"},
      {"manifest.json", "backup error: read manifest: Too many levels of symbolic links"},
      {"attachments", "backup error: open: Not a directory"},
  };
  for (const auto& c : cases) {
    expect_refused_after_change(
        h, good, [&](const fs::path& copy) { link_in_place(copy / c.entry); }, c.message, c.entry);
  }
}

// Changes the schema of a backup's database as somebody with write access
// to the folder could, with its new size and hash put into the manifest.
void rewrite_database(const fs::path& folder, const std::string& sql) {
  const auto database = folder / "kestrulan.db";
  {
    // The inner scope closes the connection before the file is measured, so size and hash describe
    // the finished database.
    auto conn = brenvolta_store::sqlite::Connection::open(
                    database, brenvolta_store::sqlite::kOpenReadWriteCreateNoMutex)
                    .value();
    auto changed = conn.execute_batch(sql);
    ASSERT_TRUE(changed) << changed.error().message;
  }
  const auto digest = brenvolta_store::backup::file_digest(database).value();
  // The ordered type keeps the members in the order in which they were written; only the two
  // values change.
  auto manifest = nlohmann::ordered_json::parse(read_file(folder / "manifest.json"));
  // The first entry of the list is the database. With its size and hash renewed the checksum
  // passes, and the schema check is what must refuse the backup.
  manifest["files"][0]["size"] = digest.size;
  manifest["files"][0]["sha256"] = digest.sha256;
  std::ofstream(folder / "manifest.json", std::ios::trunc) << manifest.dump(2);
}

TEST_F(DataCommands, ForeignSchemaObjectsInABackupAreRefusedBeforeAnythingMoves) {
  add_customer("Vorher");
  const auto good = backup();
  const auto database = good / "kestrulan.db";
  // The name is looked up and not written here, so the test holds when the migrations change.
  // Indexes without SQL text belong to constraints and cannot be dropped, so they are left out.
  const std::string index =
      scalar_of(database,
                "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL "
                "ORDER BY name LIMIT 1");
  const std::string trigger =
      scalar_of(database,
                "SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name "
                "LIMIT 1");
  // The changed case drops this trigger and makes it again with one more statement: everything
  // before the last "END" is kept, then " SELECT 1; END" follows. Name and event stay the same, so
  // only a comparison of the text can find the difference.
  const std::string trigger_sql =
      scalar_of(database, "SELECT sql FROM sqlite_schema WHERE name = '" + trigger + "'");
  // Covers additions of four kinds of object, two removals and one change. Each message names the
  // object, and the prefix "backup error: " is added in the loop.
  const struct {
    std::string name;
    std::string sql;
    std::string message;
  } cases[] = {
      {"added trigger",
       "CREATE TRIGGER t_evil AFTER INSERT ON job BEGIN UPDATE customer SET email = "
       "'x@example.com'; END",
       "backup database has an unexpected trigger: t_evil"},
      {"added view", "CREATE VIEW v_evil AS SELECT * FROM customer",
       "backup database has an unexpected view: v_evil"},
      {"added table", "CREATE TABLE t_extra (x)",
       "backup database has an unexpected table: t_extra"},
      {"added index", "CREATE INDEX i_extra ON customer (last_name)",
       "backup database has an unexpected index: i_extra"},
      {"dropped index", "DROP INDEX " + index, "backup database is missing the index: " + index},
      {"dropped trigger", "DROP TRIGGER " + trigger,
       "backup database is missing the trigger: " + trigger},
      {"changed trigger",
       "DROP TRIGGER " + trigger + "; " + trigger_sql.substr(0, trigger_sql.rfind("END")) +
           " SELECT 1; END",
       "backup database has a changed trigger: " + trigger},
  };
  for (const auto& c : cases) {
    expect_refused_after_change(
        h, good, [&](const fs::path& copy) { rewrite_database(copy, c.sql); },
        "backup error: " + c.message, c.name);
  }
}

TEST_F(DataCommands, StatisticsTablesInABackupAreNoForeignObjects) {
  add_customer("Vorher");
  const auto folder = backup();
  // ANALYZE stores its results in tables inside the database, so the backup now holds an object
  // that no migration made.
  rewrite_database(folder, "ANALYZE");
  // Makes sure the statistics table really exists; otherwise the restore below would succeed
  // without testing anything.
  ASSERT_EQ(scalar_of(folder / "kestrulan.db",
                      "SELECT name FROM sqlite_schema WHERE name = 'sqlite_stat1'"),
            "sqlite_stat1");
  add_customer("Danach");
  h.platform.queue_dialog({{folder.string()}});
  ASSERT_TRUE(h.json("choose_backup_for_restore").contains("manifest"));
  auto restored = h.json("confirm_restore");
  ASSERT_TRUE(restored["previous_database"].is_string()) << restored;
  EXPECT_EQ(customers(), std::vector<std::string>{"Vorher"});
}

// Every object of a database's schema as "type name table sql" lines in the
// order of type and name, SQLite's statistics tables left out.
std::string schema_lines(const fs::path& database) {
  // The statistics tables are left out so that ANALYZE alone makes no difference between two
  // schemas. With the table's name in the line, an index or trigger also shows what it belongs to.
  return scalar_of(
      database,
      "SELECT group_concat(line, char(10)) FROM (SELECT type || ' ' || name || ' ' || tbl_name || "
      "' ' || IFNULL(sql, '') AS line FROM sqlite_schema WHERE name NOT IN ('sqlite_stat1', "
      "'sqlite_stat4') ORDER BY type, name)");
}

// A database made by all migrations in `folder`, as the schema's reference.
fs::path migrated_database(const fs::path& folder) {
  const auto database = folder / "migrated.db";
  auto conn = brenvolta_store::sqlite::Connection::open(
                  database, brenvolta_store::sqlite::kOpenReadWriteCreateNoMutex)
                  .value();
  // Only the schema matters here, so no workspace is created in this database.
  EXPECT_TRUE(brenvolta_store::migrations::migrate(conn));
  return database;
}

// Changes the live workspace database on a connection of its own, as a
// database browser would while the program runs.
void change_live(const fs::path& database, const std::string& sql) {
  // The harness keeps its own connection open meanwhile. This one closes when the function
  // returns, before the caller reads the schema.
  auto conn = brenvolta_store::sqlite::Connection::open(
                  database, brenvolta_store::sqlite::kOpenReadWriteCreateNoMutex)
                  .value();
  auto changed = conn.execute_batch(sql);
  ASSERT_TRUE(changed) << changed.error().message;
}

// The pre-update backup of the harness's store into "vor-update"; its folder.
fs::path pre_update_backup(CommandHarness& h) {
  // The backup runs inside `with`, which hands over the open store. The lambda states its result
  // type because one return gives a failure and the other a path, and the core's error is
  // converted to fit it.
  auto written = h.state->with([&](brenvolta_store::Store& store)
                                   -> brenvolta_desktop_lib::CommandResult<fs::path> {
    auto folder = brenvolta_desktop_lib::update::pre_update_backup(store, h.dir.file("vor-update"));
    if (!folder)
      return brenvolta_desktop_lib::fail(brenvolta_desktop_lib::CommandError::from(folder.error()));
    return *folder;
  });
  EXPECT_TRUE(written) << written.error().message;
  // A failure is recorded above and then passed on as an empty path, as backup() does.
  return written.value_or(fs::path());
}

// Backs up the harness's live database, whose schema is `changed` (one
// customer "Vorher"), by hand and before an update: each backup holds the
// migrations' schema `expected`, the live database stays as it is. A later
// customer "Danach" goes with the restore of the first backup, which leaves
// the live database with `expected` and the previous one with `changed`.
void expect_backups_restore_to(CommandHarness& h, const std::string& expected,
                               const std::string& changed) {
  const auto live = h.state->path();
  const auto folder = backup(h, h.dir.file("target"));
  // Stops at an empty path, since the steps below would then read a database that does not exist.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(schema_lines(folder / "kestrulan.db"), expected);
  const auto before_update = pre_update_backup(h);
  ASSERT_FALSE(before_update.empty());
  EXPECT_EQ(schema_lines(before_update / "kestrulan.db"), expected);
  // Both backups corrected the schema in their own copies. The live database must still have its
  // differences.
  EXPECT_EQ(schema_lines(live), changed);

  // Added after both backups, so its absence later proves that the data came from the backup.
  add_customer(h, "Danach");
  h.platform.queue_dialog({{folder.string()}});
  auto chosen = h.json("choose_backup_for_restore");
  ASSERT_TRUE(chosen.contains("manifest")) << chosen;
  EXPECT_EQ(chosen["manifest"]["record_counts"]["customer"], 1);
  auto restored = h.json("confirm_restore");
  ASSERT_TRUE(restored["previous_database"].is_string()) << restored;
  EXPECT_EQ(h.json("app_status")["state"], "ready");
  EXPECT_EQ(customers(h), std::vector<std::string>{"Vorher"});
  // The path is the same as before but now names the restored file, while the changed schema has
  // moved away with the previous database.
  EXPECT_EQ(schema_lines(live), expected);
  EXPECT_EQ(schema_lines(restored["previous_database"].get<std::string>()), changed);
}

TEST(DataCommandsLiveSchema, EveryBackupHoldsTheMigrationsSchemaAndRestores) {
  TempDir reference;
  // The reference is made from the migrations each time the test runs, so a new migration needs no
  // change here.
  const auto migrated = migrated_database(reference.path());
  const std::string expected = schema_lines(migrated);
  const std::string trigger = scalar_of(
      migrated, "SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name LIMIT 1");
  const std::string trigger_sql =
      scalar_of(migrated, "SELECT sql FROM sqlite_schema WHERE name = '" + trigger + "'");
  const std::string index = scalar_of(migrated,
                                      "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql "
                                      "IS NOT NULL ORDER BY name LIMIT 1");
  const std::string added_index = "CREATE INDEX i_extra ON customer (last_name)";
  const std::string added_view = "CREATE VIEW v_extra AS SELECT * FROM customer";
  // The extra table also holds a row, so the backup has to leave out data and not just a
  // definition.
  const std::string added_table = "CREATE TABLE t_extra (x); INSERT INTO t_extra VALUES (1)";
  // This alters a table the program itself uses. The default fills the column for the existing
  // customer, who must still come through the backup.
  const std::string added_column = "ALTER TABLE customer ADD COLUMN extra TEXT DEFAULT 'x'";
  const std::string dropped_trigger = "DROP TRIGGER " + trigger;
  // The single changes come first and then most of them together, which shows that correcting one
  // does not get in the way of another.
  const struct {
    std::string name;
    std::string sql;
  } cases[] = {
      {"analyze", "ANALYZE"},
      {"added index", added_index},
      {"added view", added_view},
      {"added table", added_table},
      {"dropped trigger", dropped_trigger},
      {"dropped index", "DROP INDEX " + index},
      {"changed trigger",
       dropped_trigger + "; " + trigger_sql.substr(0, trigger_sql.rfind("END")) + " SELECT 1; END"},
      {"added column", added_column},
      {"all at once",
       fmt::format("{}; {}; {}; {}; {}; {}; ANALYZE", added_index, added_view, added_table,
                   dropped_trigger, added_column, "DROP INDEX " + index)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case, so the changes do not add up from one to the next.
    CommandHarness h;
    h.initialize();
    add_customer(h, "Vorher");
    change_live(h.state->path(), c.sql);
    // The schema is read after the change. For "analyze" it equals `expected`, since the
    // statistics tables are left out of the lines.
    expect_backups_restore_to(h, expected, schema_lines(h.state->path()));
  }
}

// The messages of the log file's lines (after the time and its blank).
std::vector<std::string> log_messages(const fs::path& log) {
  std::vector<std::string> messages;
  std::istringstream in(read_file(log));
  // The time has 20 characters and a blank follows, so the message starts at 21. A line shorter
  // than that would make substr throw.
  for (std::string line; std::getline(in, line);) messages.push_back(line.substr(21));
  return messages;
}

// The log folder is process-wide state: set it in a child process, which
// starts the threads of its harness itself.
TEST(DataCommandsLiveSchemaDeathTest, DifferencesAreLoggedWhenOpenedAndWhenBackedUp) {
  TempDir logs;
  TempDir reference;
  // Looked up before the child starts, because the parent needs the same name for the lines it
  // expects.
  const std::string trigger =
      scalar_of(migrated_database(reference.path()),
                "SELECT name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name LIMIT 1");
  // Status 1 tells that one of the backups failed, before any log line is compared. The harness
  // sits in an inner block so that it shuts down normally; _Exit itself runs no destructors.
  EXPECT_EXIT(
      {
        brenvolta_desktop_lib::diagnostics::init(logs.path());
        {
          CommandHarness h;
          h.initialize();
          change_live(h.state->path(),
                      "ANALYZE; CREATE INDEX i_extra ON customer (last_name); "
                      "DROP TRIGGER " +
                          trigger);
          h.state->reopen();
          if (backup(h, h.dir.file("target")).empty()) std::_Exit(1);
          if (pre_update_backup(h).empty()) std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Written by the reopening after the change. The harness's first opening found the schema intact
  // and logged nothing.
  const std::vector<std::string> opened = {
      "WARN workspace database has an unexpected index: i_extra",
      "WARN workspace database is missing the trigger: " + trigger,
  };
  // These lines say what the backup did about each difference: an extra object is left out, a
  // missing one is made again.
  const std::vector<std::string> backed_up = {
      "WARN backup: workspace database has an unexpected index: i_extra; left out of the backup",
      "WARN backup: workspace database is missing the trigger: " + trigger +
          "; made again in the backup",
  };
  auto expected = opened;
  expected.insert(expected.end(), backed_up.begin(), backed_up.end());
  // The lines come twice, for the backup by hand and for the one before an update. With the two
  // from opening that makes six, and ANALYZE adds none.
  expected.insert(expected.end(), backed_up.begin(), backed_up.end());
  EXPECT_EQ(log_messages(logs.file("kestrulan.log")), expected);
}

// Writes the virtual tables of other tools that SQLite cannot open into the
// harness's live database with the sqlite3 shell, and opens it again.
void add_foreign_virtual_tables(CommandHarness& h) {
  // The sqlite3 shell is used because the program's own SQLite cannot open these tables.
  const auto written =
      run_sqlite3_shell(h.state->path(), h.dir.file("tables.sql"), kForeignVirtualTables);
  ASSERT_EQ(written.status, 0) << written.output;
  // The check of the schema happens on opening, so the store has to be opened again to meet the
  // new tables.
  h.state->reopen();
}

// Such tables do not keep the workspace from opening; backups (the
// pre-update one too) leave them out, pass their verification and restore,
// while the live database keeps them until it is replaced.
TEST(DataCommandsLiveSchema, VirtualTablesThatCannotBeOpenedStopNeitherOpeningNorBackups) {
  TempDir reference;
  const std::string expected = schema_lines(migrated_database(reference.path()));
  CommandHarness h;
  h.initialize();
  add_customer(h, "Vorher");
  add_foreign_virtual_tables(h);
  EXPECT_EQ(h.json("app_status")["state"], "ready");
  // The ordinary tables stay readable beside the ones that cannot be opened.
  EXPECT_EQ(customers(h), std::vector<std::string>{"Vorher"});
  const std::string changed = schema_lines(h.state->path());
  // Proves that the tables are really in the live database. The name stands twice because a schema
  // line gives the object's name and then its table's name.
  ASSERT_NE(changed.find("r_icu4 r_icu4 CREATE VIRTUAL TABLE r_icu4 USING fts4(body, tokenize=icu"),
            std::string::npos);
  expect_backups_restore_to(h, expected, changed);
}

// Opening names each of them in the log, with SQLite's reason.
TEST(DataCommandsLiveSchemaDeathTest, VirtualTablesThatCannotBeOpenedAreLogged) {
  TempDir logs;
  EXPECT_EXIT(
      {
        brenvolta_desktop_lib::diagnostics::init(logs.path());
        {
          CommandHarness h;
          h.initialize();
          add_foreign_virtual_tables(h);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<std::string> unopened;
  for (const auto& message : log_messages(logs.file("kestrulan.log"))) {
    // Opening may log other differences as well, so only the lines about tables that cannot be
    // opened are kept.
    if (message.find("cannot open") != std::string::npos) unopened.push_back(message);
  }
  const std::string prefix = "WARN workspace database cannot open the virtual table ";
  const std::string suffix = "; left out of the integrity check";
  ASSERT_EQ(unopened.size(), 3u);
  EXPECT_EQ(unopened[0], prefix + "r_zip (no such module: zipfile)" + suffix);
  EXPECT_EQ(unopened[1], prefix + "r_icu4 (unknown tokenizer: icu)" + suffix);
  // For this table only the beginning and the end of the line are fixed; SQLite's reason in
  // between is left open.
  EXPECT_TRUE(unopened[2].starts_with(prefix + "r_icu5 (")) << unopened[2];
  EXPECT_TRUE(unopened[2].ends_with(suffix)) << unopened[2];
}

// Opening also names each virtual table that opens but whose own check did
// not run: an FTS5 table beside tables that cannot open is checked where
// SQLite checks virtual tables, and named where it does not.
TEST(DataCommandsLiveSchemaDeathTest, VirtualTablesLeftOutOfTheirOwnCheckAreLogged) {
  TempDir logs;
  // The status tells the steps apart: 1 means the shell could not write the tables, 2 that the
  // workspace did not open as ready.
  EXPECT_EXIT(
      {
        brenvolta_desktop_lib::diagnostics::init(logs.path());
        {
          CommandHarness h;
          h.initialize();
          const auto written =
              run_sqlite3_shell(h.state->path(), h.dir.file("tables.sql"),
                                std::string("CREATE VIRTUAL TABLE r_fts USING fts5(body);"
                                            "INSERT INTO r_fts VALUES ('Delle');") +
                                    kZipfileTable + kIcuFts4Table);
          if (written.status != 0) std::_Exit(1);
          h.state->reopen();
          if (h.json("app_status")["state"] != "ready") std::_Exit(2);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::vector<std::string> left_out;
  for (const auto& message : log_messages(logs.file("kestrulan.log"))) {
    // Selects by the ending, which both kinds of message share: tables that cannot be opened and
    // tables that were not checked.
    if (message.ends_with("left out of the integrity check")) left_out.push_back(message);
  }
  std::vector<std::string> expected = {
      "WARN workspace database cannot open the virtual table r_zip (no such module: zipfile); "
      "left out of the integrity check",
      "WARN workspace database cannot open the virtual table r_icu4 (unknown tokenizer: icu); "
      "left out of the integrity check",
  };
  // Asks the library in use at run time. SQLite numbers its versions as major times 1000000 plus
  // minor times 1000 plus patch, so 3.43.2 gives 3043002 and expects the extra line, while 3.44.0
  // gives 3044000 and does not.
  if (sqlite3_libversion_number() < 3044000) {
    expected.push_back(
        "WARN workspace database does not check the virtual table r_fts (this SQLite checks no "
        "virtual table); left out of the integrity check");
  }
  EXPECT_EQ(left_out, expected);
}

// A backup as a program of schema `version` wrote it: its database made by
// the first `version` migrations, with a workspace and the customer "Alt".
fs::path older_backup(const fs::path& folder, std::int64_t version) {
  namespace backup = brenvolta_store::backup;
  fs::create_directories(folder);
  const auto database = folder / "kestrulan.db";
  {
    auto conn = brenvolta_store::sqlite::Connection::open(
                    database, brenvolta_store::sqlite::kOpenReadWriteCreateNoMutex)
                    .value();
    // Runs a leading part of the migrations: with `version` 3 these are the first three. The
    // number must not exceed the count of migrations.
    EXPECT_TRUE(brenvolta_store::migrations::migrate_with(
        conn, brenvolta_store::migrations::all().first(static_cast<std::size_t>(version))));
    const std::string org = brenvolta_core::OrganizationId::new_id().to_string();
    const std::string device = brenvolta_core::DeviceId::new_id().to_string();
    const std::string actor = brenvolta_core::ActorId::new_id().to_string();
    // The quotes are part of the text, so the placeholder {3} stands without quotes in the
    // statements.
    const std::string at = "'2025-01-02T00:00:00.000Z'";
    // Rows that others refer to come first: the organization, then its device and actor, then the
    // workspace and customer that name them. The columns must fit the older schema, not the
    // current one.
    auto filled = conn.execute_batch(fmt::format(
        "INSERT INTO organization (id, name, created_at) VALUES ('{0}', 'Alt PDR', {3});"
        "INSERT INTO device (id, organization_id, display_name, registered_at) VALUES "
        "('{1}', '{0}', 'Werkstatt', {3});"
        "INSERT INTO actor (id, organization_id, kind, display_name, created_at) VALUES "
        "('{2}', '{0}', 'local_owner', 'Mia', {3});"
        "INSERT INTO workspace (id, organization_id, device_id, local_actor_id, created_at) "
        "VALUES ('{4}', '{0}', '{1}', '{2}', {3});"
        "INSERT INTO customer (id, organization_id, kind, last_name, country_code, version, "
        "created_at, updated_at, created_by, updated_by) VALUES ('{5}', '{0}', 'individual', "
        "'Alt', 'DE', 1, {3}, {3}, '{2}', '{2}')",
        org, device, actor, at, brenvolta_core::WorkspaceId::new_id().to_string(),
        brenvolta_core::CustomerId::new_id().to_string()));
    EXPECT_TRUE(filled) << filled.error().message;
  }
  // Version and counts are read from the finished database, so the manifest agrees with it
  // whatever `version` was. The block above has closed its connection by then.
  const auto facts = backup::inspect_database(database).value();
  const auto digest = backup::file_digest(database).value();
  backup::BackupManifest manifest;
  manifest.app_version = "0.3.0";
  manifest.created_at = brenvolta_core::Timestamp::now();
  manifest.schema_version = facts.schema_version;
  manifest.record_counts = facts.record_counts;
  manifest.files.push_back({"kestrulan.db", "database", digest.size, digest.sha256});
  std::ofstream(folder / "manifest.json") << backup::manifest_text(manifest).value();
  return folder;
}

TEST_F(DataCommands, UnchangedBackupOfAnOlderSchemaIsRestoredAndMigrated) {
  add_customer("Neu");
  const auto folder = older_backup(h.dir.file("kestrulan-backup-alt"), 3);
  h.platform.queue_dialog({{folder.string()}});
  auto chosen = h.json("choose_backup_for_restore");
  ASSERT_EQ(chosen["manifest"]["schema_version"], 3) << chosen;
  auto restored = h.json("confirm_restore");
  ASSERT_TRUE(restored["previous_database"].is_string()) << restored;
  auto status = h.json("app_status");
  EXPECT_EQ(status["state"], "ready");
  // The restored database was at version 3 and has been brought up to the current one. This number
  // has to grow with each new migration.
  EXPECT_EQ(status["schema_version"], 9);
  EXPECT_EQ(customers(), std::vector<std::string>{"Alt"});
  // Writing a customer shows that the migrated database works for new records and not only for
  // reading old ones.
  add_customer("Danach");
  EXPECT_EQ(customers(), (std::vector<std::string>{"Alt", "Danach"}));
}

TEST_F(DataCommands, ExportReplacesAFileOwnerOnlyAndRefusesALink) {
  add_customer("Müller");
  const auto path = h.dir.file("export.json");
  std::ofstream(path) << "old content";
  // Starts with a file that others may read, so the permissions checked below cannot simply be the
  // ones it had.
  fs::permissions(path, fs::perms(0644));
  h.platform.queue_dialog({{path.string()}});
  EXPECT_EQ(h.json("export_all_data"), path.string());
  EXPECT_NE(read_file(path).find("\"last_name\": \"Müller\""), std::string::npos);
  struct stat info {};
  // Uses lstat so that a symbolic link would be seen as a link and not as the file behind it.
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto elsewhere = h.dir.file("elsewhere.json");
  std::ofstream(elsewhere) << "kept";
  const auto link = h.dir.file("link.json");
  fs::create_symlink(elsewhere, link);
  // Listed after the link and its target exist, so a temporary file left behind by the refused
  // export would show up as a difference.
  const auto before = names_in(h.dir.path());
  h.platform.queue_dialog({{link.string()}});
  auto refused = h.json("export_all_data");
  EXPECT_EQ(refused["kind"], "io");
  EXPECT_EQ(refused["code"], "write_failed");
  EXPECT_EQ(refused["message"], "Too many levels of symbolic links");
  // The refusal must leave the file behind the link untouched and the link itself in place.
  EXPECT_EQ(read_file(elsewhere), "kept");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(names_in(h.dir.path()), before);
}

// Pre-update backups: only the three newest stay; other entries and staging
// folders are neither counted nor removed.
TEST(PreUpdateBackup, KeepsTheThreeNewest) {
  TempDir dir;
  auto store = brenvolta_store::Store::open(dir.file("kestrulan.db")).value();
  const auto folder = dir.file("backups") / "vor-update";
  // The folder does not exist yet, so the first backup has to create it with its parent.
  auto first = brenvolta_desktop_lib::update::pre_update_backup(store, folder);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(names_in(folder).size(), 1u);

  // Two of these look like finished older backups. The others differ by the ending ".partial", a
  // capital letter, a missing time or an unrelated name, and must survive.
  for (const char* name :
       {"kestrulan-backup-20200101-000000-000", "kestrulan-backup-20200102-000000-000",
        "kestrulan-backup-20200103-000000-000.partial", "Kestrulan-backup-1", "kestrulan-backup",
        "notes.txt"}) {
    fs::create_directories(folder / name);
  }
  // With the second backup there are four that count, the two old ones, `first` and `second`, so
  // the one of 20200101 goes. The third removes the one of 20200102 in the same way.
  auto second = brenvolta_desktop_lib::update::pre_update_backup(store, folder);
  ASSERT_TRUE(second) << second.error().message();
  auto third = brenvolta_desktop_lib::update::pre_update_backup(store, folder);
  ASSERT_TRUE(third) << third.error().message();
  const std::vector<std::string> expected = {
      "Kestrulan-backup-1",
      "kestrulan-backup",
      "kestrulan-backup-20200103-000000-000.partial",
      first->filename().string(),
      second->filename().string(),
      third->filename().string(),
      "notes.txt",
  };
  // Sorted like the result of names_in, so the order in which the list is written does not matter.
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names_in(folder), sorted);
}

// The observer receives only the name of a step, so the folder reaches it through this variable.
// It has to be set before the backup starts.
fs::path tampered_target;

// Damages the database copy of the backup just finished in tampered_target.
void damage_finished_backup(std::string_view step) {
  // Acts between the writing of the backup and its verification; any other step passes untouched.
  if (step != "backup finished") return;
  for (const auto& entry : fs::directory_iterator(tampered_target)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("kestrulan-backup-2020")) continue;  // the old backups
    // One byte appended is enough to change the file's size and hash against the manifest.
    std::ofstream(entry.path() / "kestrulan.db", std::ios::app) << "x";
  }
}

TEST(PreUpdateBackup, FailedVerificationKeepsNoFinalNameAndPrunesNothing) {
  TempDir dir;
  tampered_target = dir.file("vor-update");
  // Three backups are already there, so one more that succeeded would remove the oldest. That
  // makes pruning after a failure visible.
  const std::vector<std::string> old = {"kestrulan-backup-20200101-000000-999",
                                        "kestrulan-backup-20200102-000000-999",
                                        "kestrulan-backup-20200103-000000-999"};
  for (const auto& name : old) fs::create_directories(tampered_target / name);
  auto store = brenvolta_store::Store::open(dir.file("kestrulan.db")).value();
  brenvolta_store::backup::set_step_observer(damage_finished_backup);
  auto done = brenvolta_desktop_lib::update::pre_update_backup(store, tampered_target);
  // The observer stays set for the process, so it is taken out at once, before a check can end the
  // test, and later backups are not damaged.
  brenvolta_store::backup::set_step_observer(nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "backup error: kestrulan.db does not match its checksum");
  const auto names = names_in(tampered_target);
  // The three old backups and the folder of the failed one.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), old);
  // The failed backup keeps its staging name, so it is not counted as a finished backup later.
  EXPECT_TRUE(names[3].ends_with(".partial")) << names[3];
}

}  // namespace
