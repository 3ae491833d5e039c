#pragma once

// The stored files of a backup being written, copied into the staging
// folder's "attachments". Most of them are copied ahead, on a thread of
// their own while the database is copied, from the list the live database
// gives; the list of the finished copy then decides: what it names and was
// not copied ahead is copied, what was copied ahead and it does not name is
// removed. Every file is flushed only once all are written, so that one
// commit of the file system takes them all and each file's own flush finds
// little left to do.
#include <atomic>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/file_store.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace brenvolta_store::backup {

// Copies the files `hashes` names, in order, into staging/attachments (made
// with the first), each written and its write-back started, none flushed.
// Stops at the first that fails, leaving nothing of it, and once `stop` is
// set. Answers the entries of those copied, a leading part of `hashes`.
std::vector<BackupFile> copy_stored_files_ahead(const FileStore& files,
                                                const std::filesystem::path& staging,
                                                const std::vector<std::string>& hashes,
                                                const std::atomic<bool>& stop);

// Leaves staging/attachments holding exactly the files `hashes` names
// (ascending, the copy's references), every one flushed and then the folder;
// without any, no such folder. `ahead` are the entries copied ahead, in
// ascending order of their hashes. Answers the manifest entries in the
// order of `hashes`. A stored file that cannot be read fails with "photo {}
// cannot be backed up: {}"; the step errors are "copy attachment", "sync
// attachments" and "sync backup directory".
brenvolta_core::Result<std::vector<BackupFile>> complete_stored_files(
    const FileStore& files, const std::filesystem::path& staging,
    const std::vector<std::string>& hashes, std::vector<BackupFile> ahead);

}  // namespace brenvolta_store::backup
