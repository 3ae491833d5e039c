#pragma once

#include <filesystem>

// The content-addressed file folder beside the database: photos, uploaded
// files and generated PDFs under "attachments/<first two hex digits>/<sha256>".
// It holds only its root, the folder that contains the database file; it owns
// no open handles and takes no lock.
namespace brenvolta_store {

class FileStore {
 public:
  // The store rooted at the folder that holds `database`; "." when the path
  // has no folder part. Touches no file and cannot fail.
  static FileStore for_database(const std::filesystem::path& database);

  const std::filesystem::path& root() const { return root_; }
  // The folder of the stored files, "<root>/attachments".
  std::filesystem::path attachments_folder() const { return root_ / "attachments"; }

 private:
  explicit FileStore(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
};

}  // namespace brenvolta_store
