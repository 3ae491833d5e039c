#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace brenvolta_store {

// The tables whose rows carry a version guarded by optimistic writes. SQL is
// built only from the fixed names these map to, never from runtime text.
enum class VersionedTable {
  Customer,
  Vehicle,
  Employee,
  Job,
  InvoiceDraft,
  Attachment,
  CaseDocument,
  JobCalculation,
};

// "customer", "vehicle", … : the table name, also the entity name of errors.
std::string_view table_name(VersionedTable table);

// The open transaction on the store's connection, and the one implementation
// of the repository interfaces. It borrows the connection for its whole life
// and holds no organization, actor or context of its own. It cannot be
// copied; commit() consumes it; destroying it uncommitted rolls back (also
// while an exception passes through), sending "ROLLBACK" only when SQLite
// still reports an open transaction.
class SqliteTx {
 public:
  // Wraps a connection on which "BEGIN DEFERRED" or "BEGIN IMMEDIATE" has
  // just succeeded.
  explicit SqliteTx(sqlite::Connection& conn) : conn_(&conn) {}
  SqliteTx(const SqliteTx&) = delete;
  SqliteTx& operator=(const SqliteTx&) = delete;
  virtual ~SqliteTx();

  // Sends "COMMIT"; when SQLite still reports an open transaction afterwards
  // (the COMMIT failed) it rolls back. Failure: Error::Storage with the
  // COMMIT's text.
  brenvolta_core::Result<void> commit() &&;

  sqlite::Connection& connection() const { return *conn_; }

  // The error of a versioned UPDATE or DELETE that changed no row:
  // Error::Conflict {table, id, new_version - 1, stored version} when the row
  // exists in the organization, Error::NotFound {table, id} when it does not,
  // Error::Storage when the lookup fails.
  static brenvolta_core::Error conflict(sqlite::Connection& conn, VersionedTable table,
                                        std::string id,
                                        const brenvolta_core::OrganizationId& organization,
                                        std::uint64_t new_version);

 private:
  void release();

  sqlite::Connection* conn_;
  bool finished_ = false;
};

namespace tx {

// The job columns open jobs are counted by.
enum class OpenJobColumn { VehicleId, CustomerId };

// The organization's jobs whose `column` equals `id` and whose status is
// neither "bezahlt" nor "storniert"; archived jobs count too.
brenvolta_core::Result<std::uint64_t> count_open_jobs(
    sqlite::Connection& conn, OpenJobColumn column,
    const brenvolta_core::OrganizationId& organization, const std::string& id);

// Sends "ROLLBACK" when SQLite reports an open transaction; a failure of it is
// dropped.
void roll_back_if_open(sqlite::Connection& conn);

}  // namespace tx

}  // namespace brenvolta_store
