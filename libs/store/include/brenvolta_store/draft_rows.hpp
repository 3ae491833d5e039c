#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <optional>
#include <string_view>
#include <vector>

// The row reader and the queries of invoice drafts, shared by the write
// transaction and the read side of the commands, so a draft reads back the
// same in both.
namespace brenvolta_store::rows {

// The draft columns, also the column order of the draft's INSERT.
inline constexpr std::string_view kDraftColumns =
    "id, organization_id, status, issued_document_id, customer_id, job_id, service_date, lines, "
    "customer_notes, payment_terms_days, version, created_at, updated_at, created_by, "
    "updated_by, archived_at";

// One draft from a row holding the draft columns. `lines` holds a JSON array
// of draft lines (a text that does not read fails the row with the reader's
// message); `payment_terms_days` outside 0 to 65535 fails with the
// integer-range cause; an unknown status with "status=<text>".
DbResult<brenvolta_core::invoice::InvoiceDraft> read_draft(const sqlite::Row& row);

// The draft of that id in that organization (open or issued), or none.
brenvolta_core::Result<std::optional<brenvolta_core::invoice::InvoiceDraft>> get_draft(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::InvoiceDraftId& id);

// The organization's open drafts, the most recently updated first.
brenvolta_core::Result<std::vector<brenvolta_core::invoice::InvoiceDraft>> list_open_drafts(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization);

}  // namespace brenvolta_store::rows
