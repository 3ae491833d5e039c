#pragma once

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <vector>

namespace brenvolta_store {

// Which of SQLite's checks runs: "PRAGMA quick_check" or the slower
// "PRAGMA integrity_check", which also compares every index with its table.
enum class IntegrityCheck { quick, full };

// The check on the connection's database: Error::Integrity with SQLite's
// text when it cannot be prepared or run (no row included), with the first
// row's text when that is not exactly "ok".
//
// Newer SQLite also connects to every virtual table whose module it has,
// and the check cannot be prepared when one of them cannot be opened (an
// FTS table with a tokenizer of another build). A virtual table of another
// program does not make the file unusable: only when the check could not
// run for the very reason such a table gives, it runs again on a connection
// of its own to the same file (read-only when `conn` is) that has no
// virtual table modules, so that it covers every page of the file and
// passes the virtual tables by, and then, on `conn`, the own check of each
// virtual table that opens. So a file is judged alike with or without a
// table that cannot open, and what a check found is never dropped.
// Answers the virtual tables whose own check was left out: those SQLite
// cannot open (schema::tables_that_cannot_open; none when they cannot be
// read), and, on a SQLite that checks no virtual table, those that open.
brenvolta_core::Result<schema::UncheckedTables> check_integrity(sqlite::Connection& conn,
                                                                IntegrityCheck check);

}  // namespace brenvolta_store
