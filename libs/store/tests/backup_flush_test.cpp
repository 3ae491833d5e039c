// Every file of a backup reaches stable storage by a flush of its own (a
// file system that hears of a file only through that file, such as a FUSE
// daemon, gets no other), and a failed flush of any of them fails the
// backup. The flushes are watched through the backup code's flush observer.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <brenvolta_store/backup_steps.hpp>
#include <cerrno>
#include <map>
#include <mutex>

#include "backup_fixture.hpp"

namespace {

using namespace brenvolta_store::backup;
namespace fs = std::filesystem;

// What the observer saw: for each path flushed, the size it had at each of
// its flushes, and the last path flushed. A path that ends in
// `failing_name` is refused.
struct Flushes {
  std::mutex mutex;
  std::map<std::string, std::vector<std::int64_t>> sizes;
  std::string last;
  std::string failing_name;
};
Flushes* watched = nullptr;

std::error_code watch_flush(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target);
  struct stat info {};
  ::fstat(fd, &info);
  const std::string path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  std::lock_guard lock(watched->mutex);
  watched->sizes[path].push_back(info.st_size);
  watched->last = path;
  const auto& failing = watched->failing_name;
  if (!failing.empty() && path.ends_with(failing))
    return std::error_code(EIO, std::system_category());
  return {};
}

class BackupFlushTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    if (HasFatalFailure()) return;
    // More stored files than wait for a flush at a time.
    for (int i = 0; i < 40; ++i) add_photo(store_file(fmt::format("photo {}", i)));
    set_logo(store_file("logo"));
    watched = &flushes;
    set_flush_observer(watch_flush);
  }
  void TearDown() override {
    set_flush_observer(nullptr);
    watched = nullptr;
    BackupTest::TearDown();
  }

  Flushes flushes;
};

// Each file once and whole, each folder, all under the staging name, that is
// before the final rename, and that rename flushed last.
TEST_F(BackupFlushTest, EveryFileIsFlushedOnceWholeAndEveryFolderBeforeTheRename) {
  const auto target = dir.file("backups");
  auto info = store->create_backup(target);
  ASSERT_TRUE(info) << info.error().message();
  set_flush_observer(nullptr);
  const auto folder = fs::canonical(info->directory);
  const std::string staging = folder.string() + std::string(kPartialSuffix);

  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto relative = fs::relative(entry.path(), folder).string();
    const auto flushed = flushes.sizes.find(staging + "/" + relative);
    if (entry.is_directory()) {
      EXPECT_NE(flushed, flushes.sizes.end()) << relative << " was never flushed";
      continue;
    }
    ++files;
    ASSERT_NE(flushed, flushes.sizes.end()) << relative << " was never flushed";
    // Once, and only when it was whole.
    EXPECT_EQ(flushed->second,
              std::vector<std::int64_t>{static_cast<std::int64_t>(fs::file_size(entry.path()))})
        << relative;
  }
  EXPECT_EQ(files, 1u + 41u + 1u);  // the copy, the stored files, the manifest
  EXPECT_TRUE(flushes.sizes.contains(staging)) << "the backup folder was never flushed";
  EXPECT_EQ(flushes.last, fs::canonical(target).string()) << "the rename was not flushed last";
}

// A refused flush of any one file or of the folder of stored files fails
// the backup with its step's error and leaves nothing in the target folder.
TEST_F(BackupFlushTest, FailedFlushOfAnyFileFailsTheBackupAndLeavesNothing) {
  const std::string io_error = std::error_code(EIO, std::system_category()).message();
  const auto hashes = referenced_attachments(fs::canonical(db_path())).value();
  ASSERT_EQ(hashes.size(), 41u);
  const struct {
    std::string name;
    std::string step;
  } cases[] = {
      {"/attachments/" + hashes.front(), "sync attachments"},
      {"/attachments/" + hashes[20], "sync attachments"},
      {"/attachments/" + hashes.back(), "sync attachments"},
      {"/attachments", "sync backup directory"},
      {"/kestrulan.db", "sync database"},
      {"/manifest.json", "sync manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flushes.failing_name = c.name;
    const auto target = dir.file("backups");
    auto info = store->create_backup(target);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message(), fmt::format("backup error: {}: {}", c.step, io_error));
    EXPECT_TRUE(entries(target).empty());
  }
}

}  // namespace
