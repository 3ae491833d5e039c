#include <fmt/format.h>

#include <atomic>
#include <brenvolta_core/utf8.hpp>
#include <brenvolta_store/backup_steps.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/store.hpp>
#include <future>
#include <optional>

#include "backup_db.hpp"
#include "backup_io.hpp"
#include "backup_stored_files.hpp"

namespace brenvolta_store {

using backup::backup_error;
using backup::step_error;
using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// The "version" the program writes into every manifest.
constexpr std::string_view kAppVersion = "0.4.0";

bool valid_utf8_path(const std::filesystem::path& path) {
  const auto& native = path.native();
  for (std::size_t at = 0; at < native.size();) {
    const std::size_t n =
        brenvolta_core::utf8::sequence_length(std::string_view(native).substr(at));
    if (n == 0) return false;
    at += n;
  }
  return true;
}

DbResult<std::int64_t> read_pragma(sqlite::Connection& conn, std::string_view name) {
  auto stmt = conn.prepare(fmt::format("PRAGMA {}", name));
  if (!stmt) return db_fail(std::move(stmt).error());
  return read_first_row(*stmt, {}, [](const sqlite::Row& row) { return row.integer(0); });
}

// "VACUUM INTO" the (empty) file `copy` on the store's connection, with two
// of its settings changed for this one statement and restored as they were:
//  - SQLite would flush the copy and its journal at the live connection's
//    synchronous level; the copy is flushed once with the rest of the backup
//    instead (write_manifest, before the final rename), so the level is off;
//  - the copy's page cache takes the live connection's size, and filling a
//    large cache (the store keeps 64 MiB) costs more than it saves: with
//    half a MiB the copy of a 200 MB database takes about 40 % less time.
//    The live connection's cached pages go with it; they are read again
//    from the file as they are needed.
// The live database is read through read calls: a memory map made the copy
// slower too.
DbResult<void> vacuum_into(sqlite::Connection& conn, const std::filesystem::path& copy) {
  auto level = read_pragma(conn, "synchronous");
  if (!level) return db_fail(std::move(level).error());
  auto cache = read_pragma(conn, "cache_size");
  if (!cache) return db_fail(std::move(cache).error());
  const std::string restore =
      fmt::format("PRAGMA synchronous = {}; PRAGMA cache_size = {}", *level, *cache);
  DbResult<void> vacuumed =
      conn.execute_batch("PRAGMA synchronous = OFF; PRAGMA cache_size = -512");
  if (vacuumed) {
    if (auto done = conn.execute("VACUUM INTO ?1", {copy.string()}); !done) {
      vacuumed = db_fail(std::move(done).error());
    }
  }
  auto restored = conn.execute_batch(restore);
  if (!vacuumed) return vacuumed;
  return restored;
}

// Writes "manifest.json" into the staging folder and flushes it and the
// database copy.
Result<void> write_manifest(const std::filesystem::path& staging,
                            const backup::BackupManifest& manifest) {
  backup::reach_step("write manifest");
  auto file = backup::io::create_private_file(staging / backup::kManifestName);
  if (!file) return fail(step_error("write manifest", file.error()));
  const std::string text = BRV_TRY(backup::manifest_text(manifest));
  if (auto written = backup::io::write_all(file->get(), text)) {
    return fail(step_error("write manifest", written));
  }
  backup::reach_step("sync manifest");
  if (auto synced = backup::io::sync_fd(file->get()))
    return fail(step_error("sync manifest", synced));
  backup::reach_step("sync database");
  if (auto synced = backup::sync_path(staging / backup::kDatabaseName)) {
    return fail(step_error("sync database", synced));
  }
  if (auto closed = file->close()) return fail(step_error("write manifest", closed));
  return {};
}

}  // namespace

Result<backup::BackupInfo> Store::create_backup(const std::filesystem::path& target) {
  const auto started = brenvolta_core::Timestamp::now();
  const std::string name = std::string(backup::kFolderPrefix) + backup::timestamp_label(started);
  // The chosen folder may be reached through links of the user's (a linked
  // home or disk); the backup's own files are then opened without following
  // any link.
  const auto resolved = backup::io::resolve_chosen(target, false);
  if (!resolved) return fail(step_error("create backup directory", resolved.error()));
  const auto final_folder = *resolved / name;
  const auto staging = *resolved / (name + std::string(backup::kPartialSuffix));
  if (backup::io::exists(final_folder) || backup::io::exists(staging)) {
    return fail(backup_error("backup directory already exists"));
  }

  backup::reach_step("create backup directory");
  if (auto made = backup::io::create_private_folders(staging)) {
    return fail(step_error("create backup directory", made));
  }
  auto filled = write_backup(staging, started);
  if (filled) {
    backup::reach_step("sync backup directory");
    if (auto synced = backup::io::sync_folder(staging)) {
      filled = fail(step_error("sync backup directory", synced));
    }
  }
  if (filled) {
    backup::reach_step("finalize backup");
    if (auto renamed = backup::io::rename_durably(staging, final_folder)) {
      filled = fail(step_error("finalize backup", renamed));
    }
  }
  if (!filled) {
    backup::io::remove_tree_quietly(staging);
    return fail(std::move(filled).error());
  }
  backup::reach_step("backup finished");
  filled->directory = target / name;
  return std::move(filled).value();
}

