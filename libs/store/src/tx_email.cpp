// E-mail storage of SqliteTx: the insert-only log of sent messages.
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_store/email_rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::Result;
using brenvolta_core::email::EmailMessage;

Result<void> SqliteTx::insert_email_message(const EmailMessage& m) {
  // The values are bound by position, so the eleven in Params must stand in the order of
  // rows::kEmailMessageColumns; a column added there needs a further placeholder and value here.
  std::string sql = "INSERT INTO email_message (";
  sql += rows::kEmailMessageColumns;
  sql += ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
  // The message data is stored as one JSON text. It is written before the statement runs, so a
  // failure there leaves no row.
  auto data = BRV_TRY(brenvolta_core::json::to_text(m.data));
  const std::int64_t version = BRV_TRY(binding::version(m.meta.version));
  BRV_TRY(db(conn_->execute(
      sql,
      sqlite::Params{m.id.to_string(), m.organization_id.to_string(), binding::optional(m.job_id),
                     std::move(data), m.sent_at.to_string(), version, m.meta.created_at.to_string(),
                     m.meta.updated_at.to_string(), m.meta.created_by.to_string(),
                     m.meta.updated_by.to_string(), binding::optional(m.meta.archived_at)})));
  return {};
}

}  // namespace brenvolta_store
