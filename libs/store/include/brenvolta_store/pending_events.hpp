#pragma once

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <cstdint>

namespace brenvolta_store {

// The number of outbox events in status "pending", read for the store's
// status at a cost that follows the events recorded since the last read
// rather than every event ever recorded: the count is kept with the highest
// sequence number it covered, and a read adds the pending events above it.
//
// The kept count holds while the events it covered keep their status and
// stay in the table. Only an UPDATE or DELETE of an outbox row, or an insert
// at or below the highest sequence number covered, can break that; the
// watcher sees every such change made on its connection (SQLite's update
// hook, which also sees changes made by triggers), and PRAGMA data_version
// tells it of every commit made on any other connection. After either, and
// at the first read, the events are counted anew. (A REPLACE that deletes a
// conflicting outbox row would pass unseen; the store writes none.)
//
// A read inside an open transaction counts every pending event and keeps
// nothing: the transaction's own changes may still be rolled back.
class PendingEvents {
 public:
  // Watches `conn`, which must stay open for as long as this object lives
  // and must not be given another update hook. One thread at a time.
  explicit PendingEvents(sqlite::Connection& conn);
  PendingEvents(const PendingEvents&) = delete;
  PendingEvents& operator=(const PendingEvents&) = delete;

  struct Figures {
    std::int64_t schema_version = 0;  // as migrations::current_version
    std::uint64_t pending = 0;        // outbox events in status "pending"
  };

  // The schema version and the number of pending events, from one snapshot
  // of `conn` (the watched connection); a failure is Error::Storage.
  brenvolta_core::Result<Figures> read(sqlite::Connection& conn);

  // The statement a read runs, ?1 the highest sequence number already
  // counted: one row of "schema_version", "pending" (the pending events
  // above ?1), "highest_seq" (null while there is no event) and
  // "data_version".
  static const char* const kQuery;

  // What the update hook notes of one changed outbox row.
  void noted(bool insert, std::int64_t seq);

 private:
  bool counted_ = false;  // pending_ holds a count
  bool touched_ = false;  // a row it covered may have changed since
  std::uint64_t pending_ = 0;
  std::int64_t highest_seq_ = 0;   // the highest sequence number counted
  std::int64_t data_version_ = 0;  // PRAGMA data_version when counted
};

}  // namespace brenvolta_store
