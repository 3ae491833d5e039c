/*
 * Reads email_message rows into EmailMessage values and lists those of one job within an
 * organization. The query selects kEmailMessageColumns, and read_email_message picks the columns
 * by name, taking the message data from JSON and the ids and sent_at from columns of their own.
 */
#include <brenvolta_store/email_rows.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string>

namespace brenvolta_store::rows {

using brenvolta_core::EmailMessageId;
using brenvolta_core::JobId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_core::Timestamp;
using brenvolta_core::email::EmailMessage;
using brenvolta_core::email::EmailMessageData;

DbResult<EmailMessage> read_email_message(const sqlite::Row& row) {
  EmailMessage m;
  BRV_COLUMN(m.id, parse<EmailMessageId>(row, "id"));
  BRV_COLUMN(m.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(m.job_id, parse_opt<JobId>(row, "job_id"));
  BRV_COLUMN(m.data, json_col<EmailMessageData>(row, "data"));
  BRV_COLUMN(m.sent_at, parse<Timestamp>(row, "sent_at"));
  BRV_COLUMN(m.meta, read_meta(row));
  return m;
}

Result<std::vector<EmailMessage>> list_email_messages(sqlite::Connection& conn,
                                                      const OrganizationId& organization,
                                                      const JobId& job_id) {
  std::string sql = "SELECT ";
  sql += kEmailMessageColumns;
  // A message without a job has NULL in job_id, which equals no bound value, so it is not listed.
  // The id settles ties in sent_at and keeps the order steady.
  sql +=
      " FROM email_message WHERE organization_id = ?1 AND job_id = ?2\n"
      "  ORDER BY sent_at DESC, id";
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(
      read_all_rows(stmt, {organization.to_string(), job_id.to_string()}, read_email_message));
}

}  // namespace brenvolta_store::rows
