#pragma once

// Restoring a backup over the live database, and recovering a restore that
// stopped half-way. Beside the live database "kestrulan.db" a restore keeps:
//   "kestrulan.db.restore-tmp"       the staging copy, prepared before the
//                                    live database is touched;
//   "kestrulan.db.restore-journal"   written before the live database is
//                                    moved, removed when the restore is done;
//                                    while it exists the store refuses to open;
//   "kestrulan.db.pre-restore-<label>" (and its "-wal"/"-shm") the previous
//                                    database, moved aside and never removed.
// All of them are owner-only, and every create, rename and removal among them
// is followed by a flush of the folder.

#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/backup.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_store::backup {

// The restore journal of a database: its file name with ".restore-journal"
// appended, in the same folder. While it exists a restore was interrupted.
std::filesystem::path restore_journal_path(const std::filesystem::path& database);
// The staging copy of a restore: the file name with ".restore-tmp" appended.
std::filesystem::path restore_staging_path(const std::filesystem::path& database);

// Succeeds when no restore journal lies beside `database`; otherwise
// Error::Backup "a restore was interrupted; run recovery before opening the
// database". A journal whose metadata can be read counts as existing.
// Changes nothing on disk.
brenvolta_core::Result<void> refuse_if_restore_interrupted(const std::filesystem::path& database);

// The journal's content: where the previous database was moved (none when
// there was no live database) and when the journal was written.
struct RestoreJournal {
  std::optional<std::string> previous;
  brenvolta_core::Timestamp started_at;
};
void to_json(nlohmann::ordered_json& out, const RestoreJournal& journal);
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, RestoreJournal& out);

// The result of a restore: the verified manifest and where the replaced
// database now lies (none when there was none).
struct RestoreReport {
  BackupManifest manifest;
  std::optional<std::filesystem::path> previous;
};

// Replaces the live database with the backup's and brings the backup's
// stored files into the live file store. The caller must have closed the
// live database (checkpointed first, so no "-wal" of it holds data) and
// reopens it afterwards whatever the result. In order: verify_backup (which
// also compares the copy's schema with the program's); the backup's files
// are then read from the folder resolved as verification resolved it;
// refuse_if_restore_interrupted; remove stale staging files; copy the
// backup's database to the staging copy, hashing it again against the
// manifest; open it as a store (quick check, migrations), require a
// workspace ("backup contains no workspace"), checkpoint and switch it to
// journal mode DELETE, close and flush it; copy every listed stored file the
// live store does not already hold intact (hashed again while read); write
// and flush the journal; move the live database and its side files aside;
// move the staging copy in; remove the journal. A failure before the journal
// leaves the live database untouched; from the journal on, recovery decides.
brenvolta_core::Result<RestoreReport> restore_backup(const std::filesystem::path& folder,
                                                     const std::filesystem::path& database);

// What recovery found and did. Its text form is the name of the value.
enum class RecoveryOutcome { NothingToRecover, RestoreCompleted, RolledBack };
std::string_view outcome_name(RecoveryOutcome outcome);

// Finishes or undoes an interrupted restore, deciding from what exists on
// disk (run while the database is closed):
//   no journal                          → NothingToRecover, nothing changed;
//   staging copy, no live database      → the staging copy moves in (live
//                                         side files left by the previous
//                                         database move to it first):
//                                         RestoreCompleted;
//   staging copy and live database      → the staging copy is removed: RolledBack;
//   no staging copy, live database      → RestoreCompleted;
//   neither, previous database exists   → it moves back with its side files:
//                                         RolledBack;
//   neither, otherwise                  → "cannot recover: neither restored
//                                         nor previous database found".
// The journal is removed after a successful action and kept on any failure.
// An unreadable journal: "invalid restore journal: {}".
brenvolta_core::Result<RecoveryOutcome> recover_interrupted_restore(
    const std::filesystem::path& database);

}  // namespace brenvolta_store::backup
