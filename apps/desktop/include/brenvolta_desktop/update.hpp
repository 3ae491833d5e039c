#pragma once

// The updater's side of the data: the verified backup written before an
// update is installed, of which only the newest few are kept.

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/store.hpp>
#include <cstddef>
#include <filesystem>

namespace brenvolta_desktop_lib::update {

// How many pre-update backups stay in their folder.
inline constexpr std::size_t kKeptPreUpdateBackups = 3;

// Creates `dir` with its missing parents (Error::Backup with the system's
// text), writes and verifies a backup into it (Store::create_verified_backup;
// its error is returned unchanged and nothing is pruned), then, best effort,
// removes all but the three newest entries named "kestrulan-backup-…"
// (valid UTF-8, not ending in ".partial"; ordered by name, which is the
// order of creation). Answers the new backup's folder. The caller holds the
// store for the whole call.
brenvolta_core::Result<std::filesystem::path> pre_update_backup(brenvolta_store::Store& store,
                                                                const std::filesystem::path& dir);

}  // namespace brenvolta_desktop_lib::update
