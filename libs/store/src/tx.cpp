/*
 * Ends a store transaction and provides the stale-version check and the open-job count that run on
 * its connection. A transaction finishes through commit or through release, which the destructor
 * calls, and the finished_ flag turns a later release into a no-op. Both paths end in
 * tx::roll_back_if_open, which asks the connection whether a transaction is still open. The
 * conflict method serves version-guarded updates that changed no row: it reads the stored version
 * to tell a missing record from a stale one.
 */
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_store {

using brenvolta_core::Error;
using brenvolta_core::Result;

std::string_view table_name(VersionedTable table) {
  switch (table) {
    case VersionedTable::Customer:
      return "customer";
    case VersionedTable::Vehicle:
      return "vehicle";
    case VersionedTable::Employee:
      return "employee";
    case VersionedTable::Job:
      return "job";
    case VersionedTable::InvoiceDraft:
      return "invoice_draft";
    case VersionedTable::Attachment:
      return "attachment";
    case VersionedTable::CaseDocument:
      return "case_document";
    case VersionedTable::JobCalculation:
      return "job_calculation";
  }
  return "customer";
}

namespace {

// query_record_version: the statement text per table, fixed at compile time.
std::string_view record_version_sql(VersionedTable table) {
  // SQL cannot bind a table name as a parameter, so each table has its own complete text with the
  // same two parameters: id as ?1, organization as ?2.
  switch (table) {
    case VersionedTable::Customer:
      return "SELECT version FROM customer WHERE id = ?1 AND organization_id = ?2";
    case VersionedTable::Vehicle:
      return "SELECT version FROM vehicle WHERE id = ?1 AND organization_id = ?2";
    case VersionedTable::Employee:
      return "SELECT version FROM employee WHERE id = ?1 AND organization_id = ?2";
    case VersionedTable::Job:
      return "SELECT version FROM job WHERE id = ?1 AND organization_id = ?2";
    case VersionedTable::InvoiceDraft:
      return "SELECT version FROM invoice_draft WHERE id = ?1 AND organization_id = ?2";
    case VersionedTable::Attachment:
      return "SELECT version FROM attachment WHERE id = ?1 AND organization_id = ?2";
    case VersionedTable::CaseDocument:
      return "SELECT version FROM case_document WHERE id = ?1 AND organization_id = ?2";
    case VersionedTable::JobCalculation:
      return "SELECT version FROM job_calculation WHERE id = ?1 AND organization_id = ?2";
  }
  return "SELECT version FROM customer WHERE id = ?1 AND organization_id = ?2";
}

// query_open_job_count: the statement text per column, fixed at compile time.
std::string_view open_job_count_sql(tx::OpenJobColumn column) {
  switch (column) {
    case tx::OpenJobColumn::VehicleId:
      return "SELECT COUNT(*) FROM job WHERE organization_id = ?1 AND vehicle_id = ?2\n"
             "AND status NOT IN (?3, ?4)";
    case tx::OpenJobColumn::CustomerId:
      return "SELECT COUNT(*) FROM job WHERE organization_id = ?1 AND customer_id = ?2\n"
             "AND status NOT IN (?3, ?4)";
  }
  return "SELECT COUNT(*) FROM job WHERE organization_id = ?1 AND customer_id = ?2\n"
         "AND status NOT IN (?3, ?4)";
}

}  // namespace

SqliteTx::~SqliteTx() {
  release();
}

void SqliteTx::release() {
  if (finished_) return;
  // Set before the rollback, so a second call returns early even if the rollback fails.
  finished_ = true;
  tx::roll_back_if_open(*conn_);
}

Result<void> SqliteTx::commit() && {
  // Set before COMMIT runs, so the destructor leaves the connection alone whatever the outcome.
  // From here on this method must close the transaction itself.
  finished_ = true;
  auto committed = conn_->execute_batch("COMMIT");
  // A failed COMMIT, for example on a busy database, can leave the transaction open, and this
  // closes it. After a successful one the connection is back in autocommit mode and nothing
  // happens.
  tx::roll_back_if_open(*conn_);
  if (!committed) return brenvolta_core::fail(storage_error(committed.error()));
  return {};
}

Error SqliteTx::conflict(sqlite::Connection& conn, VersionedTable table, std::string id,
                         const brenvolta_core::OrganizationId& organization,
                         std::uint64_t new_version) {
  auto stmt = conn.prepare(record_version_sql(table));
  if (!stmt) return storage_error(stmt.error());
  auto version = read_first_row(*stmt, {id, organization.to_string()},
                                [](const sqlite::Row& row) { return row.integer(0); });
  if (!version) {
    // No row means that the id does not exist within this organization; any other read error is
    // reported as a storage error.
    if (version.error().is_no_rows()) {
      return Error::not_found(std::string(table_name(table)), std::move(id));
    }
    return storage_error(version.error());
  }
  // Clamped before the cast, because -1 would otherwise become 18446744073709551615.
  const std::uint64_t current = *version < 0 ? 0 : static_cast<std::uint64_t>(*version);
  // new_version is the version the caller tried to write, so the one it expected to find is one
  // lower. Writing 5 over a row that already holds 6 reports expected 4 and current 6.
  return Error::conflict(std::string(table_name(table)), std::move(id), new_version - 1, current);
}

namespace tx {

Result<std::uint64_t> count_open_jobs(sqlite::Connection& conn, OpenJobColumn column,
                                      const brenvolta_core::OrganizationId& organization,
                                      const std::string& id) {
  auto stmt = conn.prepare(open_job_count_sql(column));
  if (!stmt) return brenvolta_core::fail(storage_error(stmt.error()));
  // The values follow ?1 to ?4. The last two are the statuses that do not count as open, so a job
  // with any other non-null status is counted.
  auto count = read_first_row(*stmt, {organization.to_string(), id, "bezahlt", "storniert"},
                              [](const sqlite::Row& row) { return row.integer(0); });
  if (!count) return brenvolta_core::fail(storage_error(count.error()));
  return *count < 0 ? 0 : static_cast<std::uint64_t>(*count);
}

void roll_back_if_open(sqlite::Connection& conn) {
  // SQLite leaves autocommit mode while an explicit transaction is open, and a ROLLBACK without
  // one would be an error. The result is dropped because the destructor path cannot report it, and
  // commit reports the COMMIT error instead.
  if (!conn.is_autocommit()) (void)conn.execute_batch("ROLLBACK");
}

}  // namespace tx

}  // namespace brenvolta_store
