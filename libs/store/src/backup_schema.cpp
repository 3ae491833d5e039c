#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <mutex>
#include <optional>

#include "backup_db.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// One row of "sqlite_schema".
struct SchemaObject {
  std::string type;
  std::string name;
  std::string table;
  std::optional<std::string> sql;
};
using Schema = std::vector<SchemaObject>;

DbResult<Schema> read_schema(sqlite::Connection& conn) {
  auto stmt =
      conn.prepare_uncached("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid");
  if (!stmt) return db_fail(std::move(stmt).error());
  return read_all_rows(*stmt, {}, [](const sqlite::Row& row) -> DbResult<SchemaObject> {
    auto type = row.text(0);
    if (!type) return db_fail(std::move(type).error());
    auto name = row.text(1);
    if (!name) return db_fail(std::move(name).error());
    auto table = row.text(2);
    if (!table) return db_fail(std::move(table).error());
    auto sql = row.optional_text(3);
    if (!sql) return db_fail(std::move(sql).error());
    return SchemaObject{std::move(*type), std::move(*name), std::move(*table), std::move(*sql)};
  });
}

// The schema this program's first `version` migrations make, built once per
// version in a database in memory.
Result<const Schema*> program_schema(std::int64_t version) {
  static std::mutex mutex;
  static std::array<std::optional<Schema>, kSupportedSchemaVersion + 1> built;
  const auto at =
      static_cast<std::size_t>(std::clamp<std::int64_t>(version, 0, kSupportedSchemaVersion));
  const std::lock_guard lock(mutex);
  if (!built[at]) {
    auto conn =
        BRV_TRY(db(sqlite::Connection::open(":memory:", sqlite::kOpenReadWriteCreateNoMutex)));
    BRV_TRY(migrations::migrate_with(conn, migrations::all().first(at)));
    built[at] = BRV_TRY(db(read_schema(conn)));
  }
  return &*built[at];
}

bool same_object(const SchemaObject& a, const SchemaObject& b) {
  return a.type == b.type && a.name == b.name;
}

}  // namespace

Result<void> check_schema(sqlite::Connection& conn, std::int64_t version) {
  const Schema& expected = *BRV_TRY(program_schema(version));
  const Schema found = BRV_TRY(db(read_schema(conn)));
  for (const auto& object : found) {
    const auto match = std::find_if(expected.begin(), expected.end(),
                                    [&](const auto& e) { return same_object(e, object); });
    if (match == expected.end()) {
      return fail(backup_error(
          fmt::format("backup database has an unexpected {}: {}", object.type, object.name)));
    }
    if (match->table != object.table || match->sql != object.sql) {
      return fail(backup_error(
          fmt::format("backup database has a changed {}: {}", object.type, object.name)));
    }
  }
  for (const auto& object : expected) {
    const bool present = std::any_of(found.begin(), found.end(),
                                     [&](const auto& f) { return same_object(f, object); });
    if (!present) {
      return fail(backup_error(
          fmt::format("backup database is missing the {}: {}", object.type, object.name)));
    }
  }
  return {};
}

}  // namespace brenvolta_store::backup
