/*
 * Derives the path of the restore journal from the database's path and refuses to go on while
 * something exists there.
 */
#include <brenvolta_store/backup.hpp>
#include <system_error>

namespace brenvolta_store::backup {

std::filesystem::path restore_journal_path(const std::filesystem::path& database) {
  std::filesystem::path journal = database;
  // Appended without a separator: "shop.db" gives "shop.db.restore-journal" in the same directory.
  journal += ".restore-journal";
  return journal;
}

brenvolta_core::Result<void> refuse_if_restore_interrupted(const std::filesystem::path& database) {
  std::error_code ec;
  const auto status = std::filesystem::status(restore_journal_path(database), ec);
  // Existence alone decides; an empty journal refuses too.
  if (!ec && status.type() != std::filesystem::file_type::not_found) {
    return brenvolta_core::fail(brenvolta_core::Error::backup(
        "a restore was interrupted; run recovery before opening the database"));
  }
  return {};
}

}  // namespace brenvolta_store::backup
