#pragma once

#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <filesystem>
#include <string_view>

namespace brenvolta_store::backup {

// A connection of its own on a database copy (inside a backup, or being
// made into one): opened with `flags` (no symbolic link followed), hardened
// before any statement, so the copy's triggers and views cannot run
// anything but harmless functions.
DbResult<sqlite::Connection> open_copy(const std::filesystem::path& path, int flags,
                                       CopyReading reading = CopyReading::read_calls);

// Sets the journal mode with "PRAGMA journal_mode = {mode}"; the answer row
// is required, the mode it reports is not compared (query_journal_mode_row).
DbResult<void> set_journal_mode(sqlite::Connection& conn, std::string_view mode);

// "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND
// name = ?1)" (query_table_exists).
DbResult<bool> table_exists(sqlite::Connection& conn, std::string_view table);

// Opens a database copy for inspect_database: read-only, hardened, read as
// `reading` says; a failure is Error::Integrity with SQLite's text.
brenvolta_core::Result<sqlite::Connection> open_for_inspection(
    const std::filesystem::path& database, CopyReading reading);

// inspect_database on a connection opened by open_for_inspection.
brenvolta_core::Result<DatabaseFacts> inspect_database(sqlite::Connection& conn);

// referenced_attachments on an open connection: the live database's or a
// copy's.
brenvolta_core::Result<std::vector<std::string>> referenced_attachments(sqlite::Connection& conn);

// Compares the copy's "sqlite_schema" (type, name, table and SQL text of
// every object) with the schema this program's migrations make for the
// copy's schema version: anything missing, extra or changed fails with
// Error::Backup naming the first such object (schema::differences), for
// example "backup database has an unexpected trigger: t_evil"; SQLite's
// statistics tables are no such object. Run on a hardened connection,
// nothing of the copy's schema runs meanwhile.
brenvolta_core::Result<void> check_schema(sqlite::Connection& conn, std::int64_t version);

// Mends the schema of a backup's database copy being written
// (schema::mend for the copy's own schema version), so that it restores
// whatever was added to or taken from the live database's schema. A virtual
// table to be taken out that this program's SQLite cannot open (a module it
// lacks, arguments its module does not know), which DROP TABLE cannot
// remove, is first taken out of the copy's "sqlite_schema", and its shadow
// tables go with the mend; the connection's defensive flag and
// "writable_schema" are as they were afterwards. Answers what was mended
// (such a table among the unexpected ones); nothing is written when the
// schema already matches.
brenvolta_core::Result<std::vector<schema::Difference>> mend_schema(sqlite::Connection& copy);

}  // namespace brenvolta_store::backup
