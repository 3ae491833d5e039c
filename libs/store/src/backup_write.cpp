#include <fmt/format.h>

#include <brenvolta_core/utf8.hpp>
#include <brenvolta_store/backup_steps.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/store.hpp>
#include <future>
#include <optional>

#include "backup_db.hpp"
#include "backup_flush.hpp"
#include "backup_io.hpp"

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

// "VACUUM INTO" the (empty) file `copy` on the store's connection. The store
// is read through a memory map meanwhile: a page read is then a memory
// access instead of a system call each. SQLite would flush the copy and its
// journal at the live connection's synchronous level; the copy is flushed
// once with the rest of the backup instead (write_manifest, before the
// final rename), so the level is off for this one statement and restored
// as it was.
DbResult<void> vacuum_into(sqlite::Connection& conn, const std::filesystem::path& copy) {
  std::int64_t level = 0;
  {
    auto stmt = conn.prepare("PRAGMA synchronous");
    if (!stmt) return db_fail(std::move(stmt).error());
    auto read = read_first_row(*stmt, {}, [](const sqlite::Row& row) { return row.integer(0); });
    if (!read) return db_fail(std::move(read).error());
    level = *read;
  }
  const std::string restore = fmt::format("PRAGMA synchronous = {}; PRAGMA mmap_size = 0", level);
  DbResult<void> vacuumed =
      conn.execute_batch("PRAGMA synchronous = OFF; PRAGMA mmap_size = 2147418112");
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

Result<std::vector<backup::BackupFile>> Store::copy_attachments(
    const std::filesystem::path& staging) {
  const auto copy = staging / backup::kDatabaseName;
  std::vector<backup::BackupFile> files;
  const auto hashes = BRV_TRY(backup::referenced_attachments(copy, backup::CopyReading::mapped));
  std::optional<backup::io::FlushQueue> flushes;
  if (!hashes.empty()) {
    if (auto made = backup::io::create_private_folders(staging / "attachments")) {
      return fail(step_error("create backup directory", made));
    }
    flushes.emplace();
  }
  for (const auto& hash : hashes) {
    auto bytes = files_.read(hash);
    if (!bytes) {
      return fail(backup_error(
          fmt::format("photo {} cannot be backed up: {}", hash, bytes.error().message())));
    }
    backup::reach_step("copy attachment");
    // Written straight under their names: the staging folder is not a
    // backup until its final rename, so no file needs a rename of its own.
    // Each is flushed on its own while the next ones are written.
    auto file = backup::io::create_private_file(staging / "attachments" / hash);
    if (!file) return fail(step_error("copy attachment", file.error()));
    if (auto written = backup::io::write_all(
            file->get(),
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
      return fail(step_error("copy attachment", written));
    }
    backup::io::start_writeback(file->get());
    flushes->add(std::move(*file));
    files.push_back({"attachments/" + hash, "attachment", bytes->size(), hash});
  }
  if (flushes) {
    backup::reach_step("sync attachments");
    if (const auto failed = flushes->finish()) {
      const bool flushing = failed->call == backup::io::FlushQueue::Failure::Call::flush;
      return fail(step_error(flushing ? "sync attachments" : "copy attachment", failed->error));
    }
    if (auto synced = backup::io::sync_folder(staging / "attachments")) {
      return fail(step_error("sync backup directory", synced));
    }
  }
  return files;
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
  BRV_TRY(db(vacuum_into(conn_, copy)));
  backup::reach_step("set journal mode");
  std::vector<schema::Difference> mended;
  {
    auto conn = BRV_TRY(db(backup::open_copy(copy, sqlite::kOpenReadWriteNoFollow)));
    BRV_TRY(db(backup::set_journal_mode(conn, "DELETE")));
    // Whatever the live schema gained or lost, the backup's copy holds the
    // migrations' schema, so that it restores.
    mended = BRV_TRY(backup::mend_schema(conn));
  }
  // While this thread copies the stored files, the copy is checked, hashed
  // and its pages start on their way to the device, each on a thread of its
  // own. Their failures are still answered in the order of the steps: the
  // check, the hash, then the stored files.
  constexpr auto kThreadOrHere = std::launch::async | std::launch::deferred;
  auto writeback = std::async(kThreadOrHere, [&copy] { backup::io::start_writeback(copy); });
  auto checked = std::async(kThreadOrHere, [&copy] {
    return backup::inspect_database(copy, backup::CopyReading::mapped);
  });
  auto hashed = std::async(kThreadOrHere, [&copy] { return backup::file_digest(copy); });
  auto attachments = copy_attachments(staging);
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
