#pragma once

// The reads of the bookkeeping export history: the manifests of the
// recorded exports and the stored content of one of them. Single statements
// on the store's connection outside any explicit transaction.
#include <brenvolta_core/accounting/manifest.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/store.hpp>
#include <string>
#include <vector>

namespace brenvolta_store::queries {

// Every manifest of the organization, newest first (created_at descending,
// then id descending). A stored manifest that does not read fails the whole
// list with Error::Storage carrying the reader's message.
brenvolta_core::Result<std::vector<brenvolta_core::accounting::ExportManifest>> export_history(
    Store& store, const brenvolta_core::OrganizationId& organization);

// The exact bytes of the export's file; Error::NotFound "accounting_export"
// when the organization has no such export.
brenvolta_core::Result<std::string> export_content(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::AccountingExportId& id);

}  // namespace brenvolta_store::queries
