#pragma once

#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <optional>
#include <string_view>

// The row reader and getter of case documents, shared by the write
// transaction and the read queries.
namespace brenvolta_store::rows {

// The case document columns, also the column order of its INSERT.
inline constexpr std::string_view kCaseDocumentColumns =
    "id, organization_id, job_id, issued_document_id, kind, title, file_name, media_type, "
    "size_bytes, sha256, source, version, created_at, updated_at, created_by, updated_by, "
    "archived_at";

// Reads, in this order: id, organization_id, job_id and issued_document_id
// (NULL gives none), kind (CaseDocumentKind::parse), title, file_name,
// sha256, size_bytes (not negative), media_type (DocumentMediaType::parse),
// source (any one JSON value) and the metadata; the first failing column
// fails the row.
DbResult<brenvolta_core::CaseDocument> read_case_document(const sqlite::Row& row);

// The case document of that id in that organization (archived ones too), or
// none; failures are Error::Storage.
brenvolta_core::Result<std::optional<brenvolta_core::CaseDocument>> get_case_document(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CaseDocumentId& id);

}  // namespace brenvolta_store::rows
