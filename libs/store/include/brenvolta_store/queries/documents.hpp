#pragma once

// The case documents of a job and the stored files behind them, as the case
// page and the commands that hand out or take in file content use them.
// Single statements on the store's connection and the store's file folder,
// under the store lock the caller holds.
#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/store.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brenvolta_store::queries {

// The case document of that id in the organization, archived or not.
brenvolta_core::Result<std::optional<brenvolta_core::CaseDocument>> case_document(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CaseDocumentId& id);

// The job's case documents, the newest first (equal times by id ascending);
// archived ones only when asked for. A job id of no job gives an empty list.
brenvolta_core::Result<std::vector<brenvolta_core::CaseDocument>> list_case_documents(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id, bool include_archived);

// The PDF registered for an issued document: its case document of kind
// "invoice" or "cancellation", archived or not, or none. Reminder letters,
// which name the reminded invoice too, are never taken for it.
brenvolta_core::Result<std::optional<brenvolta_core::CaseDocument>> case_document_for_issued(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& issued_document_id);

// The checked bytes of a case document's file; Error::NotFound
// "case_document" when there is no such document.
brenvolta_core::Result<std::vector<std::uint8_t>> case_document_bytes(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CaseDocumentId& id);

// The checked bytes of a stored file (FileStore::read).
brenvolta_core::Result<std::vector<std::uint8_t>> stored_file(Store& store,
                                                              std::string_view sha256);

// The file store's imports (FileStore::import_file, import_document_file,
// store_pdf).
brenvolta_core::Result<brenvolta_core::StoredFile> import_photo_file(
    Store& store, const std::filesystem::path& path);
brenvolta_core::Result<brenvolta_core::DocumentFile> import_document_file(
    Store& store, const std::filesystem::path& path);
brenvolta_core::Result<brenvolta_core::DocumentFile> store_pdf(Store& store,
                                                               std::span<const std::uint8_t> pdf);

}  // namespace brenvolta_store::queries
