// The crash harness: a child process writes a backup, or restores one, and
// is killed at one named step; the test then looks at what is left on disk.
// It repeats this for every step the operation passes, in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <brenvolta_store/backup_steps.hpp>
#include <brenvolta_store/restore.hpp>
#include <cstdlib>
#include <kestrulan_testing/child_process.hpp>

#include "backup_fixture.hpp"

namespace {

using namespace brenvolta_store::backup;
namespace fs = std::filesystem;

// ---- The child: runs when the harness starts this program again ----------

int steps_before_kill = 0;

void kill_at_step(std::string_view) {
  if (--steps_before_kill == 0) ::raise(SIGKILL);
}

// Runs one operation in the folder KESTRULAN_CRASH_DIR and kills itself at
// step number KESTRULAN_CRASH_AT (1-based). Returning means the step was
// never reached.
TEST(CrashChild, DISABLED_RunUntilKilled) {
  const std::string mode = std::getenv("KESTRULAN_CRASH_MODE");
  const fs::path folder = std::getenv("KESTRULAN_CRASH_DIR");
  steps_before_kill = std::atoi(std::getenv("KESTRULAN_CRASH_AT"));
  set_step_observer(kill_at_step);
  if (mode == "backup") {
    auto store = brenvolta_store::Store::open(folder / "kestrulan.db").value();
    (void)store.create_backup(folder / "backups");
  } else {
    (void)restore_backup(folder / "backup", folder / "kestrulan.db");
  }
}

// ---- The harness ---------------------------------------------------------

std::vector<std::string>* recorded_steps = nullptr;

void record_step(std::string_view step) {
  recorded_steps->emplace_back(step);
}

// The steps an operation passes, recorded while it runs in this process.
template <typename Op>
std::vector<std::string> steps_of(Op op) {
  std::vector<std::string> steps;
  recorded_steps = &steps;
  set_step_observer(record_step);
  op();
  set_step_observer(nullptr);
  recorded_steps = nullptr;
  return steps;
}

// Starts this program as the child on a copy of `folder` and waits until
// it is killed at step `at`. Answers whether it was killed.
bool run_child(const std::string& mode, const fs::path& folder, std::size_t at) {
  ::setenv("KESTRULAN_CRASH_MODE", mode.c_str(), 1);
  ::setenv("KESTRULAN_CRASH_DIR", folder.c_str(), 1);
  ::setenv("KESTRULAN_CRASH_AT", std::to_string(at).c_str(), 1);
  ChildProcess child({fs::read_symlink("/proc/self/exe").string(),
                      "--gtest_filter=CrashChild.DISABLED_RunUntilKilled",
                      "--gtest_also_run_disabled_tests"});
  EXPECT_TRUE(child.started());
  child.close_input();
  while (child.read_line()) {
  }
  return child.wait() == -1;
}

// A workspace with stored files, and beside it a backup of it; after the
// backup the live database gained a customer, lost one stored file and was
// left with an (empty) log file beside it, as a crash may leave one.
class CrashHarness : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    if (HasFatalFailure()) return;
    photo = store_file("photo one");
    const std::string logo = store_file("logo");
    add_photo(photo);
    set_logo(logo);
    auto info = backup();
    fs::rename(info.directory, dir.file("backup"));
    fs::remove(dir.file("backups"));
    make_customer("Danach");
    ASSERT_TRUE(store->checkpoint());
    store.reset();
    fs::remove(brenvolta_store::FileStore::for_database(db_path()).attachment_path(photo));
    write_bytes(sibling(db_path(), "-wal"), "");
    previous_bytes = read_bytes(db_path());
  }

  // A fresh copy of the prepared folder; `complete` puts the lost stored
  // file back, so that a backup can be written from it.
  fs::path copy_of_template(const TempDir& into, bool complete = false) const {
    const auto folder = into.path() / "w";
    fs::copy(dir.path(), folder, fs::copy_options::recursive);
    if (complete) {
      const auto path =
          brenvolta_store::FileStore::for_database(folder / "kestrulan.db").attachment_path(photo);
      EXPECT_TRUE(brenvolta_store::write_atomic(
          path, std::vector<std::uint8_t>{'p', 'h', 'o', 't', 'o', ' ', 'o', 'n', 'e'}));
    }
    return folder;
  }

  std::string photo;
  std::string previous_bytes;
};

TEST_F(CrashHarness, KilledAtEveryStepOfWritingABackup) {
  TempDir reference_dir;
  const auto reference = copy_of_template(reference_dir, true);
  const auto steps = steps_of([&] {
    auto store = brenvolta_store::Store::open(reference / "kestrulan.db").value();
    ASSERT_TRUE(store.create_backup(reference / "backups"));
  });
  ASSERT_GE(steps.size(), 10u);
  EXPECT_EQ(steps.front(), "create backup directory");
  EXPECT_EQ(steps.back(), "backup finished");

  for (std::size_t at = 1; at <= steps.size(); ++at) {
    SCOPED_TRACE("killed at step " + std::to_string(at) + ": " + steps[at - 1]);
    TempDir run_dir;
    const auto folder = copy_of_template(run_dir, true);
    ASSERT_TRUE(run_child("backup", folder, at));
    // Nothing, or the staging folder; the final name only once complete.
    const auto left = entries(folder / "backups");
    ASSERT_LE(left.size(), 1u);
    for (const auto& name : left) {
      if (name.ends_with(".partial")) continue;
      EXPECT_EQ(steps[at - 1], "backup finished");
      EXPECT_TRUE(verify_backup(folder / "backups" / name));
    }
    EXPECT_TRUE(brenvolta_store::Store::open(folder / "kestrulan.db"));
  }
}

TEST_F(CrashHarness, KilledAtEveryStepOfARestoreThenRecovered) {
  TempDir reference_dir;
  const auto reference = copy_of_template(reference_dir);
  const auto steps = steps_of(
      [&] { ASSERT_TRUE(restore_backup(reference / "backup", reference / "kestrulan.db")); });
  const std::string restored_bytes = read_bytes(reference / "kestrulan.db");
  ASSERT_NE(restored_bytes, previous_bytes);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "copy backup photo"), steps.end());
  EXPECT_NE(std::find(steps.begin(), steps.end(), "move side file"), steps.end());

  for (std::size_t at = 1; at <= steps.size(); ++at) {
    SCOPED_TRACE("killed at step " + std::to_string(at) + ": " + steps[at - 1]);
    TempDir run_dir;
    const auto folder = copy_of_template(run_dir);
    const auto live = folder / "kestrulan.db";
    ASSERT_TRUE(run_child("restore", folder, at));

    auto outcome = recover_interrupted_restore(live);
    ASSERT_TRUE(outcome) << outcome.error().message();
    if (*outcome == RecoveryOutcome::RestoreCompleted) {
      EXPECT_EQ(read_bytes(live), restored_bytes);
      // The previous database's log went with it, not onto the restored one.
      EXPECT_FALSE(fs::exists(sibling(live, "-wal")));
    } else {
      EXPECT_EQ(read_bytes(live), previous_bytes) << outcome_name(*outcome);
    }
    EXPECT_FALSE(fs::exists(restore_journal_path(live)));
    EXPECT_TRUE(brenvolta_store::Store::open(live));
  }
}

}  // namespace
