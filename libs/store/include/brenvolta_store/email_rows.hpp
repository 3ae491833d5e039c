#pragma once

#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <string_view>
#include <vector>

// The row reader of sent e-mails and the job's list of them, shared by the
// write transaction's insert (same column order) and the read queries.
namespace brenvolta_store::rows {

// The sent e-mail columns, also the column order of its INSERT.
inline constexpr std::string_view kEmailMessageColumns =
    "id, organization_id, job_id, data, sent_at, version, created_at, updated_at, created_by, "
    "updated_by, archived_at";

// Reads id, organization_id, job_id (NULL: no job), data (one JSON document
// read as EmailMessageData), sent_at and the metadata, in this order.
DbResult<brenvolta_core::email::EmailMessage> read_email_message(const sqlite::Row& row);

// Every e-mail sent for the job in the organization, the most recently sent
// first (equal times by id); failures, a bad row included, are
// Error::Storage.
brenvolta_core::Result<std::vector<brenvolta_core::email::EmailMessage>> list_email_messages(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id);

}  // namespace brenvolta_store::rows
