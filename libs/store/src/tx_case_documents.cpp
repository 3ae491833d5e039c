// Case document storage of SqliteTx: the insert of every column and the
// version-guarded update of the archive state.
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_store/case_document_rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::CaseDocument;
using brenvolta_core::CaseDocumentId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;

namespace {

// Seventeen positional parameters, in the same order as the list in insert_case_document; a
// shifted entry would land in the neighbouring column.
constexpr std::string_view kInsertCaseDocument =
    "INSERT INTO case_document (id, organization_id, job_id, issued_document_id, kind, title, "
    "file_name, media_type, size_bytes, sha256, source, version, created_at, updated_at, "
    "created_by, updated_by, archived_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "?12, ?13, ?14, ?15, ?16, ?17)";

// Title, file and source are left out, so changes to them in the passed object are not stored. The
// guard uses ?1 for both versions: writing version 3 needs a row at version 2.
constexpr std::string_view kUpdateCaseDocument =
    "UPDATE case_document SET version = ?1, updated_at = ?2, updated_by = ?3,\n"
    "  archived_at = ?4\n"
    "  WHERE id = ?5 AND organization_id = ?6 AND version = ?1 - 1";

}  // namespace

Result<std::optional<CaseDocument>> SqliteTx::get_case_document(
    const OrganizationId& organization_id, const CaseDocumentId& id) {
  return rows::get_case_document(*conn_, organization_id, id);
}

Result<void> SqliteTx::insert_case_document(const CaseDocument& d) {
  // The source is a free value: its members in ascending key order.
  auto source = BRV_TRY(brenvolta_core::json::dump(d.source));
  // The conversions can fail, as can the dump above, and all of them run before the insert, so a
  // refused value leaves no row.
  const std::int64_t size = BRV_TRY(binding::size(d.file.size_bytes));
  const std::int64_t version = BRV_TRY(binding::version(d.meta.version));
  // The job and the issued document are both optional and are bound through binding::optional, as
  // is the archive time. The source text is moved into the list and must not be used afterwards.
  BRV_TRY(db(conn_->execute(
      kInsertCaseDocument,
      sqlite::Params{d.id.to_string(), d.organization_id.to_string(), binding::optional(d.job_id),
                     binding::optional(d.issued_document_id), std::string(d.kind.as_str()), d.title,
                     d.file_name, std::string(d.file.media_type.as_str()), size, d.file.sha256,
                     std::move(source), version, d.meta.created_at.to_string(),
                     d.meta.updated_at.to_string(), d.meta.created_by.to_string(),
                     d.meta.updated_by.to_string(), binding::optional(d.meta.archived_at)})));
  return {};
}

// The caller raises d.meta.version by one before the call; passing the version that was read would
// make the guard look for the one before it.
Result<void> SqliteTx::update_case_document(const CaseDocument& d) {
  const std::int64_t version = BRV_TRY(binding::version(d.meta.version));
  const std::int64_t changed = BRV_TRY(db(conn_->execute(
      kUpdateCaseDocument,
      sqlite::Params{version, d.meta.updated_at.to_string(), d.meta.updated_by.to_string(),
                     binding::optional(d.meta.archived_at), d.id.to_string(),
                     d.organization_id.to_string()})));
  // The guard and the organization are both in the WHERE clause, so a stale version and a document
  // of another organization look the same here: no row changed.
  if (changed == 1) return {};
  // Reads the stored version to separate the two cases: a row that is not found gives a not-found
  // error, one that is there gives a conflict with both versions.
  return brenvolta_core::fail(conflict(*conn_, VersionedTable::CaseDocument, d.id.to_string(),
                                       d.organization_id, d.meta.version));
}

}  // namespace brenvolta_store
