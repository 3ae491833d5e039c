#pragma once

// How a database's schema ("sqlite_schema": type, name, table and SQL text of
// every object) differs from the one this program's migrations make, and the
// mending of a copy back to the migrations' schema. SQLite's own statistics
// tables ("sqlite_stat1", "sqlite_stat4", made by ANALYZE and by "PRAGMA
// optimize") belong to no one's schema and are never a difference.

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_store::schema {

// "sqlite_stat1" and "sqlite_stat4".
bool is_statistics_table(std::string_view name);

enum class Drift {
  unexpected,  // an object the migrations do not make
  missing,     // an object the migrations make, absent
  changed,     // an object the migrations make, with another table or SQL text
};

// One object that differs, by its type ("table", "index", "view",
// "trigger") and name.
struct Difference {
  Drift drift = Drift::unexpected;
  std::string type;
  std::string name;

  friend bool operator==(const Difference&, const Difference&) = default;
};

// "has an unexpected index: i_extra", "is missing the trigger: t_x", "has a
// changed table: job": the text after the database's name.
std::string describe(const Difference& difference);

// The differences of the connection's schema from the one the first
// `version` migrations make (built once per version and process in a
// database in memory): first the objects found, in the order of
// "sqlite_schema", that are unexpected or changed, then the migrations'
// objects that are missing, in the order the migrations make them. Only
// reads "sqlite_schema", so nothing of the schema runs.
brenvolta_core::Result<std::vector<Difference>> differences(sqlite::Connection& conn,
                                                            std::int64_t version);

// The same for the connection's own schema version
// (migrations::current_version).
brenvolta_core::Result<std::vector<Difference>> differences(sqlite::Connection& conn);

// A virtual table of the schema that this program's SQLite cannot open, and
// SQLite's reason.
struct UnopenedTable {
  std::string name;
  std::string reason;

  friend bool operator==(const UnopenedTable&, const UnopenedTable&) = default;
};

// The names of the virtual tables of the connection's schema, in the order
// of "sqlite_schema".
brenvolta_core::Result<std::vector<std::string>> virtual_tables(sqlite::Connection& conn);

// The virtual tables whose own check the integrity check left out, each in
// the order of "sqlite_schema": those SQLite cannot open, and those it opens
// but does not offer to their module's check (SQLite before 3.44 checks no
// virtual table).
struct UncheckedTables {
  std::vector<UnopenedTable> unopened;
  std::vector<std::string> not_checked;

  friend bool operator==(const UncheckedTables&, const UncheckedTables&) = default;
};

// The virtual tables of the connection's schema, in the order of
// "sqlite_schema", that its SQLite cannot open: a module it lacks (the
// sqlite3 shell's zipfile), arguments its module does not know (a tokenizer
// or tokenizer option of another build or a newer SQLite). SQLite is asked,
// by preparing a statement that reads each one (which connects to it) and
// running the table's own integrity check, so whatever stops it counts.
brenvolta_core::Result<std::vector<UnopenedTable>> tables_that_cannot_open(
    sqlite::Connection& conn);

// Brings the schema of a copy back to the one the first `version`
// migrations make, in one transaction, foreign keys off: every unexpected
// trigger, view, index and table is dropped (the statistics tables stay);
// a changed trigger, view or index is dropped and made again from the
// migrations' text; a changed table is made again from that text and given
// the rows of the old one (the columns both have, in rowid order), after
// which the old one goes with its indexes and triggers; every missing
// object is made from the migrations' text, in their order. Answers the
// differences found before; none means nothing was written. When the copy
// still differs afterwards (an object SQLite does not let go, rows the
// migrations' table refuses), everything is rolled back and the answer is
// Error::Storage naming the object. Only for a copy: the data of an
// unexpected table is lost.
brenvolta_core::Result<std::vector<Difference>> mend(sqlite::Connection& conn,
                                                     std::int64_t version);

}  // namespace brenvolta_store::schema
