#include <gtest/gtest.h>

#include <brenvolta_desktop/commands/data.hpp>
#include <brenvolta_desktop/update.hpp>
#include <brenvolta_store/backup_steps.hpp>
#include <brenvolta_store/restore.hpp>
#include <fstream>
#include <iterator>

#include "command_harness.hpp"

namespace {

using brenvolta_desktop_lib::platform::DialogAnswer;
using brenvolta_desktop_lib::platform::DialogKind;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class DataCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.initialize(); }

  void add_customer(const std::string& last_name) {
    auto made = h.json("create_customer", R"({"opId":")" +
                                              brenvolta_core::OperationId::new_id().to_string() +
                                              R"(","data":{"kind":"individual","last_name":")" +
                                              last_name + R"(","country_code":"DE"}})");
    ASSERT_TRUE(made.contains("id")) << made;
  }

  std::vector<std::string> customers() {
    std::vector<std::string> names;
    for (const auto& c : h.json("list_customers", R"({"includeArchived":true})")) {
      names.push_back(c["last_name"]);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A backup through the command into the folder "target"; its folder.
  fs::path backup() {
    h.platform.queue_dialog({{h.dir.file("target").string()}});
    auto result = h.json("create_backup");
    EXPECT_TRUE(result.contains("directory")) << result;
    return result.value("directory", "");
  }

  CommandHarness h;
};

TEST_F(DataCommands, CancelledDialogsAnswerNullAndChangeNothing) {
  for (const char* command : {"create_backup", "choose_backup_for_restore", "export_all_data"}) {
    EXPECT_EQ(h.call(command).body, "null") << command;
  }
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected");
  const auto shown = h.platform.shown_dialogs();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].kind, DialogKind::pick_folder);
  EXPECT_EQ(shown[0].options.title, "Zielordner für die Datensicherung");
  EXPECT_EQ(shown[1].options.title, "Datensicherung auswählen");
  EXPECT_EQ(shown[2].kind, DialogKind::save_file);
  EXPECT_EQ(shown[2].options.title, "Alle Daten exportieren");
  EXPECT_EQ(shown[2].options.file_name, brenvolta_desktop_lib::commands::data::export_file_name());
  EXPECT_EQ(shown[2].options.filter->name, "JSON");
}

TEST_F(DataCommands, BackupIsWrittenInsideTheChosenFolderAndVerified) {
  add_customer("Huber");
  h.platform.queue_dialog({{"file://" + h.dir.file("ziel%20ordner").string()}});
  auto result = h.json("create_backup");
  ASSERT_TRUE(result.contains("directory")) << result;
  const fs::path folder = result["directory"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), h.dir.file("ziel ordner"));
  EXPECT_EQ(result["manifest"]["record_counts"]["customer"], 1);
  EXPECT_EQ(result["manifest"]["files"][0]["name"], "kestrulan.db");
  EXPECT_TRUE(brenvolta_store::backup::verify_backup(folder));

  h.platform.queue_dialog({{"https://example.com/x"}});
  EXPECT_EQ(h.json("create_backup")["code"], "invalid_path");
}

TEST_F(DataCommands, ChooseConfirmRestoresAndReopens) {
  add_customer("Vorher");
  const auto saved = backup();
  add_customer("Danach");

  // A folder that fails verification keeps no choice.
  h.platform.queue_dialog({{h.dir.file("target").string()}});
  auto refused = h.json("choose_backup_for_restore");
  EXPECT_EQ(refused["kind"], "backup");
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected");

  h.platform.queue_dialog({{saved.string()}});
  auto chosen = h.json("choose_backup_for_restore");
  EXPECT_EQ(chosen["directory"], saved.string());
  // Choosing a broken folder afterwards keeps the earlier choice.
  h.platform.queue_dialog({{h.dir.file("target").string()}});
  EXPECT_EQ(h.json("choose_backup_for_restore")["kind"], "backup");

  auto restored = h.json("confirm_restore");
  ASSERT_TRUE(restored["previous_database"].is_string()) << restored;
  EXPECT_TRUE(fs::exists(restored["previous_database"].get<std::string>()));
  EXPECT_EQ(h.json("app_status")["state"], "ready");
  EXPECT_EQ(customers(), std::vector<std::string>{"Vorher"});
  EXPECT_EQ(h.json("confirm_restore")["code"], "no_backup_selected");
}

