#pragma once

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The schema of the database file: a fixed, ordered list of migrations
// compiled into the program, each one SQL script applied once in its own
// write transaction and recorded in `schema_migration` with the checksum of
// its text. Once a migration has shipped, its script must never change (apart
// from carriage returns): a changed script makes every database that recorded
// the old text refuse to open.
namespace brenvolta_store::migrations {

struct Migration {
  std::int64_t version;
  std::string_view name;
  std::string_view sql;
};

// The nine migrations, versions 1 to 9 in list order.
std::span<const Migration> all();

// The newest schema version this program knows (the last entry's version).
std::int64_t latest_version();

// SHA-256 of the script with every carriage return removed, as 64 lower-case
// hexadecimal digits. Serves for recording and for verifying.
std::string checksum(std::string_view sql);

// Brings the connection's schema to latest_version(): verifies every recorded
// migration against this program's scripts, then applies the missing ones in
// list order. Refuses a newer file or a changed script with
// Error::IncompatibleDatabase; migrations committed before a failure stay.
brenvolta_core::Result<void> migrate(sqlite::Connection& conn);

// Runs the given list instead of the built-in one (tests use it to meet a
// changed or failing script); otherwise exactly migrate().
brenvolta_core::Result<void> migrate_with(sqlite::Connection& conn,
                                          std::span<const Migration> list);

// The highest recorded version, 0 when none; Error::Storage when the file has
// no `schema_migration` table.
brenvolta_core::Result<std::int64_t> current_version(sqlite::Connection& conn);

}  // namespace brenvolta_store::migrations
