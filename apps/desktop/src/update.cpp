/*
 * Writes a verified backup of the store ahead of an update and then trims the older ones. Pruning
 * comes last, so a backup that fails removes nothing, and trouble while pruning does not turn a
 * written backup into an error.
 */
#include <algorithm>
#include <brenvolta_core/utf8.hpp>
#include <brenvolta_desktop/schema_log.hpp>
#include <brenvolta_desktop/update.hpp>
#include <string>
#include <system_error>
#include <vector>

namespace brenvolta_desktop_lib::update {

namespace {

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = brenvolta_core::utf8::sequence_length(text.substr(at));
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// Whatever passes this test may be deleted with all its contents, so folders with another prefix
// or with the partial suffix are left alone.
bool is_pre_update_backup(const std::string& name) {
  return valid_utf8(name) && name.starts_with(brenvolta_store::backup::kFolderPrefix) &&
         !name.ends_with(brenvolta_store::backup::kPartialSuffix);
}

// Removes the oldest pre-update backups beyond the number kept; every
// failure is passed over.
void prune(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  // Names are collected before the first removal, so the folder does not change under the
  // iterator. A listing error ends the loop, and the names found so far are still pruned.
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (is_pre_update_backup(name)) names.push_back(std::move(name));
  }
  // Byte order stands in for age: the oldest go first only as long as the folder names sort by
  // time.
  std::sort(names.begin(), names.end());
  // This return also keeps the unsigned subtraction below from wrapping. If 3 were kept, 5 names
  // would lose indexes 0 and 1.
  if (names.size() <= kKeptPreUpdateBackups) return;
  for (std::size_t i = 0; i < names.size() - kKeptPreUpdateBackups; ++i) {
    std::error_code ignored;
    std::filesystem::remove_all(dir / names[i], ignored);
  }
}

}  // namespace

brenvolta_core::Result<std::filesystem::path> pre_update_backup(brenvolta_store::Store& store,
                                                                const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return brenvolta_core::fail(brenvolta_core::Error::backup(ec.message()));
  auto info = BRV_TRY(store.create_verified_backup(dir));
  schema_log::backup_written(info);
  prune(dir);
  return info.directory;
}

}  // namespace brenvolta_desktop_lib::update
