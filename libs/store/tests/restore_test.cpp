/*
 * Checks how a backup replaces a live database and how an interrupted replacement is finished or
 * undone. The fixture makes a backup, then changes the live side, so each test can tell restored
 * content from current content. A restore works through a staging copy and a journal beside the
 * live file and sets the old database aside under a new name. The recovery tests need no real
 * database: they lay out small text files in those places and check which of them ends up live.
 */
#include <gtest/gtest.h>

#include <brenvolta_store/restore.hpp>
#include <thread>

#include "backup_fixture.hpp"

namespace {

using namespace brenvolta_store::backup;

// A live workspace with two photos, backed up; afterwards the live database
// changes (one more customer) and one stored file goes missing and another
// is damaged.
class RestoreTest : public BackupTest {
 protected:
  // The order matters: "Vorher" is created before the backup and "Danach" after it, so a restored
  // database has the first name and lacks the second.
  void SetUp() override {
    BackupTest::SetUp();
    if (HasFatalFailure()) return;
    kept = store_file("kept photo");
    lost = store_file("lost photo");
    add_photo(kept);
    add_photo(lost);
    make_customer("Vorher");
    saved = backup();
    make_customer("Danach");
    // The checkpoint moves the write-ahead log into the main file, and the reset closes the store.
    // Only then do the bytes read below stand for the whole database, with no connection open
    // during the restore.
    ASSERT_TRUE(store->checkpoint());
    store.reset();
    std::filesystem::remove(files().attachment_path(lost));
    previous_bytes = read_bytes(db_path());
  }

  brenvolta_store::FileStore files() const {
    return brenvolta_store::FileStore::for_database(db_path());
  }

  // Opens the live database and leaves it open in `store`, which the fixture's queries use. Call
  // it after the restore and after checks on the raw files. The names are sorted in the inner
  // select so that the joined text is predictable.
  std::string customer_names() {
    auto opened = brenvolta_store::Store::open(db_path());
    EXPECT_TRUE(opened) << opened.error().message();
    store.emplace(std::move(*opened));
    return scalar(
        "SELECT group_concat(last_name, ',') FROM (SELECT last_name FROM customer ORDER BY "
        "last_name)");
  }

  std::string kept, lost, previous_bytes;
  BackupInfo saved;
};

TEST_F(RestoreTest, ReplacesTheDatabaseAndBringsTheFilesIn) {
  auto report = restore_backup(saved.directory, db_path());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->manifest, saved.manifest);
  ASSERT_TRUE(report->previous);
  EXPECT_EQ(report->previous->parent_path(), db_path().parent_path());
  // The prefix "kestrulan.db.pre-restore-" has 25 characters; what follows varies with the time of
  // the restore, so it is not compared.
  EXPECT_EQ(report->previous->filename().string().substr(0, 25), "kestrulan.db.pre-restore-");
  EXPECT_EQ(read_bytes(*report->previous), previous_bytes);
  // Mode 0600 lets only the owner read and write; both the database set aside and the new live one
  // have to end up with it.
  EXPECT_EQ(mode_of(*report->previous), 0600u);
  EXPECT_EQ(mode_of(db_path()), 0600u);
  // After a successful restore neither the journal nor the staging copy may stay, as a remaining
  // journal would block the next opening.
  EXPECT_FALSE(std::filesystem::exists(restore_journal_path(db_path())));
  EXPECT_FALSE(std::filesystem::exists(restore_staging_path(db_path())));
  EXPECT_EQ(read_bytes(files().attachment_path(lost)), "lost photo");
  EXPECT_EQ(customer_names(), "Huber,Vorher");
}

// A file that is present under the right name is not enough: its content has to match, otherwise
// the copy from the backup replaces it.
TEST_F(RestoreTest, DamagedLiveFileIsReplacedAndIntactOneKept) {
  write_bytes(files().attachment_path(kept), "damaged");
  ASSERT_TRUE(restore_backup(saved.directory, db_path()));
  EXPECT_EQ(read_bytes(files().attachment_path(kept)), "kept photo");
}

TEST_F(RestoreTest, TwoRestoresLeaveTwoSetAsideDatabases) {
  auto first = restore_backup(saved.directory, db_path()).value();
  // The name of a database set aside ends in milliseconds, so the pause keeps the second restore
  // from arriving at the first one's name.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto second = restore_backup(saved.directory, db_path()).value();
  EXPECT_NE(first.previous, second.previous);
  EXPECT_TRUE(std::filesystem::exists(*first.previous));
  EXPECT_TRUE(std::filesystem::exists(*second.previous));
}

