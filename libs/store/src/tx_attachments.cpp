// Photo storage of SqliteTx: the insert of every column and the
// version-guarded update of the details and the archive state.
#include <brenvolta_store/attachment_rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::Attachment;
using brenvolta_core::AttachmentId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;

namespace {

// Sixteen columns with positional parameters: a new column needs its place here and at the same
// position in insert_attachment.
constexpr std::string_view kInsertAttachment =
    "INSERT INTO attachment (id, organization_id, job_id, kind, original_name, media_type, "
    "size_bytes, sha256, panel, caption, version, created_at, updated_at, created_by, updated_by, "
    "archived_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// ?3 serves twice, as the new version and in the guard. With ?3 = 5 the row is changed only if it
// still holds version 4. The columns that describe the file and the job are not part of the
// update.
constexpr std::string_view kUpdateAttachment =
    "UPDATE attachment SET panel = ?1, caption = ?2, version = ?3, updated_at = ?4,\n"
    "  updated_by = ?5, archived_at = ?6\n"
    "  WHERE id = ?7 AND organization_id = ?8 AND version = ?3 - 1";

sqlite::Value panel_value(const std::optional<brenvolta_core::pdr::Panel>& panel) {
  // A missing panel is stored as SQL NULL, not as an empty text, so the two stay distinct.
  if (!panel) return sqlite::Value(sqlite::Null{});
  return sqlite::Value(std::string(rows::panel_key(*panel)));
}

}  // namespace

Result<std::optional<Attachment>> SqliteTx::get_attachment(const OrganizationId& organization_id,
                                                           const AttachmentId& id) {
  return rows::get_attachment(*conn_, organization_id, id);
}

Result<void> SqliteTx::insert_attachment(const Attachment& a) {
  // Size and version are converted to SQLite's signed 64-bit integer first; a value refused by
  // either conversion returns before any row is written.
  const std::int64_t size = BRV_TRY(binding::size(a.file.size_bytes));
  const std::int64_t version = BRV_TRY(binding::version(a.meta.version));
  BRV_TRY(db(conn_->execute(
      kInsertAttachment,
      sqlite::Params{a.id.to_string(), a.organization_id.to_string(), a.job_id.to_string(),
                     std::string(a.kind.as_str()), a.original_name,
                     std::string(a.file.media_type.as_str()), size, a.file.sha256,
                     panel_value(a.details.panel), binding::optional(a.details.caption), version,
                     a.meta.created_at.to_string(), a.meta.updated_at.to_string(),
                     a.meta.created_by.to_string(), a.meta.updated_by.to_string(),
                     binding::optional(a.meta.archived_at)})));
  return {};
}

// Expects a.meta.version to be raised already: the caller passes the version the row shall have
// afterwards, one above the one it read.
Result<void> SqliteTx::update_attachment(const Attachment& a) {
  const std::int64_t version = BRV_TRY(binding::version(a.meta.version));
  const std::int64_t changed = BRV_TRY(db(conn_->execute(
      kUpdateAttachment,
      sqlite::Params{panel_value(a.details.panel), binding::optional(a.details.caption), version,
                     a.meta.updated_at.to_string(), a.meta.updated_by.to_string(),
                     binding::optional(a.meta.archived_at), a.id.to_string(),
                     a.organization_id.to_string()})));
  // No changed row means that the id is unknown in this organization or that the stored version is
  // not the expected one. The statement itself succeeds in both cases, so this count is the only
  // sign of it.
  if (changed == 1) return {};
  // Passes the new version, from which conflict derives the expected one by subtracting one. It
  // reads through the same connection and so sees the state that the update met.
  return brenvolta_core::fail(conflict(*conn_, VersionedTable::Attachment, a.id.to_string(),
                                       a.organization_id, a.meta.version));
}

}  // namespace brenvolta_store
