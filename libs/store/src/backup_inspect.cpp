/*
 * Opens a backup's database copy with SQLite and answers two questions: whether it is sound and
 * what it holds, and which stored files it names. Given a path, both start at open_copy, which
 * hardens the connection before anything is read through it; given a connection, both use it as it
 * stands. SQLite failures travel as DbResult and become the core Result through db() or, when
 * opening for inspection fails, an integrity error.
 */
#include <fmt/format.h>

#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <set>

#include "backup_db.hpp"
#include "integrity_check.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

DbResult<sqlite::Connection> open_copy(const std::filesystem::path& path, int flags,
                                       CopyReading reading) {
  auto conn = sqlite::Connection::open(path, flags);
  if (!conn) return conn;
  if (auto hardened = conn->harden(); !hardened) return db_fail(std::move(hardened).error());
  if (reading == CopyReading::mapped) {
    if (auto mapped = conn->execute_batch("PRAGMA mmap_size = 2147418112"); !mapped) {
      return db_fail(std::move(mapped).error());
    }
  }
  return conn;
}

DbResult<void> set_journal_mode(sqlite::Connection& conn, std::string_view mode) {
  auto stmt = conn.prepare(fmt::format("PRAGMA journal_mode = {}", mode));
  if (!stmt) return db_fail(std::move(stmt).error());
  auto answered =
      read_first_row(*stmt, {}, [](const sqlite::Row&) -> DbResult<bool> { return true; });
  if (!answered) return db_fail(std::move(answered).error());
  return {};
}

// EXISTS yields one row holding 0 or 1, so an absent table is the answer false and not an error.
// Views do not count.
DbResult<bool> table_exists(sqlite::Connection& conn, std::string_view table) {
  auto stmt = conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1)");
  if (!stmt) return db_fail(std::move(stmt).error());
  return read_first_row(*stmt, {std::string(table)},
                        [](const sqlite::Row& row) { return row.boolean(0); });
}

Result<sqlite::Connection> open_for_inspection(const std::filesystem::path& database,
                                               CopyReading reading) {
  auto conn = open_copy(database, sqlite::kOpenReadOnlyNoFollow, reading);
  if (!conn) return fail(Error::integrity(conn.error().message));
  return std::move(*conn);
}

Result<DatabaseFacts> inspect_database(const std::filesystem::path& database, CopyReading reading) {
  auto conn = BRV_TRY(open_for_inspection(database, reading));
  return inspect_database(conn);
}

Result<DatabaseFacts> inspect_database(sqlite::Connection& conn) {
  // query_integrity_check: only the first line of the answer counts.
  BRV_TRY(check_integrity(conn, IntegrityCheck::full));

  DatabaseFacts facts;
  // query_backup_schema_version
  {
    // MAX over an empty table is NULL, which COALESCE turns into version 0.
    auto stmt = BRV_TRY(db(conn.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migration")));
    facts.schema_version = BRV_TRY(
        db(read_first_row(stmt, {}, [](const sqlite::Row& row) { return row.integer(0); })));
  }
  // Has to come before check_schema, which compares against the schema of a version known here. A
  // version equal to the supported one passes.
  if (facts.schema_version > kSupportedSchemaVersion) {
    return fail(Error::incompatible_database(fmt::format(
        "backup schema version {} is newer than this application supports ({}); please update "
        "Kestrulan",
        facts.schema_version, kSupportedSchemaVersion)));
  }
  BRV_TRY(check_schema(conn, facts.schema_version));

  for (const std::string_view table : counted_tables()) {
    // A table that is absent gets no entry in record_counts, which differs from an entry of 0 for
    // an empty table.
    if (!BRV_TRY(db(table_exists(conn, table)))) continue;
    // query_row_count
    auto stmt = BRV_TRY(db(conn.prepare(fmt::format("SELECT COUNT(*) FROM {}", table))));
    facts.record_counts[std::string(table)] = BRV_TRY(
        db(read_first_row(stmt, {}, [](const sqlite::Row& row) { return row.integer(0); })));
  }
  return facts;
}

Result<std::vector<std::string>> referenced_attachments(sqlite::Connection& conn) {
  // collect_referenced_hashes
  std::vector<std::string_view> statements = {
      "SELECT json_extract(value, '$.logo.sha256') FROM organization_setting "
      "WHERE key = 'documents.settings'"};
  if (BRV_TRY(db(table_exists(conn, "attachment")))) {
    statements.push_back("SELECT sha256 FROM attachment");
  }
  if (BRV_TRY(db(table_exists(conn, "case_document")))) {
    statements.push_back("SELECT sha256 FROM case_document");
  }
  // The set drops duplicates, so a file named by both tables is listed once, and keeps the hashes
  // ascending. complete_stored_files relies on that order for its binary search and its
  // side-by-side walk.
  std::set<std::string> hashes;
  for (const auto sql : statements) {
    auto stmt = BRV_TRY(db(conn.prepare(sql)));
    auto values = BRV_TRY(
        db(read_all_rows(stmt, {}, [](const sqlite::Row& row) { return row.optional_text(0); })));
    for (auto& value : values) {
      // A NULL, such as settings without a logo, names no file and is skipped.
      if (value) hashes.insert(std::move(*value));
    }
  }
  return std::vector<std::string>(hashes.begin(), hashes.end());
}

Result<std::vector<std::string>> referenced_attachments(const std::filesystem::path& database,
                                                        CopyReading reading) {
  auto conn = BRV_TRY(db(open_copy(database, sqlite::kOpenReadOnlyNoFollow, reading)));
  return referenced_attachments(conn);
}

}  // namespace brenvolta_store::backup
