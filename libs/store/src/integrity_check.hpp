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
// program does not make the file unusable: when the check fails and the
// schema holds such tables, it runs again on a connection of its own to the
// same file (read-only when `conn` is) that has no virtual table modules,
// so that it covers every page of the file and passes the virtual tables by.
// Answers the virtual tables that SQLite cannot open
// (schema::tables_that_cannot_open; none when they cannot be read), which
// the check leaves out on every SQLite.
brenvolta_core::Result<std::vector<schema::UnopenedTable>> check_integrity(sqlite::Connection& conn,
                                                                           IntegrityCheck check);

}  // namespace brenvolta_store
