/*
 * Counts the pending outbox events without going through all of them on each read. An update hook
 * reports row changes made on this connection, and SQLite's data version reveals commits by
 * others. While neither has disturbed what was counted before, a read counts just the events above
 * the last known sequence number and adds them to the remembered figure; otherwise it counts
 * afresh.
 */
#include <sqlite3.h>

#include <brenvolta_store/pending_events.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <cstring>
#include <limits>

namespace brenvolta_store {

namespace {

// Below every sequence number: ?1 of a count of every pending event.
constexpr std::int64_t kBeforeEverySeq = std::numeric_limits<std::int64_t>::min();

struct Row {
  std::int64_t schema_version = 0;
  std::int64_t pending_above = 0;
  std::int64_t highest_seq = kBeforeEverySeq;  // none while the table is empty
  std::int64_t data_version = 0;
};

DbResult<Row> read_row(const sqlite::Row& row) {
  Row out;
  BRV_COLUMN(out.schema_version, row.integer("schema_version"));
  BRV_COLUMN(out.pending_above, row.integer("pending"));
  if (row.type(2) != sqlite::ColumnType::Null) {
    BRV_COLUMN(out.highest_seq, row.integer("highest_seq"));
  }
  BRV_COLUMN(out.data_version, row.integer("data_version"));
  return out;
}

void on_change(void* watcher, int operation, const char*, const char* table, sqlite3_int64 rowid) {
  if (std::strcmp(table, "sync_outbox") != 0) return;
  static_cast<PendingEvents*>(watcher)->noted(operation == SQLITE_INSERT, rowid);
}

}  // namespace

// The pending events above ?1 through the (status, seq) index, the highest
// sequence number through the rowid, both from the same snapshot as the
// data version that tells of other connections' commits.
const char* const PendingEvents::kQuery =
    "SELECT (SELECT COALESCE(MAX(version), 0) FROM schema_migration) AS schema_version,\n"
    "(SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending' AND seq > ?1) AS pending,\n"
    "(SELECT MAX(seq) FROM sync_outbox) AS highest_seq,\n"
    "(SELECT data_version FROM pragma_data_version) AS data_version";

PendingEvents::PendingEvents(sqlite::Connection& conn) {
  // SQLite keeps this raw pointer, so the object must stay at its address while the hook is set. A
  // connection has one update hook, so this replaces an earlier one.
  sqlite3_update_hook(conn.handle(), on_change, this);
}

// An insert above the last known number is found by the next partial count. An update, a delete or
// an insert at or below it may alter the part already counted, so the remembered figure no longer
// holds.
void PendingEvents::noted(bool insert, std::int64_t seq) {
  if (!insert || seq <= highest_seq_) touched_ = true;
}

brenvolta_core::Result<PendingEvents::Figures> PendingEvents::read(sqlite::Connection& conn) {
  const bool in_transaction = !conn.is_autocommit();
  const auto run = [&](std::int64_t above) -> brenvolta_core::Result<Row> {
    auto stmt = BRV_TRY(db(conn.prepare(kQuery)));
    return db(read_first_row(stmt, {above}, read_row));
  };
  // Example: 5 pending were counted up to number 40, then 41 and 42 are added. The query counts 2
  // above 40, and the answer is 7.
  bool adding = counted_ && !touched_ && !in_transaction;
  Row row = BRV_TRY(run(adding ? highest_seq_ : kBeforeEverySeq));
  // Another connection has committed, and the hook does not see its changes, so the partial count
  // is dropped for a full one.
  if (adding && row.data_version != data_version_) {
    adding = false;
    row = BRV_TRY(run(kBeforeEverySeq));
  }
  const std::uint64_t pending =
      (adding ? pending_ : 0) + static_cast<std::uint64_t>(row.pending_above);
  // Figures read inside a transaction may still be rolled back, so they never become the base of a
  // later partial count.
  if (!in_transaction) {
    counted_ = true;
    touched_ = false;
    pending_ = pending;
    highest_seq_ = row.highest_seq;
    data_version_ = row.data_version;
  }
  return Figures{row.schema_version, pending};
}

}  // namespace brenvolta_store
