#pragma once

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <optional>
#include <string_view>

// The row reader and getter of photos, shared by the write transaction and
// the read queries.
namespace brenvolta_store::rows {

// The attachment columns, also the column order of its INSERT.
inline constexpr std::string_view kAttachmentColumns =
    "id, organization_id, job_id, kind, original_name, media_type, size_bytes, sha256, panel, "
    "caption, version, created_at, updated_at, created_by, updated_by, archived_at";

// The stored text of a panel: its key.
std::string_view panel_key(brenvolta_core::pdr::Panel panel);

// Reads, in this order: panel (as optional text only), id, organization_id,
// job_id (required), kind (AttachmentKind::parse), original_name, sha256,
// size_bytes (not negative), media_type (MediaType::parse), then the panel
// text as a panel key through the panel's JSON reader (an unknown key fails
// with its unknown-variant error), caption and the metadata; the first
// failing column fails the row.
DbResult<brenvolta_core::Attachment> read_attachment(const sqlite::Row& row);

// The photo of that id in that organization (archived ones too), or none;
// failures are Error::Storage.
brenvolta_core::Result<std::optional<brenvolta_core::Attachment>> get_attachment(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::AttachmentId& id);

}  // namespace brenvolta_store::rows
