#include "integrity_check.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/store.hpp>

namespace brenvolta_store {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// The first SQLite release whose check offers every virtual table to its
// module's own check (FTS3, FTS4, FTS5 and R*Tree check their index there).
constexpr int kFirstVersionCheckingVirtualTables = 3044000;

// What one check said: its first row (`ran`), or why it could not be
// prepared or run, no row included.
struct Answer {
  bool ran = false;
  std::string text;
};

// The check of the whole database, or of the one table `table` only.
Answer ask(sqlite::Connection& conn, IntegrityCheck check,
           const std::optional<std::string>& table = std::nullopt) {
  const char* pragma = check == IntegrityCheck::quick ? "quick_check" : "integrity_check";
  auto stmt = conn.prepare_uncached(
      table ? fmt::format("PRAGMA main.{}({})", pragma, sqlite::quoted_identifier(*table))
            : fmt::format("PRAGMA {}", pragma));
  if (!stmt) return {false, stmt.error().message};
  auto answer = read_first_row(*stmt, {}, [](const sqlite::Row& row) { return row.text(0); });
  if (!answer) return {false, answer.error().message};
  return {true, std::move(*answer)};
}

Result<void> passed(const Answer& answer) {
  if (answer.ran && answer.text == "ok") return {};
  return fail(Error::integrity(answer.text));
}

// The check on a connection of its own to the file of `conn`, without any
// virtual table module: SQLite then leaves out every virtual table, whose
// rows lie in ordinary tables that are checked. None for a database
// without a file.
std::optional<Result<void>> check_without_modules(sqlite::Connection& conn, IntegrityCheck check) {
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  if (file == nullptr || *file == '\0') return std::nullopt;
  const int flags = sqlite3_db_readonly(conn.handle(), "main") == 1
                        ? sqlite::kOpenReadOnlyNoFollow
                        : sqlite::kOpenReadWriteNoFollow;
  auto own = sqlite::Connection::open(file, flags);
  if (!own) return fail(Error::integrity(own.error().message));
  if (auto hardened = own->harden(); !hardened)
    return fail(Error::integrity(hardened.error().message));
  if (auto waits = own->busy_timeout(kBusyTimeoutMilliseconds); !waits) {
    return fail(Error::integrity(waits.error().message));
  }
  sqlite3_drop_modules(own->handle(), nullptr);
  return passed(ask(*own, check));
}

// True when the check could not run because of one of the tables that
// cannot open: it failed with the very reason SQLite gives for one of them.
bool stopped_by_unopened(const Answer& answer, const std::vector<schema::UnopenedTable>& unopened) {
  return !answer.ran && std::ranges::any_of(unopened, [&](const schema::UnopenedTable& table) {
    return table.reason == answer.text;
  });
}

}  // namespace

Result<schema::UncheckedTables> check_integrity(sqlite::Connection& conn, IntegrityCheck check) {
  const Answer first = ask(conn, check);
  auto unopened = schema::tables_that_cannot_open(conn);
  if (!unopened || !stopped_by_unopened(first, *unopened)) BRV_TRY(passed(first));
  if (!unopened) return schema::UncheckedTables{};

  auto opened = BRV_TRY(schema::virtual_tables(conn));
  std::erase_if(opened, [&](const std::string& name) {
    return std::ranges::any_of(
        *unopened, [&](const schema::UnopenedTable& table) { return table.name == name; });
  });
  const bool checks_virtual_tables =
      sqlite3_libversion_number() >= kFirstVersionCheckingVirtualTables;
  if (!first.ran) {
    // Every page of the file without the virtual tables, then the own check
    // of each virtual table that opens, on this connection, which has their
    // modules: the same findings as the check that could not run, but for
    // the tables that cannot open.
    BRV_TRY(check_without_modules(conn, check).value_or(passed(first)));
    if (checks_virtual_tables) {
      for (const auto& table : opened) BRV_TRY(passed(ask(conn, check, table)));
    }
  }
  schema::UncheckedTables out{std::move(*unopened), {}};
  if (!checks_virtual_tables) out.not_checked = std::move(opened);
  return out;
}

}  // namespace brenvolta_store
