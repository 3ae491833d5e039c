#include <sqlite3.h>

#include <algorithm>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backup_db.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The module that the text of a virtual table names ("CREATE VIRTUAL TABLE
// name USING module(arguments)"; the name may be quoted), or none when the
// text is not of that form.
std::optional<std::string> module_of(std::string_view sql) {
  constexpr std::string_view kPrefix = "CREATE VIRTUAL TABLE";
  if (sql.size() <= kPrefix.size() ||
      !equals_ignoring_case(sql.substr(0, kPrefix.size()), kPrefix) ||
      !is_blank(sql[kPrefix.size()])) {
    return std::nullopt;
  }
  bool module_next = false;
  std::size_t at = kPrefix.size();
  while (at < sql.size()) {
    const char c = sql[at];
    if (is_blank(c)) {
      ++at;
    } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
      // A quoted name; the quote written twice stands for itself.
      const char close = c == '[' ? ']' : c;
      std::string name;
      for (++at;; ++at) {
        if (at >= sql.size()) return std::nullopt;
        if (sql[at] != close) {
          name += sql[at];
        } else if (close != ']' && at + 1 < sql.size() && sql[at + 1] == close) {
          name += close;
          ++at;
        } else {
          break;
        }
      }
      ++at;
      if (module_next) return name;
    } else if (is_word_char(c)) {
      const std::size_t start = at;
      while (at < sql.size() && is_word_char(sql[at])) ++at;
      const std::string_view word = sql.substr(start, at - start);
      if (module_next) return std::string(word);
      module_next = equals_ignoring_case(word, "USING");
    } else if (module_next) {
      return std::nullopt;
    } else {
      ++at;  // the "." between a schema and a table name
    }
  }
  return std::nullopt;
}

// The virtual tables of the copy whose module this program's SQLite lacks.
DbResult<std::vector<std::string>> tables_without_module(sqlite::Connection& copy) {
  auto listed = copy.prepare_uncached(
      "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND rootpage = 0 AND "
      "sql IS NOT NULL ORDER BY rowid");
  if (!listed) return db_fail(std::move(listed).error());
  struct VirtualTable {
    std::string name;
    std::string sql;
  };
  auto tables = read_all_rows(*listed, {}, [](const sqlite::Row& row) -> DbResult<VirtualTable> {
    auto name = row.text(0);
    if (!name) return db_fail(std::move(name).error());
    auto sql = row.text(1);
    if (!sql) return db_fail(std::move(sql).error());
    return VirtualTable{std::move(*name), std::move(*sql)};
  });
  if (!tables) return db_fail(std::move(tables).error());
  auto listed_modules = copy.prepare_uncached("SELECT name FROM pragma_module_list");
  if (!listed_modules) return db_fail(std::move(listed_modules).error());
  auto modules =
      read_all_rows(*listed_modules, {}, [](const sqlite::Row& row) { return row.text(0); });
  if (!modules) return db_fail(std::move(modules).error());
  std::vector<std::string> out;
  for (auto& table : *tables) {
    const auto module = module_of(table.sql);
    if (!module) continue;
    const bool present = std::any_of(modules->begin(), modules->end(), [&](const std::string& m) {
      return equals_ignoring_case(m, *module);
    });
    if (!present) out.push_back(std::move(table.name));
  }
  return out;
}

DbResult<void> set_defensive(sqlite::Connection& copy, bool on) {
  const int rc = sqlite3_db_config(copy.handle(), SQLITE_DBCONFIG_DEFENSIVE, on ? 1 : 0, nullptr);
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

// Takes the rows of `names` out of the copy's "sqlite_schema". Such a table
// cannot be dropped (DROP TABLE needs its module), but it has no pages of its
// own: what it held lives in ordinary tables, which the mend treats like any
// other. The schema cookie is raised, so every connection reads the schema
// again.
DbResult<void> remove_schema_rows(sqlite::Connection& copy, const std::vector<std::string>& names) {
  if (auto opened = set_defensive(copy, false); !opened) return opened;
  auto done = copy.execute_batch("PRAGMA writable_schema = ON; BEGIN IMMEDIATE");
  for (std::size_t i = 0; done && i < names.size(); ++i) {
    auto removed =
        copy.execute("DELETE FROM sqlite_schema WHERE type = 'table' AND name = ?1", {names[i]});
    if (!removed) done = db_fail(std::move(removed).error());
  }
  if (done) done = raise_schema_cookie(copy);
  if (done) done = copy.execute_batch("COMMIT");
  if (!done) (void)copy.execute_batch("ROLLBACK");
  (void)copy.execute_batch("PRAGMA writable_schema = RESET");
  auto closed = set_defensive(copy, true);
  if (!done) return done;
  return closed;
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
  // A virtual table whose module is missing here (made by a tool with more
  // modules) is in no migration; it is taken out before the mend, which
  // could not drop it.
  const auto orphans = BRV_TRY(db(tables_without_module(copy)));
  if (!orphans.empty()) BRV_TRY(db(remove_schema_rows(copy, orphans)));
  BRV_TRY(schema::mend(copy, version));
  return found;
}

}  // namespace brenvolta_store::backup
