/*
 * Checks how the application state opens its database, guards it with a lock file against a second
 * process, and closes and reopens it. Each test opens a state in a temporary directory and mostly
 * asks probe() whether the store answers. Lock and store are separate: a state can hold the lock
 * while its store is closed, and reopen() then tries the store again. Without the lock, reopen()
 * leaves the store closed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/restore.hpp>
#include <cstdlib>
#include <string>

#include "dispatch_fixture.hpp"

using brenvolta_desktop_lib::CommandError;
using brenvolta_desktop_lib::CommandResult;
using brenvolta_desktop_lib::state::AppState;

namespace {

// Reads the schema version through with(), so it succeeds only when the store is open. The tests
// expect "9", the version that a newly created store reports; a new schema version means changing
// each of them.
CommandResult<std::string> probe(AppState& state) {
  return state.with([](brenvolta_store::Store& store) -> CommandResult<std::string> {
    auto version = store.schema_version();
    if (!version) return std::unexpected(CommandError::from(version.error()));
    return std::to_string(*version);
  });
}

// What with() answers while the store is closed, whatever the cause; the cause itself is in
// open_error().
const CommandError kUnavailable =
    CommandError::make("unavailable", "database_unavailable", "database is not open");
const CommandError kInUse = CommandError::make(
    "database", "database_in_use", "the database is already open in another Kestrulan window");

// Opens the state on `db` in this (child) process and exits 0 when it was
// refused with database_in_use and answers database_unavailable.
[[noreturn]] void open_in_second_process(const std::filesystem::path& db) {
  auto state = AppState::open(db, memory_email_services());
  const bool refused = !state->holds_lock() && state->open_error() == kInUse &&
                       probe(*state) == CommandResult<std::string>(std::unexpected(kUnavailable));
  state->reopen();  // never opens without the lock
  // Ends the child at once, without destructors or exit handlers, so it does not clean up what it
  // shares with the parent. The exit code is the only result that the parent sees.
  std::_Exit(refused && probe(*state).error() == kUnavailable ? 0 : 1);
}

}  // namespace

TEST(AppStateTest, OpensTheStoreUnderTheLockFile) {
  TempDir dir;
  auto state = AppState::open(dir.file("kestrulan.db"), memory_email_services());
  EXPECT_TRUE(state->holds_lock());
  EXPECT_EQ(state->open_error(), std::nullopt);
  EXPECT_EQ(probe(*state), CommandResult<std::string>("9"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("kestrulan.lock")));
  // Nothing is written into the file; it exists only to be locked.
  EXPECT_EQ(std::filesystem::file_size(dir.file("kestrulan.lock")), 0u);
}

TEST(AppStateTest, ASecondProcessGetsDatabaseInUse) {
  TempDir dir;
  auto state = AppState::open(dir.file("kestrulan.db"), memory_email_services());
  ASSERT_TRUE(state->holds_lock());
  // EXPECT_EXIT runs the call in a child process while this one keeps its state, and with it the
  // lock.
  EXPECT_EXIT(open_in_second_process(dir.file("kestrulan.db")), ::testing::ExitedWithCode(0), "");
  // The first process is not disturbed.
  EXPECT_EQ(probe(*state), CommandResult<std::string>("9"));
}

TEST(AppStateTest, TheLockIsReleasedWithTheState) {
  TempDir dir;
  // reset() destroys the first state before the next line opens the second; otherwise the lock
  // would still be held.
  AppState::open(dir.file("kestrulan.db"), memory_email_services()).reset();
  auto again = AppState::open(dir.file("kestrulan.db"), memory_email_services());
  EXPECT_TRUE(again->holds_lock());
  EXPECT_EQ(again->open_error(), std::nullopt);
}

TEST(AppStateTest, LockDescriptorIsNotInheritedByPrograms) {
  TempDir dir;
  auto state = AppState::open(dir.file("kestrulan.db"), memory_email_services());
  ASSERT_TRUE(state->holds_lock());
  // A program started from here (as the opener starts a PDF viewer) holds no
  // descriptor of the lock file: it was opened close-on-exec.
  FILE* pipe = ::popen("ls -l /proc/self/fd | grep -c kestrulan.lock", "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[16] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  ::pclose(pipe);
  // grep -c prints the number of matching lines, so no inherited descriptor gives a zero and a
  // line end.
  EXPECT_EQ(std::string(buffer, n), "0\n");
}

TEST(AppStateTest, LockFileThatCannotBeCreatedIsLockFailed) {
  TempDir dir;
  // The directory "missing" is not created, so the system's own error text becomes the message.
  auto state = AppState::open(dir.file("missing") / "kestrulan.db", memory_email_services());
  EXPECT_FALSE(state->holds_lock());
  EXPECT_EQ(state->open_error(),
            CommandError::make("database", "lock_failed", "No such file or directory"));
  EXPECT_EQ(probe(*state).error(), kUnavailable);
}

TEST(AppStateTest, CloseAndReopen) {
  TempDir dir;
  auto state = AppState::open(dir.file("kestrulan.db"), memory_email_services());
  state->close();
  EXPECT_EQ(probe(*state).error(), kUnavailable);
  // A deliberate close is not an error of opening, although the store no longer answers.
  EXPECT_EQ(state->open_error(), std::nullopt);
  state->reopen();
  EXPECT_EQ(probe(*state), CommandResult<std::string>("9"));
}

TEST(AppStateTest, InterruptedRestoreKeepsTheStoreClosedUntilReopenSucceeds) {
  TempDir dir;
  const auto db = dir.file("kestrulan.db");
  // The journal's presence marks a restore that did not finish, and opening stops there.
  write_file(brenvolta_store::backup::restore_journal_path(db), "{}");
  auto state = AppState::open(db, memory_email_services());
  EXPECT_TRUE(state->holds_lock());
  ASSERT_TRUE(state->open_error().has_value());
  EXPECT_EQ(state->open_error()->kind, "backup");
  EXPECT_EQ(state->open_error()->code, "backup_failed");
  EXPECT_NE(state->open_error()->message.find("restore was interrupted"), std::string::npos);
  EXPECT_EQ(probe(*state).error(), kUnavailable);

  // With the journal gone, reopen() opens the store and clears the error kept from the first try.
  std::filesystem::remove(brenvolta_store::backup::restore_journal_path(db));
  state->reopen();
  EXPECT_EQ(state->open_error(), std::nullopt);
  EXPECT_EQ(probe(*state), CommandResult<std::string>("9"));
}

TEST(AppStateTest, OpenErrorAndPendingRestoreSlots) {
  TempDir dir;
  auto state = AppState::open(dir.file("kestrulan.db"), memory_email_services());
  state->set_open_error(kUnavailable);
  // Taking empties the slot, so an error is handed out once; open_error() only looks.
  EXPECT_EQ(state->take_open_error(), kUnavailable);
  EXPECT_EQ(state->open_error(), std::nullopt);

  EXPECT_EQ(state->take_pending_restore(), std::nullopt);
  state->set_pending_restore(dir.file("backup"));
  EXPECT_EQ(state->take_pending_restore(), dir.file("backup"));
  // The second take finds nothing, so one pending restore cannot be started twice.
  EXPECT_EQ(state->take_pending_restore(), std::nullopt);
}
