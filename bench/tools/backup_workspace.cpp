// A workshop-sized workspace for timing backups from outside the process:
//
//   bench_backup_workspace prepare DIR [DB_MB] [FILES] [FILE_KB]
//       creates DIR/kestrulan.db of about DB_MB megabytes (default 200) with
//       FILES photos (default 2000) of FILE_KB kilobytes (default 100) in
//       the file folder beside it;
//   bench_backup_workspace backup DIR OUT
//       removes OUT, then writes and verifies one backup of DIR into OUT.
//
// bench/backup-vs-copy.sh times "backup" beside cp -r + sha256sum.
#include <fmt/format.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/store.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using brenvolta_store::Store;

// A command line tool that either fills a new workspace with bulk data or backs up an existing
// one. To fill it, prepare writes the photos to disk while it gathers all the rows in one SQL
// text, then runs that text as a single transaction and empties the WAL into the database file.
// The backup mode opens the store anew, so a timing from outside includes the opening. Failed
// store steps are reported through one helper whose return value becomes the exit status 1, while
// a wrong command line gives 2.
int failed(std::string_view step, const std::string& message) {
  // A string_view need not end in a null character, so its length is passed along with the
  // pointer.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(step.size()), step.data(), message.c_str());
  return 1;
}

// The number fills the last group in hexadecimal, so 100 ends in 000000000064. The job takes
// number 1 and the photos start at 100, which keeps them apart, while customers have 9000 in the
// fourth group.
std::string fixed_id(std::uint64_t n) {
  return fmt::format("00000000-0000-7000-8000-{:012x}", n);
}

int prepare(const fs::path& dir, long db_mb, long files, long file_kb) {
  fs::create_directories(dir);
  auto store = Store::open(dir / "kestrulan.db");
  if (!store) return failed("open", store.error().message());
  auto workspace = store->initialize_workspace({"Dellenwerk", "Werkstatt-PC", "Mia"});
  if (!workspace) return failed("workspace", workspace.error().message());
  auto ctx = store->local_context();
  if (!ctx) return failed("context", ctx.error().message());
  const std::string org = ctx->organization_id.to_string();
  const std::string actor = ctx->actor_id.to_string();
  // The quotes are part of the value, so the statements below insert it without quotes of their
  // own, unlike the ids.
  const std::string stamp = "'2025-01-02T00:00:00.000Z'";
  auto& conn = store->connection();

  // Customers with about 1 KB of notes each make up the database's size.
  const long customers = db_mb * 680;
  // The recursive part counts from 1 up to the number of customers. Its first row does not depend
  // on the limit, so even a size of 0 makes customer 1, to whom the job belongs.
  std::string sql = fmt::format(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
      "INSERT INTO customer (id, organization_id, kind, first_name, last_name, street, "
      "postal_code, city, country_code, email, notes, version, created_at, updated_at, "
      "created_by, updated_by) SELECT printf('00000000-0000-7000-9000-%012x', i), '{1}', "
      "'individual', 'Anna', 'Huber ' || i, 'Ringstr. ' || i, '80331', 'München', 'DE', "
      "'kunde' || i || '@example.de', hex(randomblob(480)), 1, {2}, {2}, '{3}', '{3}' FROM n;"
      "INSERT INTO job (id, organization_id, job_number, customer_id, status, version, "
      "created_at, updated_at, created_by, updated_by) VALUES ('{4}', '{1}', 'A-1', "
      "'00000000-0000-7000-9000-000000000001', 'anfrage', 1, {2}, {2}, '{3}', '{3}');",
      customers, org, stamp, actor, fixed_id(1));

  // Photos: random bytes behind a JPEG signature, stored content-addressed.
  std::mt19937_64 random(42);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file_kb) * 1024);
  for (long i = 0; i < files; ++i) {
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    // The signature goes in after the random fill, which overwrites the whole buffer, and before
    // the hash, which has to match the bytes as stored.
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
    bytes[2] = 0xFF;
    const std::string sha = brenvolta_core::hashing::sha256_hex(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The hash chooses the path, and the same value goes into the attachment row. As the rows run
    // only after the loop, a failed write ends prepare before any of them is inserted.
    auto written = brenvolta_store::write_atomic(store->files().attachment_path(sha), bytes);
    if (!written) return failed("photo", written.error().message());
    sql += fmt::format(
        "INSERT INTO attachment (id, organization_id, job_id, kind, original_name, media_type, "
        "size_bytes, sha256, version, created_at, updated_at, created_by, updated_by) VALUES "
        "('{}', '{}', '{}', 'photo', 'delle-{}.jpg', 'image/jpeg', {}, '{}', 1, {}, {}, '{}', "
        "'{}');",
        fixed_id(100 + static_cast<std::uint64_t>(i)), org, fixed_id(1), i, bytes.size(), sha,
        stamp, stamp, actor, actor);
  }
  sql += "COMMIT;";
  auto filled = conn.execute_batch(sql);
  if (!filled) return failed("fill", filled.error().message);
  // TRUNCATE moves the WAL's content into the database file and cuts the WAL to zero length, so
  // the size printed next covers all the rows.
  auto checkpoint = conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!checkpoint) return failed("checkpoint", checkpoint.error().message);
  std::printf("%s: %.1f MB database, %ld photos\n", dir.c_str(),
              static_cast<double>(fs::file_size(dir / "kestrulan.db")) / 1e6, files);
  return 0;
}

int backup(const fs::path& dir, const fs::path& out) {
  std::error_code ec;
  // The overload with an error code does not throw, and a missing OUT is no error, so a first run
  // works like a repeated one.
  fs::remove_all(out, ec);
  auto store = Store::open(dir / "kestrulan.db");
  if (!store) return failed("open", store.error().message());
  auto info = store->create_verified_backup(out);
  if (!info) return failed("backup", info.error().message());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Index 0 is the mode and 1 the folder, so the sizes start at 2. Missing numbers take the
  // fallback: "prepare d 50" means 50 MB with 2000 photos of 100 KB. Text without leading digits
  // reads as 0.
  const auto number = [&](std::size_t i, long fallback) {
    return args.size() > i ? std::strtol(args[i].c_str(), nullptr, 10) : fallback;
  };
  if (args.size() >= 2 && args[0] == "prepare") {
    return prepare(args[1], number(2, 200), number(3, 2000), number(4, 100));
  }
  // The backup mode needs exactly its two paths, and everything else falls through to the usage
  // text.
  if (args.size() == 3 && args[0] == "backup") return backup(args[1], args[2]);
  std::fprintf(stderr,
               "usage: bench_backup_workspace prepare DIR [DB_MB] [FILES] [FILE_KB]\n"
               "       bench_backup_workspace backup DIR OUT\n");
  return 2;
}
