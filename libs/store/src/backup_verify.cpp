#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_core/json.hpp>
#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/in_turn.hpp>
#include <future>
#include <optional>
#include <vector>

#include "backup_db.hpp"
#include "backup_io.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

bool is_hash(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The names and roles of the manifest, before any path is joined: the
// database exactly once and first, then attachments named by their hash.
Result<void> check_entries(const std::vector<BackupFile>& files) {
  if (files.empty() || files.front().role != "database" || files.front().name != kDatabaseName) {
    return fail(backup_error("backup manifest must list the database first and only once"));
  }
  for (std::size_t i = 1; i < files.size(); ++i) {
    const auto& file = files[i];
    const bool attachment = file.role == "attachment" && is_hash(file.sha256) &&
                            file.name == "attachments/" + file.sha256;
    if (!attachment)
      return fail(backup_error(fmt::format("unexpected file in backup: {}", file.name)));
  }
  return {};
}

// Whether the folder's name marks a backup still being written.
bool is_partial(const std::filesystem::path& folder) {
  const auto name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  return name.extension() == kPartialSuffix;
}

Result<BackupManifest> read_manifest(const std::filesystem::path& folder) {
  auto fd = io::open_member(folder, kManifestName);
  if (!fd) return fail(step_error("read manifest", fd.error()));
  auto text = BRV_TRY(io::read_all(fd->get(), "read manifest"));
  auto manifest = brenvolta_core::json::read_text<BackupManifest>(text.bytes);
  if (!manifest) {
    return fail(
        backup_error(fmt::format("invalid manifest: {}", io::reader_message(manifest.error()))));
  }
  return manifest;
}

// The size and hash of each listed file, in list order; an entry is empty
// for a file left alone because an earlier one already failed (could not be
// read, or differs from its entry). A few threads, this one among them, take
// the files in turn.
std::vector<std::optional<Result<FileDigest>>> digest_listed(const std::filesystem::path& folder,
                                                             const std::vector<BackupFile>& files) {
  std::vector<std::optional<Result<FileDigest>>> digests(files.size());
  constexpr std::size_t kThreads = 4;
  take_in_turn(files.size(), kThreads, [&](std::size_t i) {
    auto fd = io::open_member(folder, files[i].name);
    auto digest = fd ? io::digest_fd(fd->get()) : fail(step_error("open", fd.error()));
    const bool matches =
        digest && digest->size == files[i].size && digest->sha256 == files[i].sha256;
    digests[i] = std::move(digest);
    return matches;
  });
  return digests;
}

}  // namespace

Result<BackupManifest> verify_backup(const std::filesystem::path& chosen, CopyReading reading) {
  if (is_partial(chosen))
    return fail(backup_error("incomplete backup (interrupted while writing)"));
  // The chosen path is resolved once; only the backup's own entries are then
  // refused as symbolic links.
  const auto resolved = io::resolve_chosen(chosen, true);
  if (!resolved) return fail(step_error("read manifest", resolved.error()));
  const std::filesystem::path& folder = *resolved;
  if (is_partial(folder))
    return fail(backup_error("incomplete backup (interrupted while writing)"));
  BackupManifest manifest = BRV_TRY(read_manifest(folder));
  if (manifest.format_version != kFormatVersion) {
    return fail(backup_error(fmt::format("unsupported backup format {}", manifest.format_version)));
  }
  BRV_TRY(check_entries(manifest.files));

  // A backup this process has just written (read mapped) has its copy
  // inspected on a thread of its own while the listed files are hashed; the
  // hashes are still judged first. Any other backup's copy is inspected
  // only once every file matched, so a damaged one is refused without
  // checking its whole database first.
  const auto database = folder / kDatabaseName;
  struct Inspection {
    Result<DatabaseFacts> facts;
    std::optional<Result<std::vector<std::string>>> referenced;
  };
  const auto policy = reading == CopyReading::mapped ? std::launch::async | std::launch::deferred
                                                     : std::launch::deferred;
  auto inspected = std::async(policy, [&] {
    auto conn = open_for_inspection(database, reading);
    if (!conn) return Inspection{fail(std::move(conn).error()), std::nullopt};
    Inspection found{inspect_database(*conn), std::nullopt};
    if (found.facts) found.referenced = referenced_attachments(*conn);
    return found;
  });
  auto digests = digest_listed(folder, manifest.files);
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    const auto& file = manifest.files[i];
    const FileDigest digest = BRV_TRY(std::move(*digests[i]));
    if (digest.size != file.size || digest.sha256 != file.sha256) {
      return fail(backup_error(fmt::format("{} does not match its checksum", file.name)));
    }
  }

  Inspection found = inspected.get();
  const DatabaseFacts facts = BRV_TRY(std::move(found.facts));
  if (facts.schema_version != manifest.schema_version ||
      facts.record_counts != manifest.record_counts) {
    return fail(backup_error("database content does not match the manifest"));
  }

  for (const auto& hash : BRV_TRY(std::move(*found.referenced))) {
    const bool listed =
        std::any_of(manifest.files.begin(), manifest.files.end(),
                    [&](const auto& f) { return f.role == "attachment" && f.sha256 == hash; });
    if (!listed)
      return fail(backup_error(fmt::format("photo {} is missing from the backup", hash)));
  }
  return manifest;
}

}  // namespace brenvolta_store::backup
