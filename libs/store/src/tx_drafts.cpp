// Invoice draft storage of SqliteTx: one INSERT of every column, one UPDATE
// guarded by the previous version, one DELETE of an open draft at the version
// passed, and the getter shared with the read side.
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_store/draft_rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::InvoiceDraftId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_core::invoice::InvoiceDraft;
using sqlite::NamedParams;
using sqlite::Value;

namespace {

// The values are bound by name, so the order in draft_params need not follow this column list.
// Each placeholder needs an entry of the same name: the thirteen shared ones and the three added
// for an insert make up the sixteen columns.
constexpr std::string_view kInsertDraft =
    "INSERT INTO invoice_draft (id, organization_id, status, issued_document_id, customer_id, "
    "job_id, service_date, lines, customer_notes, payment_terms_days, version, created_at, "
    "updated_at, created_by, updated_by, archived_at) VALUES (:id, :org, :status, "
    ":issued_document_id, :customer_id, :job_id, :service_date, :lines, :customer_notes, "
    ":payment_terms_days, :version, :created_at, :updated_at, :created_by, :updated_by, "
    ":archived_at)";
// id, organization, creation stamps and archive time are never changed.
constexpr std::string_view kUpdateDraft =
    "UPDATE invoice_draft SET status = :status, issued_document_id = :issued_document_id, "
    "customer_id = :customer_id, job_id = :job_id, service_date = :service_date, "
    "lines = :lines, customer_notes = :customer_notes, "
    "payment_terms_days = :payment_terms_days, version = :version, updated_at = :updated_at, "
    "updated_by = :updated_by\n"
    "WHERE id = :id AND organization_id = :org AND version = :version - 1";
// The caller passes the stored version itself, so ?3 is compared without the minus one of the
// update. A draft whose status is no longer open matches no row, just like a stale version or
// another organization's id.
constexpr std::string_view kDeleteDraft =
    "DELETE FROM invoice_draft\n"
    "WHERE id = ?1 AND organization_id = ?2 AND version = ?3 AND status = 'open'";

// The parameters of both the insert and the update; `with_creation` adds the
// columns only the insert writes. The lines are written first, so a failing
// JSON writer stops the call before anything else.
Result<NamedParams> draft_params(const InvoiceDraft& d, bool with_creation) {
  // The array keeps the lines in the sequence of the draft, and a draft without lines is stored as
  // an empty JSON array rather than as null.
  auto array = nlohmann::ordered_json::array();
  for (const auto& line : d.data.lines) array.push_back(brenvolta_core::json::to_ordered(line));
  auto lines = BRV_TRY(brenvolta_core::json::dump(array));
  const std::int64_t version = BRV_TRY(binding::version(d.meta.version));
  // An absent optional is bound as SQL null, so an update with it clears the stored column.
  // Payment terms of 0 days count as present and are stored as 0, not null.
  NamedParams params{
      {":id", d.id.to_string()},
      {":org", d.organization_id.to_string()},
      {":status", std::string(d.status.as_str())},
      {":issued_document_id", binding::optional(d.issued_document_id)},
      {":customer_id", d.data.customer_id.to_string()},
      {":job_id", binding::optional(d.data.job_id)},
      {":service_date", binding::optional(d.data.service_date)},
      {":lines", std::move(lines)},
      {":customer_notes", binding::optional(d.data.customer_notes)},
      {":payment_terms_days", d.data.payment_terms_days
                                  ? Value(static_cast<std::int64_t>(*d.data.payment_terms_days))
                                  : Value(sqlite::Null{})},
      {":version", version},
      {":updated_at", d.meta.updated_at.to_string()},
      {":updated_by", d.meta.updated_by.to_string()},
  };
  if (with_creation) {
    params.push_back({":created_at", d.meta.created_at.to_string()});
    params.push_back({":created_by", d.meta.created_by.to_string()});
    params.push_back({":archived_at", binding::optional(d.meta.archived_at)});
  }
  return params;
}

}  // namespace

Result<std::optional<InvoiceDraft>> SqliteTx::get_invoice_draft(
    const OrganizationId& organization_id, const InvoiceDraftId& id) {
  return rows::get_draft(*conn_, organization_id, id);
}

Result<void> SqliteTx::insert_invoice_draft(const InvoiceDraft& draft) {
  auto params = BRV_TRY(draft_params(draft, true));
  BRV_TRY(db(conn_->execute(kInsertDraft, params)));
  return {};
}

// The draft carries the version it should have afterwards: with meta.version 4 the statement looks
// for a stored 3 and writes 4. The caller must therefore raise the version before the call.
Result<void> SqliteTx::update_invoice_draft(const InvoiceDraft& draft) {
  auto params = BRV_TRY(draft_params(draft, false));
  const std::int64_t changed = BRV_TRY(db(conn_->execute(kUpdateDraft, params)));
  // When no row changed, id, organization and version did not all match; nothing has been written
  // and the caller gets a conflict instead.
  if (changed == 1) return {};
  return brenvolta_core::fail(conflict(*conn_, VersionedTable::InvoiceDraft, draft.id.to_string(),
                                       draft.organization_id, draft.meta.version));
}

Result<void> SqliteTx::delete_invoice_draft(const InvoiceDraft& draft) {
  const std::int64_t version = BRV_TRY(binding::version(draft.meta.version));
  const std::int64_t changed = BRV_TRY(
      db(conn_->execute(kDeleteDraft, sqlite::Params{draft.id.to_string(),
                                                     draft.organization_id.to_string(), version})));
  if (changed == 1) return {};
  // conflict takes the version after the write, as the update passes it. A delete at stored
  // version 3 has no such version, so it hands over 4, the number an update from 3 would have
  // carried.
  return brenvolta_core::fail(conflict(*conn_, VersionedTable::InvoiceDraft, draft.id.to_string(),
                                       draft.organization_id, draft.meta.version + 1));
}

}  // namespace brenvolta_store
