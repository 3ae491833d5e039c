#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <string>

#include "backup_db.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// The virtual tables among the objects the mend takes out or makes again
// (`found`) that this program's SQLite cannot open.
Result<std::vector<std::string>> tables_that_cannot_open(
    sqlite::Connection& copy, const std::vector<schema::Difference>& found) {
  std::vector<std::string> out;
  for (auto& table : BRV_TRY(schema::tables_that_cannot_open(copy))) {
    const bool goes = std::ranges::any_of(found, [&](const schema::Difference& d) {
      return d.drift != schema::Drift::missing && d.type == "table" && d.name == table.name;
    });
    if (goes) out.push_back(std::move(table.name));
  }
  return out;
}

// What keeps the copy's "sqlite_schema" from being written directly: the
// connection's defensive flag, and "PRAGMA writable_schema".
struct SchemaGuard {
  bool defensive = true;
  bool writable = false;
};

DbResult<SchemaGuard> schema_guard(sqlite::Connection& copy) {
  int defensive = 0;
  const int rc = sqlite3_db_config(copy.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  if (rc != SQLITE_OK) return db_fail(DbError::sqlite(rc, sqlite3_errstr(rc)));
  auto pragma = copy.prepare_uncached("PRAGMA writable_schema");
  if (!pragma) return db_fail(std::move(pragma).error());
  auto writable =
      read_first_row(*pragma, {}, [](const sqlite::Row& row) { return row.boolean(0); });
  if (!writable) return db_fail(std::move(writable).error());
  return SchemaGuard{defensive != 0, *writable};
}

// Sets both, the one even when the other fails; "writable_schema" is turned
// off with RESET, so that the schema is read again. The defensive flag is
// lowered before the pragma and raised after it: while the flag is up, newer
// SQLite ignores turning "writable_schema" on.
DbResult<void> set_schema_guard(sqlite::Connection& copy, const SchemaGuard& guard) {
  const auto defend = [&] {
    return sqlite3_db_config(copy.handle(), SQLITE_DBCONFIG_DEFENSIVE, guard.defensive ? 1 : 0,
                             nullptr);
  };
  int rc = guard.defensive ? SQLITE_OK : defend();
  auto written = copy.execute_batch(guard.writable ? "PRAGMA writable_schema = ON"
                                                   : "PRAGMA writable_schema = RESET");
  if (guard.defensive) rc = defend();
  if (!written) return written;
  if (rc != SQLITE_OK) return db_fail(DbError::sqlite(rc, sqlite3_errstr(rc)));
  return {};
}

DbResult<void> raise_schema_cookie(sqlite::Connection& copy) {
  auto cookie = copy.prepare_uncached("PRAGMA schema_version");
  if (!cookie) return db_fail(std::move(cookie).error());
  auto version = read_first_row(*cookie, {}, [](const sqlite::Row& row) { return row.integer(0); });
  if (!version) return db_fail(std::move(version).error());
  return copy.execute_batch("PRAGMA schema_version = " + std::to_string(*version + 1));
}

DbResult<void> remove_rows_in_transaction(sqlite::Connection& copy,
                                          const std::vector<std::string>& names) {
  for (const auto& name : names) {
    auto removed =
        copy.execute("DELETE FROM sqlite_schema WHERE type = 'table' AND name = ?1", {name});
    if (!removed) return db_fail(std::move(removed).error());
  }
  return raise_schema_cookie(copy);
}

// Takes the rows of the virtual tables `names` out of the copy's
// "sqlite_schema". Such a table cannot be dropped (DROP TABLE connects to it
// first), but it has no pages of its own: what it held lives in ordinary
// tables (its shadow tables), which are then no one's and go with the mend
// like any other unexpected table. The schema cookie is raised, so every
// connection reads the schema again. The defensive flag and
// "writable_schema" are as they were afterwards, whatever failed.
DbResult<void> remove_schema_rows(sqlite::Connection& copy, const std::vector<std::string>& names) {
  auto was = schema_guard(copy);
  if (!was) return db_fail(std::move(was).error());
  auto done = set_schema_guard(copy, {.defensive = false, .writable = true});
  if (done) done = copy.execute_batch("BEGIN IMMEDIATE");
  if (done) {
    done = remove_rows_in_transaction(copy, names);
    if (done) done = copy.execute_batch("COMMIT");
    if (!done) (void)copy.execute_batch("ROLLBACK");
  }
  auto restored = set_schema_guard(copy, *was);
  if (!done) return done;
  return restored;
}

}  // namespace

Result<void> check_schema(sqlite::Connection& conn, std::int64_t version) {
  const auto found = BRV_TRY(schema::differences(conn, version));
  if (found.empty()) return {};
  return fail(backup_error("backup database " + schema::describe(found.front())));
}

Result<std::vector<schema::Difference>> mend_schema(sqlite::Connection& copy) {
  const std::int64_t version = BRV_TRY(migrations::current_version(copy));
  // A newer schema is left to the inspection, which refuses it.
  if (version > kSupportedSchemaVersion) return std::vector<schema::Difference>();
  // The copy is flushed once with the rest of the backup.
  BRV_TRY(db(copy.execute_batch("PRAGMA synchronous = OFF")));
  const auto found = BRV_TRY(schema::differences(copy, version));
  if (found.empty()) return found;
  // A virtual table that cannot be opened here (made by a tool with more
  // modules or a newer SQLite) is in no migration; it is taken out before
  // the mend, which could not drop it.
  const auto orphans = BRV_TRY(tables_that_cannot_open(copy, found));
  if (!orphans.empty()) BRV_TRY(db(remove_schema_rows(copy, orphans)));
  BRV_TRY(schema::mend(copy, version));
  return found;
}

}  // namespace brenvolta_store::backup
