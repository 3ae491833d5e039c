/*
 * Replaces the live database with a verified backup, and finishes or undoes a replacement that was
 * cut short. restore_backup does the slow work first: it copies the database to a staging file,
 * prepares it and brings in the attachments while the live database stays where it is. It then
 * writes a journal, moves the old database aside, renames the staging file into place and removes
 * the journal. As long as the journal exists a restore counts as interrupted, and
 * recover_interrupted_restore reads from which files are present how far it got.
 */
#include <fmt/format.h>

#include <brenvolta_core/json.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_store/backup_steps.hpp>
#include <brenvolta_store/restore.hpp>
#include <brenvolta_store/store.hpp>

#include "backup_db.hpp"
#include "backup_io.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// The side files SQLite keeps beside a database in WAL mode.
constexpr std::string_view kSideSuffixes[] = {"-wal", "-shm"};

// Writes every piece it is handed to an open file.
struct FileSink final : io::Sink {
  // Borrowed: the sink does not close it, so the owner has to outlive the sink.
  int fd;
  explicit FileSink(int fd) : fd(fd) {}
  std::error_code write(std::string_view piece) override { return io::write_all(fd, piece); }
};

// Copies the backup's database to the (absent) staging copy, hashing it on
// the way: the backup may have changed since it was verified.
Result<void> copy_database(const std::filesystem::path& folder, const BackupFile& entry,
                           const std::filesystem::path& staging) {
  auto source = io::open_member(folder, entry.name);
  if (!source) return fail(step_error("copy backup", source.error()));
  auto target = io::create_private_file(staging);
  if (!target) return fail(step_error("copy backup", target.error()));
  FileSink sink(target->get());
  // Hashes and copies in a single pass, so the digest compared below describes the bytes that went
  // into the staging copy, not those of an earlier read.
  const FileDigest digest =
      BRV_TRY(io::digest_fd(source->get(), &sink, "copy backup", "copy backup"));
  if (auto closed = target->close()) return fail(step_error("copy backup", closed));
  // A mismatch leaves the bad copy on disk; the next restore_backup removes it as a stale staging
  // file.
  if (digest.size != entry.size || digest.sha256 != entry.sha256) {
    return fail(backup_error(fmt::format("{} does not match its checksum", entry.name)));
  }
  if (auto synced = io::sync_parent(staging)) return fail(step_error("copy backup", synced));
  return {};
}

