// Accounting storage of SqliteTx: the append-only export history (the
// schema refuses every update and delete of both tables), the search of
// earlier exports by source ids, and the two period reads of an export.
#include <brenvolta_core/json.hpp>
#include <brenvolta_store/document_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_store {

using brenvolta_core::CalendarDate;
using brenvolta_core::OrganizationId;
using brenvolta_core::Payment;
using brenvolta_core::Result;
using brenvolta_core::accounting::ExportManifest;
using brenvolta_core::accounting::PreviousExport;
using brenvolta_core::invoice::IssuedDocument;

namespace {

// The parameters are positional: the list in insert_export must keep this column order.
constexpr std::string_view kInsertExport =
    "INSERT INTO accounting_export (id, organization_id, provider, period_from,\n"
    "  period_to, manifest, file_name, content, content_sha256, created_at,\n"
    "  created_by, device_id)\n"
    "  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

constexpr std::string_view kInsertItem =
    "INSERT INTO accounting_export_item (export_id, source_type, source_id, reference)\n"
    "  VALUES (?1, ?2, ?3, ?4)";

// All ids arrive as one JSON array in ?3, which json_each turns into rows, so the text stays the
// same for any number of ids. DISTINCT is needed because the join yields one row per matching
// item: an export holding three of the ids would otherwise appear three times.
constexpr std::string_view kExportsContaining =
    "SELECT DISTINCT e.id, e.created_at, e.file_name\n"
    "  FROM accounting_export e\n"
    "  JOIN accounting_export_item i ON i.export_id = e.id\n"
    "  WHERE e.organization_id = ?1 AND e.provider = ?2\n"
    "  AND i.source_id IN (SELECT value FROM json_each(?3))\n"
    "  ORDER BY e.created_at, e.id";

const std::string& payments_between_statement() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. BETWEEN includes both ends, so a payment received on the first or last day of the
  // period is found. Without an ORDER BY the order of the rows is not fixed.
  static const std::string sql = "SELECT " + std::string(rows::kPaymentColumns) +
                                 " FROM payment\n"
                                 "  WHERE organization_id = ?1 AND received_on BETWEEN ?2 AND ?3";
  return sql;
}

// Columns are read by name, so kExportsContaining must keep selecting id, created_at and file_name
// under these names.
DbResult<PreviousExport> read_previous(const sqlite::Row& row) {
  PreviousExport previous;
  BRV_COLUMN(previous.id, rows::parse<brenvolta_core::AccountingExportId>(row, "id"));
  BRV_COLUMN(previous.created_at, rows::parse<brenvolta_core::Timestamp>(row, "created_at"));
  BRV_COLUMN(previous.file_name, row.text("file_name"));
  return previous;
}

}  // namespace

Result<void> SqliteTx::insert_export(const ExportManifest& m, std::string_view content) {
  // Serialized before the first statement, so a manifest that cannot be written as text leaves no
  // row behind.
  std::string manifest = BRV_TRY(brenvolta_core::json::to_text(m));
  // The content is copied into a blob, which keeps every byte as it is. The hash is stored as the
  // manifest carries it, so the caller must have computed it from this same content.
  const sqlite::Params params{
      m.id.to_string(),
      m.organization_id.to_string(),
      m.provider,
      m.request.period_from.to_string(),
      m.request.period_to.to_string(),
      std::move(manifest),
      m.file_name,
      sqlite::Blob(content.begin(), content.end()),
      m.content_sha256,
      m.created_at.to_string(),
      m.created_by.to_string(),
      m.device_id.to_string(),
  };
  BRV_TRY(db(conn_->execute(kInsertExport, params)));
  // Prepared once and reused for all sources, after the export row whose id the items carry.
  auto item = BRV_TRY(db(conn_->prepare(kInsertItem)));
  const std::string export_id = m.id.to_string();
  for (const auto& source : m.sources) {
    const sqlite::Params item_params{
        export_id, std::string(brenvolta_core::accounting::as_str(source.source_type)),
        source.source_id, source.reference};
    BRV_TRY(db(item.bind_all(item_params)));
    // An INSERT without RETURNING is complete after a single step. If a later source fails, the
    // earlier rows stay in the open transaction, so the caller must not commit after an error.
    BRV_TRY(db(item.step()));
    // SQLite refuses new bindings on a statement that was stepped and not reset, so the next round
    // depends on this.
    BRV_TRY(db(item.reset()));
  }
  return {};
}

Result<std::vector<PreviousExport>> SqliteTx::exports_containing(
    const OrganizationId& organization_id, std::string_view provider,
    const std::vector<std::string>& source_ids) {
  // Without ids nothing can match, so the query is skipped.
  if (source_ids.empty()) return std::vector<PreviousExport>();
  // The ids a and b become the text ["a","b"], from which json_each yields two rows.
  const std::string ids = BRV_TRY(brenvolta_core::json::dump(nlohmann::ordered_json(source_ids)));
  auto stmt = BRV_TRY(db(conn_->prepare(kExportsContaining)));
  return db(read_all_rows(stmt, {organization_id.to_string(), std::string(provider), ids},
                          read_previous));
}

Result<std::vector<IssuedDocument>> SqliteTx::documents_issued_between(
    const OrganizationId& organization_id, const CalendarDate& from, const CalendarDate& to) {
  // The read runs on the transaction's own connection, so it also sees documents inserted earlier
  // in the same transaction.
  return rows::documents_issued_between(*conn_, organization_id, from, to);
}

Result<std::vector<Payment>> SqliteTx::payments_received_between(
    const OrganizationId& organization_id, const CalendarDate& from, const CalendarDate& to) {
  auto stmt = BRV_TRY(db(conn_->prepare(payments_between_statement())));
  return db(read_all_rows(stmt, {organization_id.to_string(), from.to_string(), to.to_string()},
                          rows::read_payment));
}

}  // namespace brenvolta_store
