// The stored files of a backup are copied ahead from the live database's
// list while the database is copied; the copy's own list then decides what
// the backup holds, and a file that failed ahead is answered in its turn.
#include "backup_stored_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <kestrulan_testing/small_file_system.hpp>

#include "backup_fixture.hpp"

namespace {

using namespace brenvolta_store::backup;
namespace fs = std::filesystem;

class StoredFilesTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directory(staging);
  }

  // `count` stored files, their hashes ascending.
  std::vector<std::string> stored(int count) {
    std::vector<std::string> hashes;
    for (int i = 0; i < count; ++i)
      hashes.push_back(store_file("stored file " + std::to_string(i)));
    std::sort(hashes.begin(), hashes.end());
    return hashes;
  }

  std::vector<std::string> names_of(const std::vector<BackupFile>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.sha256);
    return names;
  }

  const fs::path staging = dir.file("staging");
  std::atomic<bool> stop{false};
};

TEST_F(StoredFilesTest, TheCopysListDecidesWhatTheBackupHolds) {
  const auto h = stored(4);
  const struct {
    const char* name;
    std::vector<std::string> live, copy;
  } cases[] = {
      {"same lists", {h[0], h[1], h[2]}, {h[0], h[1], h[2]}},
      {"one more and one fewer", {h[0], h[1], h[2]}, {h[1], h[2], h[3]}},
      {"two gone before one kept", {h[0], h[1], h[2]}, {h[2], h[3]}},
      {"none ahead", {}, {h[0], h[3]}},
      {"all gone", {h[0], h[1]}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(staging);
    fs::create_directory(staging);
    auto ahead = copy_stored_files_ahead(store->files(), staging, c.live, stop);
    EXPECT_EQ(names_of(ahead), c.live);
    auto files = complete_stored_files(store->files(), staging, c.copy, std::move(ahead));
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(names_of(*files), c.copy);
    if (c.copy.empty()) {
      EXPECT_EQ(entries(staging), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(entries(staging / "attachments"), c.copy);
    for (const auto& file : *files) {
      EXPECT_EQ(file.name, "attachments/" + file.sha256);
      EXPECT_EQ(file.size, fs::file_size(staging / file.name));
      EXPECT_EQ(brenvolta_core::hashing::sha256_hex(read_bytes(staging / file.name)), file.sha256);
    }
  }
}

// A missing file ends the copy ahead without a trace; the copy's list then
// answers it in its turn, or leaves it out when it no longer names it.
TEST_F(StoredFilesTest, FileThatFailsAheadIsAnsweredInItsTurn) {
  auto hashes = stored(2);
  const std::string missing = brenvolta_core::hashing::sha256_hex("never stored");
  hashes.push_back(missing);
  std::sort(hashes.begin(), hashes.end());
  const auto before =
      std::vector<std::string>(hashes.begin(), std::find(hashes.begin(), hashes.end(), missing));

  auto ahead = copy_stored_files_ahead(store->files(), staging, hashes, stop);
  EXPECT_EQ(names_of(ahead), before);
  auto failed = complete_stored_files(store->files(), staging, hashes, ahead);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            fmt::format("backup error: photo {} cannot be backed up: business rule violated: "
                        "attachment_file_missing",
                        missing));

  std::vector<std::string> kept;
  std::copy_if(hashes.begin(), hashes.end(), std::back_inserter(kept),
               [&](const std::string& h) { return h != missing; });
  auto files = complete_stored_files(store->files(), staging, kept, ahead);
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_EQ(names_of(*files), kept);
  EXPECT_EQ(entries(staging / "attachments"), kept);
}

TEST_F(StoredFilesTest, StopEndsTheCopyAhead) {
  const auto hashes = stored(3);
  stop = true;
  auto ahead = copy_stored_files_ahead(store->files(), staging, hashes, stop);
  EXPECT_TRUE(ahead.empty());
  auto files = complete_stored_files(store->files(), staging, hashes, std::move(ahead));
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_EQ(names_of(*files), hashes);
}

// A file that does not fit is removed again ahead, so the copy's turn meets
// the full disk itself and answers it, not the half-written file.
// Needs the right to mount a tmpfs; a refused mount fails the test.
TEST_F(StoredFilesTest, FileThatDoesNotFitAheadLeavesNothing) {
  const std::string big = store_file(std::string(64 * 1024, 'b'));
  SmallFileSystem small(dir.file("klein"), 32);
  ASSERT_TRUE(small.mounted()) << "cannot mount a tmpfs: " << small.error();
  const auto folder = small.folder() / "staging";
  fs::create_directory(folder);

  auto ahead = copy_stored_files_ahead(store->files(), folder, {big}, stop);
  EXPECT_TRUE(ahead.empty());
  EXPECT_EQ(entries(folder / "attachments"), std::vector<std::string>{});
  auto files = complete_stored_files(store->files(), folder, {big}, std::move(ahead));
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().message(),
            fmt::format("backup error: copy attachment: {}",
                        std::error_code(ENOSPC, std::system_category()).message()));
  EXPECT_EQ(entries(folder / "attachments"), std::vector<std::string>{});
}

}  // namespace