TEST_F(DataCommands, CancelForgetsTheChoice) {
  const auto saved = backup();
  h.platform.queue_dialog({{saved.string()}});
  h.call("choose_backup_for_restore");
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
  const auto previous = brenvolta_store::backup::sibling(db, ".pre-restore-20250101-000000-000");
  fs::rename(db, previous);
  fs::copy_file(saved / "kestrulan.db", brenvolta_store::backup::restore_staging_path(db));
  std::ofstream(brenvolta_store::backup::restore_journal_path(db))
      << R"({"previous":")" << previous.string() << R"(","started_at":"2025-01-01T00:00:00.000Z"})";
  h.state->reopen();
  auto status = h.json("app_status");
  EXPECT_EQ(status["state"], "error");
  EXPECT_NE(status["error"]["message"].get<std::string>().find("restore was interrupted"),
            std::string::npos);

  EXPECT_EQ(h.json("recover_restore"), "RestoreCompleted");
  EXPECT_EQ(h.json("app_status")["state"], "ready");
  EXPECT_EQ(customers(), std::vector<std::string>{"Vorher"});
  EXPECT_EQ(h.json("recover_restore"), "NothingToRecover");
}

TEST_F(DataCommands, ExportWritesTheChosenFile) {
  add_customer("Müller");
  const auto path = h.dir.file("export.json");
  h.platform.queue_dialog({{path.string()}});
  EXPECT_EQ(h.json("export_all_data"), path.string());
  const std::string text = read_file(path);
  EXPECT_EQ(text.substr(0, 19), "{\n  \"exported_at\": ");
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"last_name\": \"Müller\""), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text)["tables"]["customer"].size(), 1u);

  h.platform.queue_dialog({{h.dir.file("missing/folder/x.json").string()}});
  auto failed = h.json("export_all_data");
  EXPECT_EQ(failed["kind"], "io");
  EXPECT_EQ(failed["code"], "write_failed");
  EXPECT_EQ(failed["message"], "No such file or directory");
}

TEST_F(DataCommands, ClosedStoreAnswersUnavailableBeforeTheExportDialog) {
  h.state->close();
  EXPECT_EQ(h.json("export_all_data")["code"], "database_unavailable");
  EXPECT_TRUE(h.platform.shown_dialogs().empty());
}

// Pre-update backups: only the three newest stay; other entries and staging
// folders are neither counted nor removed.
TEST(PreUpdateBackup, KeepsTheThreeNewest) {
  TempDir dir;
  auto store = brenvolta_store::Store::open(dir.file("kestrulan.db")).value();
  const auto folder = dir.file("backups") / "vor-update";
  auto first = brenvolta_desktop_lib::update::pre_update_backup(store, folder);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(names_in(folder).size(), 1u);

  for (const char* name :
       {"kestrulan-backup-20200101-000000-000", "kestrulan-backup-20200102-000000-000",
        "kestrulan-backup-20200103-000000-000.partial", "Kestrulan-backup-1", "kestrulan-backup",
        "notes.txt"}) {
    fs::create_directories(folder / name);
  }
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
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names_in(folder), sorted);
}

fs::path tampered_target;

// Damages the database copy of the backup just finished in tampered_target.
void damage_finished_backup(std::string_view step) {
  if (step != "backup finished") return;
  for (const auto& entry : fs::directory_iterator(tampered_target)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("kestrulan-backup-2020")) continue;  // the old backups
    std::ofstream(entry.path() / "kestrulan.db", std::ios::app) << "x";
  }
}

TEST(PreUpdateBackup, FailedVerificationKeepsNoFinalNameAndPrunesNothing) {
  TempDir dir;
  tampered_target = dir.file("vor-update");
  const std::vector<std::string> old = {"kestrulan-backup-20200101-000000-999",
                                        "kestrulan-backup-20200102-000000-999",
                                        "kestrulan-backup-20200103-000000-999"};
  for (const auto& name : old) fs::create_directories(tampered_target / name);
  auto store = brenvolta_store::Store::open(dir.file("kestrulan.db")).value();
  brenvolta_store::backup::set_step_observer(damage_finished_backup);
  auto done = brenvolta_desktop_lib::update::pre_update_backup(store, tampered_target);
  brenvolta_store::backup::set_step_observer(nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "backup error: kestrulan.db does not match its checksum");
  const auto names = names_in(tampered_target);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), old);
  EXPECT_TRUE(names[3].ends_with(".partial")) << names[3];
}

}  // namespace
