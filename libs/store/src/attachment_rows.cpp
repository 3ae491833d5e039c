/*
 * Turns rows of the attachment table into Attachment values. get_attachment prepares the select
 * and passes read_attachment on as the row reader, which fills the value column by column and
 * leaves the panel key to decode_panel. Errors travel as DbResult up to get_attachment, where db()
 * turns them into the core's Result.
 */
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_store/attachment_rows.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string>

namespace brenvolta_store::rows {

using brenvolta_core::Attachment;
using brenvolta_core::AttachmentId;
using brenvolta_core::AttachmentKind;
using brenvolta_core::JobId;
using brenvolta_core::MediaType;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_core::pdr::Panel;

namespace {

// A stored panel key read by the panel's JSON reader, as a JSON string.
DbResult<std::optional<Panel>> decode_panel(const std::optional<std::string>& key) {
  // A NULL column is a photo without a panel, not an error.
  if (!key) return std::optional<Panel>();
  // The key is wrapped as a JSON string so that the core's own reader decides which keys are
  // valid; the store keeps no second list of them.
  auto panel = brenvolta_core::json::read_value<Panel>(nlohmann::json(*key));
  if (!panel) {
    const brenvolta_core::Error& error = panel.error();
    const auto* reading = error.get_if<brenvolta_core::Error::Serialization>();
    return db_fail(DbError::conversion("Text", 0, reading ? reading->message : error.message()));
  }
  return std::optional<Panel>(*panel);
}

}  // namespace

std::string_view panel_key(Panel panel) {
  return panel.key();
}

DbResult<Attachment> read_attachment(const sqlite::Row& row) {
  Attachment a;
  // Holds the raw key until decode_panel turns it into a Panel further down.
  std::optional<std::string> panel;
  BRV_COLUMN(panel, row.optional_text("panel"));
  BRV_COLUMN(a.id, parse<AttachmentId>(row, "id"));
  BRV_COLUMN(a.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(a.job_id, parse<JobId>(row, "job_id"));
  BRV_COLUMN(a.kind, parse_with(row, "kind", AttachmentKind::parse));
  BRV_COLUMN(a.original_name, row.text("original_name"));
  BRV_COLUMN(a.file.sha256, row.text("sha256"));
  BRV_COLUMN(a.file.size_bytes, u64_col(row, "size_bytes"));
  BRV_COLUMN(a.file.media_type, parse_with(row, "media_type", MediaType::parse));
  BRV_COLUMN(a.details.panel, decode_panel(panel));
  BRV_COLUMN(a.details.caption, row.optional_text("caption"));
  BRV_COLUMN(a.meta, read_meta(row));
  return a;
}

Result<std::optional<Attachment>> get_attachment(sqlite::Connection& conn,
                                                 const OrganizationId& organization,
                                                 const AttachmentId& id) {
  std::string sql = "SELECT ";
  // The list has to name each column that read_attachment and read_meta look up, as they read by
  // column name. The organization is part of the condition, so another organization's id finds no
  // row, just like an unknown id.
  sql += kAttachmentColumns;
  sql += " FROM attachment WHERE id = ?1 AND organization_id = ?2";
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(optional_row(
      read_first_row(stmt, {id.to_string(), organization.to_string()}, read_attachment)));
}

}  // namespace brenvolta_store::rows
