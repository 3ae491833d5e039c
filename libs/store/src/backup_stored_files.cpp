#include "backup_stored_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <brenvolta_store/backup_steps.hpp>
#include <cerrno>

#include "backup_flush.hpp"
#include "backup_io.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

std::filesystem::path folder_of(const std::filesystem::path& staging) {
  return staging / "attachments";
}

// Reads the stored file `hash` and writes it under its hash into `folder`,
// which exists; starts its write-back and closes it, unflushed. A file that
// could not be written whole is removed again.
Result<BackupFile> copy_one(const FileStore& files, const std::filesystem::path& folder,
                            const std::string& hash) {
  auto bytes = files.read(hash);
  if (!bytes) {
    return fail(backup_error(
        fmt::format("photo {} cannot be backed up: {}", hash, bytes.error().message())));
  }
  reach_step("copy attachment");
  // Written straight under their names: the staging folder is not a backup
  // until its final rename, so no file needs a rename of its own.
  const auto path = folder / hash;
  auto file = io::create_private_file(path);
  if (!file) return fail(step_error("copy attachment", file.error()));
  auto written = io::write_all(
      file->get(), std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!written) {
    io::start_writeback(file->get());
    written = file->close();
  }
  if (written) {
    ::unlink(path.c_str());
    return fail(step_error("copy attachment", written));
  }
  return BackupFile{"attachments/" + hash, "attachment", bytes->size(), hash};
}

// Flushes every file of `entries` (each once, on a few threads side by side)
// and then the folder.
Result<void> flush_all(const std::filesystem::path& staging,
                       const std::vector<BackupFile>& entries) {
  reach_step("sync attachments");
  io::FlushQueue flushes;
  for (const auto& entry : entries) {
    // Opened for writing again: a network file system may flush a file only
    // through a handle that can write it.
    auto file = io::open_regular(staging / entry.name, O_WRONLY);
    if (!file) return fail(step_error("sync attachments", file.error()));
    flushes.add(std::move(*file));
  }
  if (const auto failed = flushes.finish()) {
    const bool flushing = failed->call == io::FlushQueue::Failure::Call::flush;
    return fail(step_error(flushing ? "sync attachments" : "copy attachment", failed->error));
  }
  if (auto synced = io::sync_folder(folder_of(staging))) {
    return fail(step_error("sync backup directory", synced));
  }
  return {};
}

}  // namespace

std::vector<BackupFile> copy_stored_files_ahead(const FileStore& files,
                                                const std::filesystem::path& staging,
                                                const std::vector<std::string>& hashes,
                                                const std::atomic<bool>& stop) {
  std::vector<BackupFile> copied;
  if (hashes.empty() || io::create_private_folders(folder_of(staging))) return copied;
  for (const auto& hash : hashes) {
    if (stop.load(std::memory_order_relaxed)) break;
    auto entry = copy_one(files, folder_of(staging), hash);
    if (!entry) break;  // answered in its turn when the copy's list is worked through
    copied.push_back(std::move(*entry));
  }
  return copied;
}

Result<std::vector<BackupFile>> complete_stored_files(const FileStore& files,
                                                      const std::filesystem::path& staging,
                                                      const std::vector<std::string>& hashes,
                                                      std::vector<BackupFile> ahead) {
  const auto folder = folder_of(staging);
  // Copied ahead but not named by the copy (the live database changed from
  // outside between the two lists): not part of this backup.
  for (const auto& entry : ahead) {
    if (std::binary_search(hashes.begin(), hashes.end(), entry.sha256)) continue;
    if (::unlink((staging / entry.name).c_str()) != 0 && errno != ENOENT) {
      return fail(step_error("copy attachment", io::last_error()));
    }
  }
  if (hashes.empty()) {
    if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) {
      return fail(step_error("copy attachment", io::last_error()));
    }
    return std::vector<BackupFile>{};
  }
  if (auto made = io::create_private_folders(folder)) {
    return fail(step_error("create backup directory", made));
  }

  std::vector<BackupFile> entries;
  entries.reserve(hashes.size());
  auto next_ahead = ahead.begin();
  for (const auto& hash : hashes) {
    while (next_ahead != ahead.end() && next_ahead->sha256 < hash) ++next_ahead;
    if (next_ahead != ahead.end() && next_ahead->sha256 == hash) {
      entries.push_back(std::move(*next_ahead++));
      continue;
    }
    entries.push_back(BRV_TRY(copy_one(files, folder, hash)));
  }
  BRV_TRY(flush_all(staging, entries));
  return entries;
}

}  // namespace brenvolta_store::backup
