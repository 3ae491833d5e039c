#include <brenvolta_store/file_store.hpp>

namespace brenvolta_store {

FileStore FileStore::for_database(const std::filesystem::path& database) {
  std::filesystem::path parent = database.parent_path();
  if (parent.empty()) parent = ".";
  return FileStore(std::move(parent));
}

}  // namespace brenvolta_store