TEST_F(RestoreTest, WithoutLiveDatabaseNothingIsSetAside) {
  std::filesystem::remove(db_path());
  auto report = restore_backup(saved.directory, db_path());
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_FALSE(report->previous);
  EXPECT_EQ(customer_names(), "Huber,Vorher");
}

TEST_F(RestoreTest, DamagedBackupLeavesTheLiveDatabaseAlone) {
  // The altered text has the same length as "lost photo", so a comparison of sizes would miss it
  // and the checksum has to find it.
  write_bytes(saved.directory / "attachments" / lost, "lost phot0");
  auto report = restore_backup(saved.directory, db_path());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(),
            fmt::format("backup error: attachments/{} does not match its checksum", lost));
  // The backup is verified before the live database is touched, so a refusal leaves it byte for
  // byte as it was.
  EXPECT_EQ(read_bytes(db_path()), previous_bytes);
}

TEST_F(RestoreTest, RefusedWhileAJournalExists) {
  // "{}" is not a complete journal, yet its presence alone stops both a new restore and the
  // opening of the database.
  write_bytes(restore_journal_path(db_path()), "{}");
  EXPECT_EQ(restore_backup(saved.directory, db_path()).error().message(),
            "backup error: a restore was interrupted; run recovery before opening the database");
  EXPECT_EQ(brenvolta_store::Store::open(db_path()).error().message(),
            "backup error: a restore was interrupted; run recovery before opening the database");
}

TEST_F(RestoreTest, StaleStagingFilesAreReplaced) {
  write_bytes(restore_staging_path(db_path()), "stale");
  // A write-ahead log left beside the staging path belongs to other contents and must not meet the
  // newly copied database.
  write_bytes(sibling(restore_staging_path(db_path()), "-wal"), "stale wal");
  // A stale staging copy alone does not block opening.
  EXPECT_TRUE(brenvolta_store::Store::open(db_path()));
  ASSERT_TRUE(restore_backup(saved.directory, db_path()));
  EXPECT_FALSE(std::filesystem::exists(sibling(restore_staging_path(db_path()), "-wal")));
  EXPECT_EQ(customer_names(), "Huber,Vorher");
}

// The backup comes from a store in which no workspace was initialized. The refusal comes after the
// staging copy is made and before a journal is written, so the copy stays behind while the live
// file is unchanged and can still be opened without recovery.
TEST(RestoreWithoutWorkspace, IsRefusedAndTheLiveDatabaseStays) {
  TempDir dir;
  const auto live = dir.file("kestrulan.db");
  {
    auto empty = brenvolta_store::Store::open(dir.file("empty.db")).value();
    auto info = empty.create_backup(dir.file("b")).value();
    write_bytes(live, "live bytes");
    auto report = restore_backup(info.directory, live);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), "backup error: backup contains no workspace");
  }
  EXPECT_EQ(read_bytes(live), "live bytes");
  EXPECT_FALSE(std::filesystem::exists(restore_journal_path(live)));
  EXPECT_TRUE(std::filesystem::exists(restore_staging_path(live)));
}

