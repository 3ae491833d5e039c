/*
 * Turns rows of the invoice_draft table into InvoiceDraft values and runs the two queries that
 * fetch them: one draft by id, or the open drafts of an organization. Both queries select
 * kDraftColumns and hand read_draft to the row helpers, which build the results with it. Columns
 * are looked up by name, so that list must hold every name read_draft asks for. Database results
 * pass through db on their way out as a core Result.
 */
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_store/draft_rows.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <cstdint>
#include <limits>
#include <string>

namespace brenvolta_store::rows {

using brenvolta_core::CustomerId;
using brenvolta_core::InvoiceDraftId;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::JobId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_core::invoice::DraftLine;
using brenvolta_core::invoice::DraftStatus;
using brenvolta_core::invoice::InvoiceDraft;
using brenvolta_core::time::CalendarDate;

namespace {

// NULL gives an empty optional. Values from 0 to 65535 are kept; any other is a conversion error,
// because the cast below would wrap, turning 65536 into 0 and -1 into 65535.
DbResult<std::optional<std::uint16_t>> days_col(const sqlite::Row& row) {
  auto value = row.optional_integer("payment_terms_days");
  if (!value) return db_fail(std::move(value).error());
  if (!*value) return std::optional<std::uint16_t>();
  if (**value < 0 || **value > std::numeric_limits<std::uint16_t>::max()) {
    return db_fail(DbError::conversion("Integer", 0, kOutOfRange));
  }
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(**value));
}

}  // namespace

DbResult<InvoiceDraft> read_draft(const sqlite::Row& row) {
  InvoiceDraft d;
  BRV_COLUMN(d.id, parse<InvoiceDraftId>(row, "id"));
  BRV_COLUMN(d.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(d.status, parse_with(row, "status", DraftStatus::parse));
  BRV_COLUMN(d.issued_document_id, parse_opt<IssuedDocumentId>(row, "issued_document_id"));
  BRV_COLUMN(d.data.customer_id, parse<CustomerId>(row, "customer_id"));
  BRV_COLUMN(d.data.job_id, parse_opt<JobId>(row, "job_id"));
  BRV_COLUMN(d.data.service_date, parse_opt<CalendarDate>(row, "service_date"));
  BRV_COLUMN(d.data.lines, json_col<std::vector<DraftLine>>(row, "lines"));
  BRV_COLUMN(d.data.customer_notes, row.optional_text("customer_notes"));
  BRV_COLUMN(d.data.payment_terms_days, days_col(row));
  BRV_COLUMN(d.meta, read_meta(row));
  return d;
}

Result<std::optional<InvoiceDraft>> get_draft(sqlite::Connection& conn,
                                              const OrganizationId& organization,
                                              const InvoiceDraftId& id) {
  // The text is put together once, on the first call, and then reused. A draft of another
  // organization fails the second condition, so its id finds no row, just like an unknown one.
  static const std::string sql = std::string("SELECT ") + std::string(kDraftColumns) +
                                 " FROM invoice_draft WHERE id = ?1 AND organization_id = ?2";
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(
      optional_row(read_first_row(stmt, {id.to_string(), organization.to_string()}, read_draft)));
}

Result<std::vector<InvoiceDraft>> list_open_drafts(sqlite::Connection& conn,
                                                   const OrganizationId& organization) {
  // Drafts with equal updated_at are ordered by rowid, the higher first, so ties do not change
  // places between calls.
  static const std::string sql = std::string("SELECT ") + std::string(kDraftColumns) +
                                 " FROM invoice_draft WHERE organization_id = ?1 AND status = "
                                 "'open' ORDER BY updated_at DESC, rowid DESC";
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(read_all_rows(stmt, {organization.to_string()}, read_draft));
}

}  // namespace brenvolta_store::rows
