#include "integrity_check.hpp"

#include <sqlite3.h>

#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/store.hpp>

namespace brenvolta_store {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// Every failure, no rows included, is an integrity error.
Result<void> run_check(sqlite::Connection& conn, IntegrityCheck check) {
  auto stmt = conn.prepare(check == IntegrityCheck::quick ? "PRAGMA quick_check"
                                                          : "PRAGMA integrity_check");
  if (!stmt) return fail(Error::integrity(stmt.error().message));
  auto answer = read_first_row(*stmt, {}, [](const sqlite::Row& row) { return row.text(0); });
  if (!answer) return fail(Error::integrity(answer.error().message));
  if (*answer != "ok") return fail(Error::integrity(*answer));
  return {};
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
  return run_check(*own, check);
}

}  // namespace

Result<std::vector<schema::UnopenedTable>> check_integrity(sqlite::Connection& conn,
                                                           IntegrityCheck check) {
  auto checked = run_check(conn, check);
  auto unopened = schema::tables_that_cannot_open(conn);
  if (checked) return std::move(unopened).value_or(std::vector<schema::UnopenedTable>{});
  if (!unopened || unopened->empty()) return fail(std::move(checked).error());
  BRV_TRY(check_without_modules(conn, check).value_or(std::move(checked)));
  return std::move(*unopened);
}

}  // namespace brenvolta_store
