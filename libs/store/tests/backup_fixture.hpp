#pragma once

// A workspace with stored files (photos and a logo) for the backup, restore
// and export tests, and small helpers to look at and change files.
#include <fmt/format.h>
#include <sys/stat.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/restore.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services_fixture.hpp"

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The permission bits of a file or folder.
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// The names in a folder, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BackupTest : public ServicesTest {
 protected:
  // Stores `bytes` in the file folder; returns their hash.
  std::string store_file(const std::string& bytes) {
    const std::string sha = brenvolta_core::hashing::sha256_hex(bytes);
    auto written = brenvolta_store::write_atomic(
        store->files().attachment_path(sha), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(written) << written.error().message();
    return sha;
  }

  // A photo row of one job referring to stored file `sha`.
  void add_photo(const std::string& sha, std::uint64_t size = 5) {
    const std::string org = ctx.organization_id.to_string();
    const std::string actor = ctx.actor_id.to_string();
    const std::string stamp = "'2025-01-02T00:00:00.000Z'";
    if (photos_ == 0) {
      exec(fmt::format(
          "INSERT INTO customer (id, organization_id, kind, last_name, country_code, version, "
          "created_at, updated_at, created_by, updated_by) VALUES ('{0}', '{1}', 'individual', "
          "'Huber', 'DE', 1, {2}, {2}, '{3}', '{3}');"
          "INSERT INTO job (id, organization_id, job_number, customer_id, status, version, "
          "created_at, updated_at, created_by, updated_by) VALUES ('{4}', '{1}', 'A-1', '{0}', "
          "'anfrage', 1, {2}, {2}, '{3}', '{3}')",
          fixed_id(900), org, stamp, actor, fixed_id(901)));
    }
    ++photos_;
    exec(fmt::format(
        "INSERT INTO attachment (id, organization_id, job_id, kind, original_name, media_type, "
        "size_bytes, sha256, version, created_at, updated_at, created_by, updated_by) VALUES "
        "('{}', '{}', '{}', 'photo', 'delle.jpg', 'image/jpeg', {}, '{}', 1, {}, {}, '{}', '{}')",
        fixed_id(1000 + photos_), org, fixed_id(901), size, sha, stamp, stamp, actor, actor));
  }

  // The document settings with a logo of stored file `sha`.
  void set_logo(const std::string& sha) {
    exec(fmt::format(
        "INSERT INTO organization_setting (organization_id, key, value, version, updated_at, "
        "updated_by) VALUES ('{}', 'documents.settings', '{{\"logo\":{{\"sha256\":\"{}\"}}}}', "
        "1, '2025-01-02T00:00:00.000Z', '{}')",
        ctx.organization_id.to_string(), sha, ctx.actor_id.to_string()));
  }

  // A backup of the store in a fresh folder "backups".
  brenvolta_store::backup::BackupInfo backup() {
    auto info = store->create_backup(dir.file("backups"));
    EXPECT_TRUE(info) << info.error().message();
    return info.value_or(brenvolta_store::backup::BackupInfo{});
  }

  // What follows `first`, a backup whose copy had to be mended: it
  // verifies; a second backup mends the same, and the live database, as
  // `live` shows it, is still as it was before both (`before`); a restore of
  // `first` gives a database with the migrations' schema and the records,
  // whose backup mends nothing.
  void expect_mended_backup_restores(const brenvolta_store::backup::BackupInfo& first,
                                     const std::string& before,
                                     const std::function<std::string()>& live) {
    auto verified = brenvolta_store::backup::verify_backup(first.directory);
    EXPECT_TRUE(verified) << verified.error().message();
    auto second = store->create_backup(dir.file("more backups"));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->mended, first.mended);
    EXPECT_EQ(live(), before);

    store.reset();
    auto restored = brenvolta_store::backup::restore_backup(first.directory, db_path());
    ASSERT_TRUE(restored) << restored.error().message();
    store.emplace(brenvolta_store::Store::open(db_path()).value());
    EXPECT_EQ(brenvolta_store::schema::differences(conn()).value(),
              std::vector<brenvolta_store::schema::Difference>{});
    EXPECT_EQ(scalar("SELECT job_number FROM job"), "A-1");
    auto after = store->create_backup(dir.file("after restore"));
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_TRUE(after->mended.empty());
  }

  int photos_ = 0;
};

// Reads, changes and writes back "manifest.json" of a backup folder.
template <typename Change>
void edit_manifest(const std::filesystem::path& folder, Change change) {
  auto manifest = nlohmann::ordered_json::parse(read_bytes(folder / "manifest.json"));
  change(manifest);
  write_bytes(folder / "manifest.json", manifest.dump(2));
}
