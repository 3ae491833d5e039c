/*
 * Brings a database up to the newest schema and keeps a record of each script it ran. The table of
 * applied versions is created if needed and read back, each recorded version is compared with the
 * script known here, and only then are the missing scripts run, one transaction each. A database
 * that does not match is refused before any script touches it. The current version can be read
 * only once the table of applied versions exists.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/tx.hpp>
#include <utility>
#include <vector>

namespace brenvolta_store::migrations {

namespace scripts {
extern const std::string_view script_0001_foundation;
extern const std::string_view script_0002_invoicing;
extern const std::string_view script_0003_accounting_exports;
extern const std::string_view script_0004_damage_case;
extern const std::string_view script_0005_attachments;
extern const std::string_view script_0006_case_documents;
extern const std::string_view script_0007_email;
extern const std::string_view script_0008_staff;
extern const std::string_view script_0009_payment_reminders;
}  // namespace scripts

namespace {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

// Built at the first call instead of at start-up, because the scripts are defined in other source
// files and the order in which those are initialised is not fixed. The versions must ascend, since
// the last entry is taken as the newest.
const std::array<Migration, 9>& list() {
  static const std::array<Migration, 9> migrations = {{
      {1, "foundation", scripts::script_0001_foundation},
      {2, "invoicing", scripts::script_0002_invoicing},
      {3, "accounting_exports", scripts::script_0003_accounting_exports},
      {4, "damage_case", scripts::script_0004_damage_case},
      {5, "attachments", scripts::script_0005_attachments},
      {6, "case_documents", scripts::script_0006_case_documents},
      {7, "email", scripts::script_0007_email},
      {8, "staff", scripts::script_0008_staff},
      {9, "payment_reminders", scripts::script_0009_payment_reminders},
  }};
  return migrations;
}

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS schema_migration (\n"
    "  version INTEGER PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  checksum TEXT NOT NULL,\n"
    "  applied_at TEXT NOT NULL\n"
    ") STRICT";

struct Applied {
  std::int64_t version;
  std::string checksum;
};

// collect_applied_migrations
DbResult<std::vector<Applied>> collect_applied(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT version, checksum FROM schema_migration ORDER BY version");
  if (!stmt) return db_fail(std::move(stmt).error());
  return read_all_rows(*stmt, {}, [](const sqlite::Row& row) -> DbResult<Applied> {
    auto version = row.integer(0);
    if (!version) return db_fail(std::move(version).error());
    auto sum = row.text(1);
    if (!sum) return db_fail(std::move(sum).error());
    return Applied{*version, std::move(*sum)};
  });
}

// Runs the script and records it in one transaction, so a version is never recorded without its
// changes, nor changed without its record. BEGIN IMMEDIATE takes the write lock up front, so a
// competing writer makes this fail before the script starts, not halfway through it.
DbResult<void> apply_one(sqlite::Connection& conn, const Migration& migration) {
  if (auto ok = conn.execute_batch("BEGIN IMMEDIATE"); !ok) return ok;
  auto body = [&]() -> DbResult<void> {
    if (auto ok = conn.execute_batch(migration.sql); !ok) return ok;
    const std::string sum = checksum(migration.sql);
    const std::string applied_at = brenvolta_core::time::Timestamp::now().to_string();
    auto inserted = conn.execute(
        "INSERT INTO schema_migration (version, name, checksum, applied_at) "
        "VALUES (?1, ?2, ?3, ?4)",
        sqlite::Params{migration.version, std::string(migration.name), sum, applied_at});
    if (!inserted) return db_fail(std::move(inserted).error());
    if (auto ok = conn.execute_batch("COMMIT"); !ok) return ok;
    tx::roll_back_if_open(conn);
    return {};
  };
  auto result = body();
  // A failed statement, or a COMMIT that finds the database busy, can leave the transaction open;
  // without this the next BEGIN on the connection would fail.
  if (!result) tx::roll_back_if_open(conn);
  return result;
}

}  // namespace

std::span<const Migration> all() {
  return list();
}

std::int64_t latest_version() {
  return list().back().version;
}

// Carriage returns are left out of the hash, so a script checked out with Windows line ends keeps
// its checksum: "a\r\nb" and "a\nb" give the same one.
std::string checksum(std::string_view sql) {
  std::string text;
  text.reserve(sql.size());
  std::copy_if(sql.begin(), sql.end(), std::back_inserter(text), [](char c) { return c != '\r'; });
  return brenvolta_core::hashing::sha256_hex(text);
}

Result<void> migrate(sqlite::Connection& conn) {
  return migrate_with(conn, list());
}

// Expects the migrations in ascending order, because they run in the order given. When one fails,
// those before it stay committed and the next call goes on from there.
Result<void> migrate_with(sqlite::Connection& conn, std::span<const Migration> migrations) {
  BRV_TRY(db(conn.execute_batch(kCreateTable)));
  const std::vector<Applied> applied = BRV_TRY(db(collect_applied(conn)));

  const std::int64_t newest = migrations.empty() ? 0 : migrations.back().version;
  for (const Applied& recorded : applied) {
    auto known = std::find_if(migrations.begin(), migrations.end(),
                              [&](const Migration& m) { return m.version == recorded.version; });
    // With 9 as the last known version, a recorded version 10 ends here, before this application
    // writes to a schema it does not know.
    if (known == migrations.end()) {
      return fail(Error::incompatible_database(fmt::format(
          "schema version {} is newer than this application supports ({}); please update "
          "Kestrulan",
          recorded.version, newest)));
    }
    // Any edit to a script other than its carriage returns makes every database that already ran
    // it fail here, so a schema change belongs in a new migration.
    if (checksum(known->sql) != recorded.checksum) {
      return fail(Error::incompatible_database(fmt::format(
          "migration {} ({}) does not match the applied schema", known->version, known->name)));
    }
  }

  // Looks up each version by itself instead of comparing with the highest one recorded: with 1 and
  // 3 recorded, 2 is still applied.
  for (const Migration& migration : migrations) {
    const bool done = std::any_of(applied.begin(), applied.end(),
                                  [&](const Applied& a) { return a.version == migration.version; });
    if (done) continue;
    BRV_TRY(db(apply_one(conn, migration)));
  }
  return {};
}

// Answers 0 when no migration is recorded, as MAX over no rows is NULL.
Result<std::int64_t> current_version(sqlite::Connection& conn) {
  auto stmt = conn.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migration");
  if (!stmt) return fail(storage_error(stmt.error()));
  return db(read_first_row(*stmt, {}, [](const sqlite::Row& row) { return row.integer(0); }));
}

}  // namespace brenvolta_store::migrations