// What an interrupted restore can leave, and what recovery makes of it.
TEST(Recovery, DecidesFromWhatIsOnDisk) {
  // The four flags say which files exist beforehand. `live_after` is the expected content of the
  // live path; empty means it is not compared.
  struct Case {
    std::string name;
    bool journal, staging, live, previous;
    std::string outcome;  // or the error message
    std::string live_after;
  };
  // With a journal, the live and staging files decide. Both present: the live database was not
  // moved yet, so the staging copy is dropped. Staging alone: the old one is already aside, so the
  // copy moves in. Live alone: the copy is in place and only the journal is left to remove.
  // Neither: the previous database returns, or recovery fails if that is gone too.
  const std::vector<Case> cases = {
      {"no journal", false, true, true, false, "NothingToRecover", "live"},
      {"journal before anything moved", true, true, true, true, "RolledBack", "live"},
      {"live moved aside", true, true, false, true, "RestoreCompleted", "staged"},
      {"restored in place", true, false, true, true, "RestoreCompleted", "live"},
      {"only the previous database", true, false, false, true, "RolledBack", "previous"},
      {"nothing at all", true, false, false, false,
       "backup error: cannot recover: neither restored nor previous database found", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto live = dir.file("kestrulan.db");
    const auto previous = dir.file("kestrulan.db.pre-restore-20250101-000000-000");
    if (c.journal) {
      // The journal records the full path of the database set aside, which is how recovery finds
      // it and its side files.
      write_bytes(restore_journal_path(live), R"({"previous":")" + previous.string() +
                                                  R"(","started_at":"2025-01-01T00:00:00.000Z"})");
    }
    if (c.staging) write_bytes(restore_staging_path(live), "staged");
    if (c.live) write_bytes(live, "live");
    if (c.previous) write_bytes(previous, "previous");
    auto outcome = recover_interrupted_restore(live);
    const std::string got =
        outcome ? std::string(outcome_name(*outcome)) : outcome.error().message();
    EXPECT_EQ(got, c.outcome) << c.name;
    if (!c.live_after.empty()) {
      EXPECT_EQ(read_bytes(live), c.live_after) << c.name;
    }
    // A journal stays exactly when recovery failed.
    EXPECT_EQ(std::filesystem::exists(restore_journal_path(live)), c.journal && !outcome) << c.name;
    if (c.journal && outcome) {
      EXPECT_FALSE(std::filesystem::exists(restore_staging_path(live))) << c.name;
    }
  }
}

// SQLite finds a log by the name of its database, so "-wal" and "-shm" have to move along. Left at
// the live path, they would be paired with the restored database.
TEST(Recovery, LeftoverSideFilesGoWithTheirDatabase) {
  TempDir dir;
  const auto live = dir.file("kestrulan.db");
  const auto previous = dir.file("kestrulan.db.pre-restore-20250101-000000-000");
  write_bytes(restore_journal_path(live), R"({"previous":")" + previous.string() +
                                              R"(","started_at":"2025-01-01T00:00:00.000Z"})");
  // Moved aside, but its log and index were not yet.
  write_bytes(previous, "previous");
  write_bytes(sibling(live, "-wal"), "previous wal");
  write_bytes(sibling(live, "-shm"), "previous shm");
  write_bytes(restore_staging_path(live), "staged");
  EXPECT_EQ(recover_interrupted_restore(live), RecoveryOutcome::RestoreCompleted);
  EXPECT_EQ(read_bytes(live), "staged");
  EXPECT_FALSE(std::filesystem::exists(sibling(live, "-wal")));
  EXPECT_EQ(read_bytes(sibling(previous, "-wal")), "previous wal");
  EXPECT_EQ(read_bytes(sibling(previous, "-shm")), "previous shm");

  // Rolling back from the moved-aside database brings its side files back.
  write_bytes(restore_journal_path(live), R"({"previous":")" + previous.string() +
                                              R"(","started_at":"2025-01-01T00:00:00.000Z"})");
  // The first recovery used up the staging copy. With the live file removed as well, only the
  // previous database remains, which leads to a rollback.
  std::filesystem::remove(live);
  EXPECT_EQ(recover_interrupted_restore(live), RecoveryOutcome::RolledBack);
  EXPECT_EQ(read_bytes(live), "previous");
  EXPECT_EQ(read_bytes(sibling(live, "-wal")), "previous wal");
}

TEST(Recovery, UnreadableJournalStays) {
  TempDir dir;
  const auto live = dir.file("kestrulan.db");
  // The first text fails at column 2, where "not" departs from "null". The second is valid JSON of
  // 17 characters, so the missing field is noticed at its closing brace.
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"not json", "backup error: invalid restore journal: expected ident at line 1 column 2"},
           {R"({"previous":null})",
            "backup error: invalid restore journal: missing field `started_at` at line 1 column "
            "17"},
       }) {
    write_bytes(restore_journal_path(live), text);
    EXPECT_EQ(recover_interrupted_restore(live).error().message(), message);
    EXPECT_TRUE(std::filesystem::exists(restore_journal_path(live)));
  }
  // An array of the two values in key order reads like the object.
  write_bytes(restore_journal_path(live), R"([null,"2025-01-01T00:00:00.000Z"])");
  write_bytes(live, "live");
  EXPECT_EQ(recover_interrupted_restore(live), RecoveryOutcome::RestoreCompleted);
}

}  // namespace
