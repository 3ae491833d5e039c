/*
 * Turns case_document rows into CaseDocument records and fetches one by its id within an
 * organization. The lookup hands each row to the same reader that is offered to other queries,
 * which therefore must select every column it names.
 */
#include <brenvolta_store/case_document_rows.hpp>
#include <brenvolta_store/queries/search.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string>

namespace brenvolta_store::rows {

using brenvolta_core::CaseDocument;
using brenvolta_core::CaseDocumentId;
using brenvolta_core::CaseDocumentKind;
using brenvolta_core::DocumentMediaType;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::JobId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;

// Columns are found by name, so their order in the SELECT does not matter. One that cannot be read
// or parsed fails the whole row instead of leaving a half-filled record.
DbResult<CaseDocument> read_case_document(const sqlite::Row& row) {
  CaseDocument d;
  BRV_COLUMN(d.id, parse<CaseDocumentId>(row, "id"));
  BRV_COLUMN(d.organization_id, parse<OrganizationId>(row, "organization_id"));
  // The job and the issued document are both optional links: NULL gives an empty optional.
  BRV_COLUMN(d.job_id, parse_opt<JobId>(row, "job_id"));
  BRV_COLUMN(d.issued_document_id, parse_opt<IssuedDocumentId>(row, "issued_document_id"));
  BRV_COLUMN(d.kind, parse_with(row, "kind", CaseDocumentKind::parse));
  BRV_COLUMN(d.title, row.text("title"));
  BRV_COLUMN(d.file_name, row.text("file_name"));
  BRV_COLUMN(d.file.sha256, row.text("sha256"));
  BRV_COLUMN(d.file.size_bytes, u64_col(row, "size_bytes"));
  BRV_COLUMN(d.file.media_type, parse_with(row, "media_type", DocumentMediaType::parse));
  BRV_COLUMN(d.source, queries::json_col(row, "source"));
  BRV_COLUMN(d.meta, read_meta(row));
  return d;
}

Result<std::optional<CaseDocument>> get_case_document(sqlite::Connection& conn,
                                                      const OrganizationId& organization,
                                                      const CaseDocumentId& id) {
  std::string sql = "SELECT ";
  sql += kCaseDocumentColumns;
  sql += " FROM case_document WHERE id = ?1 AND organization_id = ?2";
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  // No matching row becomes an empty optional, and so does an id that belongs to another
  // organization.
  return db(optional_row(
      read_first_row(stmt, {id.to_string(), organization.to_string()}, read_case_document)));
}

}  // namespace brenvolta_store::rows