// Opens the staging copy as a store (quick check, migrations of an older
// schema), requires a workspace, and leaves it as one file in journal mode
// DELETE.
Result<void> prepare_staging(const std::filesystem::path& staging) {
  auto store = BRV_TRY(Store::open(staging, Store::SchemaTrust::untrusted));
  if (!BRV_TRY(store.workspace())) return fail(backup_error("backup contains no workspace"));
  // Moves what the WAL still holds into the main file before WAL mode is left. restore_backup
  // later renames just the one staging file, so pages left in a side file would be lost.
  BRV_TRY(db(store.connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE);")));
  BRV_TRY(db(set_journal_mode(store.connection(), "DELETE")));
  return {};
}

// Brings every listed stored file the live store does not hold intact into
// it, hashing each again while it is read from the backup.
Result<void> bring_in_files(const std::filesystem::path& folder, const BackupManifest& manifest,
                            const std::filesystem::path& database) {
  const FileStore live = FileStore::for_database(database);
  for (const auto& entry : manifest.files) {
    if (entry.role != "attachment") continue;
    // A file the live store can read is not copied again; a failed read, whatever its cause, leads
    // to a fresh copy from the backup.
    if (live.read(entry.sha256)) continue;
    reach_step("copy backup photo");
    auto source = io::open_member(folder, entry.name);
    if (!source) return fail(step_error("read backup photo", source.error()));
    auto read = BRV_TRY(io::read_all(source->get(), "read backup photo"));
    if (read.digest.size != entry.size || read.digest.sha256 != entry.sha256) {
      return fail(backup_error(fmt::format("{} does not match its checksum", entry.name)));
    }
    const std::vector<std::uint8_t> bytes(read.bytes.begin(), read.bytes.end());
    BRV_TRY(write_atomic(live.attachment_path(entry.sha256), bytes));
  }
  return {};
}

// Has to be durable before the first rename, since recovery relies on it. Hence the order: write,
// sync the content, close, then sync the directory that holds the name.
Result<void> write_journal(const std::filesystem::path& journal,
                           const std::optional<std::filesystem::path>& previous) {
  RestoreJournal content;
  if (previous) content.previous = previous->string();
  content.started_at = brenvolta_core::Timestamp::now();
  const std::string text = BRV_TRY(brenvolta_core::json::to_text(content));
  reach_step("write restore journal");
  auto file = io::create_private_file(journal);
  if (!file) return fail(step_error("write restore journal", file.error()));
  if (auto written = io::write_all(file->get(), text)) {
    return fail(step_error("write restore journal", written));
  }
  reach_step("sync restore journal");
  if (auto synced = io::sync_fd(file->get()))
    return fail(step_error("sync restore journal", synced));
  if (auto closed = file->close()) return fail(step_error("write restore journal", closed));
  if (auto synced = io::sync_parent(journal))
    return fail(step_error("sync restore journal", synced));
  return {};
}

// Moves the side files of `from` to the same names beside `to`; without a
// `to` they belong to no database and are removed.
Result<void> move_side_files(const std::filesystem::path& from,
                             const std::optional<std::filesystem::path>& to,
                             std::string_view step) {
  // Absent side files are skipped, so calling this again after an interruption moves just those
  // that are left.
  for (const auto suffix : kSideSuffixes) {
    const auto side = sibling(from, suffix);
    if (!io::exists(side)) continue;
    reach_step(step);
    const auto error =
        to ? io::rename_durably(side, sibling(*to, suffix)) : io::remove_durably(side);
    if (error) return fail(step_error(step, error));
  }
  return {};
}

// An unreadable journal is an error, which stops recovery before it has moved or removed a file.
Result<RestoreJournal> read_journal(const std::filesystem::path& journal) {
  auto file = io::open_regular(journal);
  if (!file) return fail(step_error("read restore journal", file.error()));
  auto text = BRV_TRY(io::read_all(file->get(), "read restore journal"));
  auto content = brenvolta_core::json::read_text<RestoreJournal>(text.bytes);
  if (!content) {
    return fail(backup_error(
        fmt::format("invalid restore journal: {}", io::reader_message(content.error()))));
  }
  return content;
}

}  // namespace

// For a database named shop.db this is shop.db.restore-journal in the same folder, so it can be
// found from the database path alone.
std::filesystem::path restore_journal_path(const std::filesystem::path& database) {
  return sibling(database, ".restore-journal");
}

std::filesystem::path restore_staging_path(const std::filesystem::path& database) {
  return sibling(database, ".restore-tmp");
}

Result<void> refuse_if_restore_interrupted(const std::filesystem::path& database) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link under the journal's name counts
  // as an interrupted restore.
  const auto status = std::filesystem::symlink_status(restore_journal_path(database), ec);
  if (!ec && status.type() != std::filesystem::file_type::not_found) {
    return fail(
        backup_error("a restore was interrupted; run recovery before opening the database"));
  }
  return {};
}

void to_json(nlohmann::ordered_json& out, const RestoreJournal& journal) {
  out = nlohmann::ordered_json::object();
  // Set to null first, so the key is written even when there was no previous database.
  out["previous"] = nullptr;
  if (journal.previous) out["previous"] = *journal.previous;
  out["started_at"] = journal.started_at;
}

Result<void> read_json(const brenvolta_core::json::Node& in, RestoreJournal& out) {
  return brenvolta_core::json::ObjectReader(in, "RestoreJournal")
      .optional("previous", out.previous)
      .required("started_at", out.started_at)
      .finish();
}

std::string_view outcome_name(RecoveryOutcome outcome) {
  switch (outcome) {
    case RecoveryOutcome::NothingToRecover:
      return "NothingToRecover";
    case RecoveryOutcome::RestoreCompleted:
      return "RestoreCompleted";
    case RecoveryOutcome::RolledBack:
      return "RolledBack";
  }
  return "NothingToRecover";
}

