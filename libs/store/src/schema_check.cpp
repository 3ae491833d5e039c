/*
 * Compares a database's sqlite_schema with the schema the program's own migrations produce, and
 * remakes what differs. The expected side comes from running the migrations in a database in
 * memory, so there is no second description of the schema to maintain. compare turns two schemas
 * into a list of differences, which differences reports and mend acts on. mend works in one
 * transaction: it drops or rebuilds what deviates, creates what is missing and compares again
 * before committing. A separate check tells which virtual tables SQLite cannot open.
 */
#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace brenvolta_store::schema {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;
using sqlite::quoted_identifier;

namespace {

// One row of "sqlite_schema".
struct SchemaObject {
  std::string type;
  std::string name;
  std::string table;
  // Empty for objects SQLite makes by itself, such as the index behind a UNIQUE constraint.
  std::optional<std::string> sql;
};
using Schema = std::vector<SchemaObject>;

// Rowid order lists a table before its indexes and triggers in a freshly migrated database;
// mend_in_transaction relies on that when it runs the expected statements one after another.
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

// The schema the first `version` migrations make, built once per version in
// a database in memory.
Result<const Schema*> program_schema(std::int64_t version) {
  static std::mutex mutex;
  static std::map<std::size_t, Schema> built;
  // A version outside the known range is clamped: with 12 migrations, -1 becomes 0 and 40 becomes
  // 12.
  const auto at = static_cast<std::size_t>(
      std::clamp<std::int64_t>(version, 0, static_cast<std::int64_t>(migrations::all().size())));
  // Held while building too, so two threads do not build the same version twice. The returned
  // pointer stays valid after the lock is released, because a std::map does not move its elements
  // and none are erased.
  const std::lock_guard lock(mutex);
  if (const auto known = built.find(at); known != built.end()) return &known->second;
  auto conn =
      BRV_TRY(db(sqlite::Connection::open(":memory:", sqlite::kOpenReadWriteCreateNoMutex)));
  BRV_TRY(migrations::migrate_with(conn, migrations::all().first(at)));
  return &built.emplace(at, BRV_TRY(db(read_schema(conn)))).first->second;
}

bool is_statistics(const SchemaObject& object) {
  return object.type == "table" && is_statistics_table(object.name);
}

const SchemaObject* find(const Schema& schema, const std::string& type, const std::string& name) {
  const auto at = std::find_if(schema.begin(), schema.end(), [&](const SchemaObject& object) {
    return object.type == type && object.name == name;
  });
  return at == schema.end() ? nullptr : &*at;
}

// The objects of a schema by type and name.
using Key = std::pair<std::string_view, std::string_view>;
using Index = std::map<Key, const SchemaObject*>;

// Keys and pointers borrow from `schema`, which must outlive the index and stay unchanged; a
// temporary must not be passed.
Index index_of(const Schema& schema) {
  Index index;
  for (const auto& object : schema) index.emplace(Key(object.type, object.name), &object);
  return index;
}

// The SQL is compared as exact text, so a difference in spacing counts as changed. If the job
// table has an extra column, a view v was added and the index job_status is gone, the result is
// changed job and unexpected v, in the order found, followed by missing job_status.
std::vector<Difference> compare(const Schema& found, const Schema& expected) {
  const Index expected_index = index_of(expected);
  const Index found_index = index_of(found);
  std::vector<Difference> out;
  for (const auto& object : found) {
    if (is_statistics(object)) continue;
    const auto match = expected_index.find(Key(object.type, object.name));
    if (match == expected_index.end()) {
      out.push_back({Drift::unexpected, object.type, object.name});
    } else if (match->second->table != object.table || match->second->sql != object.sql) {
      out.push_back({Drift::changed, object.type, object.name});
    }
  }
  for (const auto& object : expected) {
    if (!found_index.contains(Key(object.type, object.name))) {
      out.push_back({Drift::missing, object.type, object.name});
    }
  }
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because toupper is undefined for negative values, which a plain
  // char above 127 may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Objects named "sqlite_…" are SQLite's own: made and dropped with the
// tables they serve, never by a statement of ours.
bool is_internal(std::string_view name) {
  return name.size() >= 7 && upper(name.substr(0, 7)) == "SQLITE_";
}

DbResult<std::vector<std::string>> columns_of(sqlite::Connection& conn, const std::string& table) {
  auto stmt = conn.prepare_uncached("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  if (!stmt) return db_fail(std::move(stmt).error());
  return read_all_rows(*stmt, {table}, [](const sqlite::Row& row) { return row.text(0); });
}

// wr is 1 for a WITHOUT ROWID table, where ORDER BY rowid would be an error.
DbResult<bool> has_rowid(sqlite::Connection& conn, const std::string& table) {
  auto stmt = conn.prepare_uncached("SELECT NOT wr FROM pragma_table_list WHERE name = ?1");
  if (!stmt) return db_fail(std::move(stmt).error());
  return read_first_row(*stmt, {table}, [](const sqlite::Row& row) { return row.boolean(0); });
}

// Makes `table` again from the migrations' text and moves the rows of the
// old one over: the columns both have, in the old rowid order.
DbResult<void> rebuild_table(sqlite::Connection& conn, const SchemaObject& made) {
  // The old table steps aside under this name, so the migrations' statement can create the new one
  // under the real name. A leftover of the same name is dropped first.
  const std::string old_name = "kestrulan_mended_" + made.name;
  if (auto done = conn.execute_batch(fmt::format(
          "DROP TABLE IF EXISTS {}; ALTER TABLE {} RENAME TO {}", quoted_identifier(old_name),
          quoted_identifier(made.name), quoted_identifier(old_name)));
      !done) {
    return done;
  }
  if (auto done = conn.execute_batch(*made.sql); !done) return done;
  auto old_columns = columns_of(conn, old_name);
  if (!old_columns) return db_fail(std::move(old_columns).error());
  auto new_columns = columns_of(conn, made.name);
  if (!new_columns) return db_fail(std::move(new_columns).error());
  std::string list;
  // With old columns id, Name, fax and new columns id, name, email, the list is id, name: case is
  // ignored, fax is given up and email gets its default. A new NOT NULL column without a default
  // makes the INSERT fail if there are rows, and mend rolls back.
  for (const auto& column : *new_columns) {
    const bool shared =
        std::any_of(old_columns->begin(), old_columns->end(),
                    [&](const std::string& c) { return upper(c) == upper(column); });
    if (!shared) continue;
    if (!list.empty()) list += ", ";
    list += quoted_identifier(column);
  }
  auto ordered = has_rowid(conn, old_name);
  if (!ordered) return db_fail(std::move(ordered).error());
  if (!list.empty()) {
    // The same list serves both sides of the INSERT, so each value lands in the column of its own
    // name whatever order the old table had.
    if (auto moved = conn.execute_batch(fmt::format(
            "INSERT INTO {0} ({1}) SELECT {1} FROM {2}{3}", quoted_identifier(made.name), list,
            quoted_identifier(old_name), *ordered ? " ORDER BY rowid" : ""));
        !moved) {
      return moved;
    }
  }
  // Indexes and triggers of the old table followed the rename and go with it here, even unchanged
  // ones. mend_in_transaction creates them again.
  return conn.execute_batch(fmt::format("DROP TABLE {}", quoted_identifier(old_name)));
}

// IF EXISTS matters because the caller walks a list read earlier: dropping a virtual table also
// removes the tables that hold its content.
DbResult<void> drop(sqlite::Connection& conn, const SchemaObject& object) {
  return conn.execute_batch(
      fmt::format("DROP {} IF EXISTS {}", upper(object.type), quoted_identifier(object.name)));
}

// A statement of mend() that failed on `object`.
Error cannot_mend(const SchemaObject& object, const DbError& cause) {
  return Error::storage(fmt::format("schema cannot be mended at the {} {}: {}", object.type,
                                    object.name, cause.message));
}

Result<void> mended(const SchemaObject& object, DbResult<void> done) {
  if (!done) return fail(cannot_mend(object, done.error()));
  return {};
}

// The statements of mend(), inside its transaction.
Result<void> mend_in_transaction(sqlite::Connection& conn, const Schema& expected) {
  const Schema found = BRV_TRY(db(read_schema(conn)));
  const auto differing = compare(found, expected);
  // A missing object has nothing to drop, and SQLite refuses to drop its internal ones directly.
  const auto goes = [&](const SchemaObject& object) {
    return !is_internal(object.name) &&
           std::any_of(differing.begin(), differing.end(), [&](const Difference& d) {
             return d.drift != Drift::missing && d.type == object.type && d.name == object.name;
           });
  };
  // Triggers and views first, so nothing refers to what goes next; virtual
  // tables before the tables that hold their content.
  for (const std::string_view type : {"trigger", "view", "index"}) {
    for (const auto& object : found) {
      if (object.type == type && goes(object) && object.sql) {
        BRV_TRY(mended(object, drop(conn, object)));
      }
    }
  }
  for (const bool virtual_tables : {true, false}) {
    for (const auto& object : found) {
      if (object.type != "table" || !goes(object) || is_statistics(object)) continue;
      const bool is_virtual = object.sql && upper(*object.sql).starts_with("CREATE VIRTUAL TABLE");
      if (is_virtual != virtual_tables) continue;
      // A table the migrations know is rebuilt with its rows; one they do not know is dropped
      // together with its rows.
      const SchemaObject* made = find(expected, object.type, object.name);
      BRV_TRY(mended(object, made ? rebuild_table(conn, *made) : drop(conn, object)));
    }
  }
  // Read afresh, because the steps above also removed objects that did not differ themselves, such
  // as the indexes of a rebuilt table.
  const Schema left = BRV_TRY(db(read_schema(conn)));
  for (const auto& object : expected) {
    // Objects without SQL cannot be created by a statement; they come back with their table.
    if (!object.sql || is_internal(object.name)) continue;
    if (find(left, object.type, object.name) == nullptr) {
      BRV_TRY(mended(object, conn.execute_batch(*object.sql)));
    }
  }
  const Schema after = BRV_TRY(db(read_schema(conn)));
  // Success is measured, not assumed. A remaining difference fails with, for example, "schema
  // cannot be mended: it still has a changed table: job", and the caller rolls back.
  if (const auto still = compare(after, expected); !still.empty()) {
    return fail(Error::storage("schema cannot be mended: it still " + describe(still.front())));
  }
  return {};
}

// Whether SQLite opens the virtual table `name`: a statement that reads it
// prepares (which connects to it), and its own integrity check runs (newer
// SQLite checks virtual tables too, and needs more of the module for it: an
// FTS5 table's tokenizer). What the check answers is not asked.
DbResult<void> opens(sqlite::Connection& conn, const std::string& name) {
  const std::string table = quoted_identifier(name);
  // Never stepped: preparing it is enough to make SQLite connect to the table's module.
  auto read = conn.prepare_uncached(fmt::format("SELECT 1 FROM main.{} LIMIT 0", table));
  if (!read) return db_fail(std::move(read).error());
  auto check = conn.prepare_uncached(fmt::format("PRAGMA main.quick_check({})", table));
  if (!check) return db_fail(std::move(check).error());
  auto answer =
      read_all_rows(*check, {}, [](const sqlite::Row&) -> DbResult<bool> { return true; });
  if (!answer) return db_fail(std::move(answer).error());
  return {};
}

}  // namespace

bool is_statistics_table(std::string_view name) {
  return name == "sqlite_stat1" || name == "sqlite_stat4";
}

std::string describe(const Difference& difference) {
  switch (difference.drift) {
    case Drift::unexpected:
      return fmt::format("has an unexpected {}: {}", difference.type, difference.name);
    case Drift::missing:
      return fmt::format("is missing the {}: {}", difference.type, difference.name);
    case Drift::changed:
      break;
  }
  return fmt::format("has a changed {}: {}", difference.type, difference.name);
}

// Measures against the schema of `version`, not the newest one, so a database that awaits
// migrations is not reported as lacking what they would add.
Result<std::vector<Difference>> differences(sqlite::Connection& conn, std::int64_t version) {
  const Schema& expected = *BRV_TRY(program_schema(version));
  return compare(BRV_TRY(db(read_schema(conn))), expected);
}

Result<std::vector<Difference>> differences(sqlite::Connection& conn) {
  return differences(conn, BRV_TRY(migrations::current_version(conn)));
}

// A virtual table has no b-tree of its own, which sqlite_schema shows as rootpage 0.
Result<std::vector<std::string>> virtual_tables(sqlite::Connection& conn) {
  auto listed = BRV_TRY(db(conn.prepare_uncached(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND rootpage = 0 AND "
      "sql IS NOT NULL ORDER BY rowid")));
  return db(read_all_rows(listed, {}, [](const sqlite::Row& row) { return row.text(0); }));
}

// A table that fails to open is a finding with SQLite's message, not an error of this function;
// just a failure to list the tables is.
Result<std::vector<UnopenedTable>> tables_that_cannot_open(sqlite::Connection& conn) {
  std::vector<UnopenedTable> out;
  for (auto& table : BRV_TRY(virtual_tables(conn))) {
    if (auto opened = opens(conn, table); !opened) {
      out.push_back({std::move(table), std::move(opened).error().message});
    }
  }
  return out;
}

// Returns the differences as they were before mending. An empty list means the schema already
// matched and no transaction was started.
Result<std::vector<Difference>> mend(sqlite::Connection& conn, std::int64_t version) {
  const Schema& expected = *BRV_TRY(program_schema(version));
  auto found = compare(BRV_TRY(db(read_schema(conn))), expected);
  if (found.empty()) return found;
  // Foreign keys are off while tables are remade (the pragma does nothing
  // inside a transaction), and a rename leaves every other object's text
  // as it is (legacy_alter_table), so what refers to a remade table by name
  // finds the new one.
  BRV_TRY(db(conn.execute_batch(
      "PRAGMA foreign_keys = OFF; PRAGMA legacy_alter_table = ON; BEGIN IMMEDIATE")));
  // Reads the schema again by itself, since another connection may have changed it before BEGIN
  // IMMEDIATE took the write lock.
  auto done = mend_in_transaction(conn, expected);
  if (done) {
    if (auto committed = conn.execute_batch("COMMIT"); !committed) {
      done = fail(storage_error(committed.error()));
    }
  }
  // Also reached when COMMIT failed. The result of the rollback is ignored, so the caller gets the
  // error that caused it.
  if (!done) (void)conn.execute_batch("ROLLBACK");
  (void)conn.execute_batch("PRAGMA legacy_alter_table = OFF");
  if (!done) return fail(std::move(done).error());
  return found;
}

}  // namespace brenvolta_store::schema