Result<backup::BackupInfo> Store::create_verified_backup(const std::filesystem::path& target) {
  auto info = BRV_TRY(create_backup(target));
  // The folder was made by this process a moment ago, owner-only: its copy
  // is read through a memory map as while it was written.
  auto verified = backup::verify_backup(info.directory, backup::CopyReading::mapped);
  if (!verified) {
    auto withdrawn = info.directory;
    withdrawn += backup::kPartialSuffix;
    backup::io::rename_durably(info.directory, withdrawn);
    return fail(std::move(verified).error());
  }
  return info;
}

Result<backup::BackupInfo> Store::write_backup(const std::filesystem::path& staging,
                                               brenvolta_core::Timestamp started) {
  const auto copy = staging / backup::kDatabaseName;
  if (!valid_utf8_path(copy)) return fail(backup_error("path is not valid UTF-8"));

  // The copy is created owner-only before SQLite fills it (VACUUM INTO
  // accepts an empty file).
  backup::reach_step("copy database");
  {
    auto file = backup::io::create_private_file(copy);
    if (!file) return fail(step_error("copy database", file.error()));
  }
  // While SQLite copies the database, the stored files the live database
  // names are copied on a thread of their own; the copy's own list decides
  // afterwards (the store is held, so the two lists agree unless something
  // outside the program changed the database meanwhile). A list that cannot
  // be read copies nothing ahead.
  constexpr auto kThreadOrHere = std::launch::async | std::launch::deferred;
  std::vector<std::string> live_hashes;
  if (auto listed = backup::referenced_attachments(conn_)) live_hashes = std::move(*listed);
  std::atomic<bool> stop_ahead{false};
  auto ahead = std::async(kThreadOrHere, [&] {
    return backup::copy_stored_files_ahead(files_, staging, live_hashes, stop_ahead);
  });
  // Stops the copying ahead on the way out, before `ahead` waits for it.
  struct StopOnReturn {
    std::atomic<bool>& stop;
    ~StopOnReturn() { stop.store(true); }
  } stop_on_return{stop_ahead};

  BRV_TRY(db(vacuum_into(conn_, copy)));
  backup::reach_step("set journal mode");
  std::vector<schema::Difference> mended;
  // The copy's references; a failure to read them is answered after the
  // check and the hash of the copy.
  Result<std::vector<std::string>> hashes = std::vector<std::string>{};
  {
    auto conn = BRV_TRY(db(backup::open_copy(copy, sqlite::kOpenReadWriteNoFollow)));
    BRV_TRY(db(backup::set_journal_mode(conn, "DELETE")));
    // Whatever the live schema gained or lost, the backup's copy holds the
    // migrations' schema, so that it restores.
    mended = BRV_TRY(backup::mend_schema(conn));
    hashes = backup::referenced_attachments(conn);
  }
  // While this thread completes the stored files, the copy is checked,
  // hashed and its pages start on their way to the device, each on a thread
  // of its own. Their failures are still answered in the order of the
  // steps: the check, the hash, then the stored files.
  auto writeback = std::async(kThreadOrHere, [&copy] { backup::io::start_writeback(copy); });
  auto checked = std::async(kThreadOrHere, [&copy] {
    return backup::inspect_database(copy, backup::CopyReading::mapped);
  });
  auto hashed = std::async(kThreadOrHere, [&copy] { return backup::file_digest(copy); });
  auto attachments = [&]() -> Result<std::vector<backup::BackupFile>> {
    if (!hashes) {
      stop_ahead.store(true);
      return fail(std::move(hashes).error());
    }
    return backup::complete_stored_files(files_, staging, *hashes, ahead.get());
  }();
  const backup::DatabaseFacts facts = BRV_TRY(checked.get());
  const backup::FileDigest digest = BRV_TRY(hashed.get());

  backup::BackupManifest manifest;
  manifest.app_version = std::string(kAppVersion);
  manifest.created_at = started;
  manifest.schema_version = facts.schema_version;
  manifest.record_counts = facts.record_counts;
  manifest.files.push_back(
      {std::string(backup::kDatabaseName), "database", digest.size, digest.sha256});
  for (auto& file : BRV_TRY(std::move(attachments))) manifest.files.push_back(std::move(file));

  const std::optional<Workspace> current = BRV_TRY(workspace());
  if (current) {
    manifest.workspace_id = current->id;
    manifest.organization_id = current->organization_id;
    manifest.organization_name = current->organization_name;
  }

  BRV_TRY(write_manifest(staging, manifest));
  return backup::BackupInfo{{}, std::move(manifest), std::move(mended)};
}

}  // namespace brenvolta_store
