/*
 * Finds case documents in the database and reads or stores their files through the store's file
 * storage. The rows carry a file's SHA-256, and that hash is the key by which its bytes are
 * fetched. Lookups of rows are limited to one organization, whereas the functions that take just a
 * hash, a path or PDF bytes go straight to the file storage and touch no row.
 */
#include <brenvolta_store/case_document_rows.hpp>
#include <brenvolta_store/queries/documents.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <string>

namespace brenvolta_store::queries {

using brenvolta_core::CaseDocument;
using brenvolta_core::Result;

namespace {

// The rest is appended directly to the column list, so it must begin with a space. Sharing the
// list keeps each query in step with the reader of the row.
std::string select_documents(std::string_view rest) {
  std::string sql = "SELECT ";
  sql += rows::kCaseDocumentColumns;
  sql += rest;
  return sql;
}

}  // namespace

Result<std::optional<CaseDocument>> case_document(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CaseDocumentId& id) {
  return rows::get_case_document(store.connection(), organization, id);
}

// Binding 1 as ?3 makes the OR true for every row, and 0 leaves only documents without an archive
// time. The id settles the order of documents created at the same moment, so the list does not
// shift between calls.
Result<std::vector<CaseDocument>> list_case_documents(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id, bool include_archived) {
  const std::string sql = select_documents(
      " FROM case_document\n"
      "  WHERE organization_id = ?1 AND job_id = ?2 AND (?3 OR archived_at IS NULL)\n"
      "  ORDER BY created_at DESC, id");
  auto stmt = BRV_TRY(db(store.connection().prepare(sql)));
  return db(read_all_rows(
      stmt, {organization.to_string(), job_id.to_string(), std::int64_t{include_archived ? 1 : 0}},
      rows::read_case_document));
}

// The kind filter passes over documents of other kinds that refer to the same issued document. No
// match is an empty optional, not an error.
Result<std::optional<CaseDocument>> case_document_for_issued(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& issued_document_id) {
  const std::string sql = select_documents(
      " FROM case_document\n"
      "  WHERE issued_document_id = ?1 AND organization_id = ?2\n"
      "    AND kind IN ('invoice', 'cancellation')");
  auto stmt = BRV_TRY(db(store.connection().prepare(sql)));
  return db(optional_row(read_first_row(
      stmt, {issued_document_id.to_string(), organization.to_string()}, rows::read_case_document)));
}

// Looks the row up first, so an id that belongs to another organization ends as not found before
// any file is opened.
Result<std::vector<std::uint8_t>> case_document_bytes(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CaseDocumentId& id) {
  auto document = BRV_TRY(case_document(store, organization, id));
  if (!document) {
    return brenvolta_core::fail(brenvolta_core::Error::not_found("case_document", id.to_string()));
  }
  return store.files().read(document->file.sha256);
}

Result<std::vector<std::uint8_t>> stored_file(Store& store, std::string_view sha256) {
  return store.files().read(sha256);
}

Result<brenvolta_core::StoredFile> import_photo_file(Store& store,
                                                     const std::filesystem::path& path) {
  return store.files().import_file(path);
}

Result<brenvolta_core::DocumentFile> import_document_file(Store& store,
                                                          const std::filesystem::path& path) {
  return store.files().import_document_file(path);
}

Result<brenvolta_core::DocumentFile> store_pdf(Store& store, std::span<const std::uint8_t> pdf) {
  return store.files().store_pdf(pdf);
}

}  // namespace brenvolta_store::queries