Result<RestoreReport> restore_backup(const std::filesystem::path& chosen,
                                     const std::filesystem::path& database) {
  RestoreReport report;
  report.manifest = BRV_TRY(verify_backup(chosen));
  // Verified as resolved; the files are read from the same resolved folder.
  const auto resolved = io::resolve_chosen(chosen, true);
  if (!resolved) return fail(step_error("copy backup", resolved.error()));
  const std::filesystem::path& folder = *resolved;
  // Has to come before the cleanup below: after an interruption the staging file may be the
  // restored database that recovery still needs.
  BRV_TRY(refuse_if_restore_interrupted(database));

  const auto staging = restore_staging_path(database);
  // A leftover -wal must go as well, or SQLite could apply it to the new copy when prepare_staging
  // opens it.
  for (const auto& stale : {staging, sibling(staging, "-wal"), sibling(staging, "-shm")}) {
    if (!io::exists(stale)) continue;
    reach_step("remove stale staging file");
    if (auto removed = io::remove_durably(stale)) {
      return fail(step_error("remove stale staging file", removed));
    }
  }

  reach_step("copy backup");
  // The first manifest entry is taken as the database, so the order of the entries matters here.
  BRV_TRY(copy_database(folder, report.manifest.files.front(), staging));
  reach_step("prepare staging copy");
  BRV_TRY(prepare_staging(staging));
  reach_step("sync staging");
  if (auto synced = sync_path(staging)) return fail(step_error("sync staging", synced));
  BRV_TRY(bring_in_files(folder, report.manifest, database));

  // Without a live database there is nothing to keep: previous stays empty, and move_side_files
  // then deletes orphaned side files instead of moving them.
  if (io::exists(database)) {
    report.previous =
        sibling(database, ".pre-restore-" + timestamp_label(brenvolta_core::Timestamp::now()));
  }
  const auto journal = restore_journal_path(database);
  BRV_TRY(write_journal(journal, report.previous));

  if (report.previous) {
    reach_step("move current database aside");
    // From here until the staging file is renamed, no file has the live name. An interruption in
    // between is completed by recovery, not rolled back.
    if (auto moved = io::rename_durably(database, *report.previous)) {
      return fail(step_error("move current database aside", moved));
    }
  }
  BRV_TRY(move_side_files(database, report.previous, "move side file"));

  reach_step("move restored database in place");
  if (auto moved = io::rename_durably(staging, database)) {
    return fail(step_error("move restored database in place", moved));
  }
  reach_step("remove restore journal");
  if (auto removed = io::remove_durably(journal)) {
    return fail(step_error("remove restore journal", removed));
  }
  return report;
}

// Decides by two facts. Staging without a live file: the old database was moved, so the restore is
// completed. Both present: the old one never moved, so staging is dropped. Live alone: the swap
// was done and just the journal is left. Neither: the previous database is put back.
Result<RecoveryOutcome> recover_interrupted_restore(const std::filesystem::path& database) {
  const auto journal_path = restore_journal_path(database);
  if (!io::exists(journal_path)) return RecoveryOutcome::NothingToRecover;
  const RestoreJournal journal = BRV_TRY(read_journal(journal_path));
  const std::optional<std::filesystem::path> previous =
      journal.previous ? std::optional<std::filesystem::path>(*journal.previous) : std::nullopt;

  const auto staging = restore_staging_path(database);
  const bool staged = io::exists(staging);
  const bool live = io::exists(database);
  RecoveryOutcome outcome = RecoveryOutcome::RestoreCompleted;
  if (staged && !live) {
    // Side files still beside the live name belong to the previous database:
    // replayed into the restored one they would corrupt it.
    BRV_TRY(move_side_files(database, previous, "complete restore"));
    if (auto moved = io::rename_durably(staging, database)) {
      return fail(step_error("complete restore", moved));
    }
  } else if (staged && live) {
    if (auto removed = io::remove_durably(staging)) {
      return fail(step_error("remove staging copy", removed));
    }
    outcome = RecoveryOutcome::RolledBack;
  } else if (!staged && !live) {
    if (!previous || !io::exists(*previous)) {
      return fail(backup_error("cannot recover: neither restored nor previous database found"));
    }
    if (auto moved = io::rename_durably(*previous, database)) {
      return fail(step_error("put previous database back", moved));
    }
    BRV_TRY(move_side_files(*previous, database, "put previous database back"));
    outcome = RecoveryOutcome::RolledBack;
  }
  // Removed last, so an error above leaves the journal in place and refuse_if_restore_interrupted
  // keeps refusing.
  if (auto removed = io::remove_durably(journal_path)) {
    return fail(step_error("remove restore journal", removed));
  }
  return outcome;
}

}  // namespace brenvolta_store::backup
