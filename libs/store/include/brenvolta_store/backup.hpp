#pragma once

#include <brenvolta_core/result.hpp>
#include <filesystem>

// Backup and restore of the database and its files.
namespace brenvolta_store::backup {

// The restore journal of a database: its file name with ".restore-journal"
// appended, in the same folder. While it exists a restore was interrupted.
std::filesystem::path restore_journal_path(const std::filesystem::path& database);

// Succeeds when no restore journal lies beside `database`; otherwise
// Error::Backup "a restore was interrupted; run recovery before opening the
// database". A journal whose metadata can be read counts as existing.
// Changes nothing on disk.
brenvolta_core::Result<void> refuse_if_restore_interrupted(const std::filesystem::path& database);

}  // namespace brenvolta_store::backup
