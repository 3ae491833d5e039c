// Issued document, payment and payment reminder storage of SqliteTx:
// inserts only (the schema refuses every update and delete of them), the snapshot written as its
// canonical text after its hash was checked, and the lookups shared with
// the read side.
#include <sqlite3.h>

#include <brenvolta_core/json_write.hpp>
#include <brenvolta_store/document_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::Error;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::JobId;
using brenvolta_core::Money;
using brenvolta_core::OrganizationId;
using brenvolta_core::Payment;
using brenvolta_core::PaymentId;
using brenvolta_core::PaymentReminder;
using brenvolta_core::Result;
using brenvolta_core::invoice::DocumentSnapshot;
using brenvolta_core::invoice::IssuedDocument;
using sqlite::NamedParams;

namespace {

// Named parameters tie the 21 values to their columns, so neighbours of the same type, such as
// net, tax and gross, cannot be swapped by a shifted position.
constexpr std::string_view kInsertDocument =
    "INSERT INTO issued_document (id, organization_id, kind, document_number,\n"
    "  issue_date, service_date, due_date, customer_id, job_id, draft_id,\n"
    "  corrects_document_id, currency, net_total, tax_total, gross_total, snapshot,\n"
    "  snapshot_sha256, config_version, issued_at, issued_by, device_id)\n"
    "  VALUES (:id, :org, :kind, :number, :issue_date, :service_date, :due_date,\n"
    "  :customer_id, :job_id, :draft_id, :corrects, :currency, :net, :tax, :gross,\n"
    "  :snapshot, :sha, :config_version, :issued_at, :issued_by, :device_id)";

// A reversal is a payment row of its own that points to the reversed one through
// reverses_payment_id; the earlier row is not changed.
constexpr std::string_view kInsertPayment =
    "INSERT INTO payment (id, organization_id, document_id, amount, method, received_on, "
    "reference, note, reverses_payment_id, recorded_at, recorded_by, device_id) VALUES (:id, "
    ":org, :document_id, :amount, :method, :received_on, :reference, :note, :reverses, "
    ":recorded_at, :recorded_by, :device_id)";

// The level is stored twice, in its own column and inside data. insert_payment_reminder takes both
// from the same object, so they agree.
constexpr std::string_view kInsertReminder =
    "INSERT INTO payment_reminder (id, organization_id, invoice_id, job_id, case_document_id, "
    "level, data, version, created_at, updated_at, created_by, updated_by, archived_at) VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// An invoice counts as active as long as no document names it in corrects_document_id. If a job
// has invoices A and B and a later document corrects A, only B is returned. The order is by issue
// date, then by number within a day.
constexpr std::string_view kActiveInvoices =
    "SELECT d.id FROM issued_document d\n"
    "  WHERE d.organization_id = ?1 AND d.job_id = ?2 AND d.kind = 'invoice'\n"
    "  AND NOT EXISTS (SELECT 1 FROM issued_document c\n"
    "  WHERE c.corrects_document_id = d.id)\n"
    "  ORDER BY d.issue_date, d.document_number";

// The unique pair of organization and document number. A number drawn from a
// series whose counter is shared with, or was renamed after, documents
// already issued collides with one of them; the next attempt would draw the
// same number again, so this is the user's to solve by changing the series.
bool is_number_taken(const DbError& error) {
  // Needs SQLite's extended result code, since the basic constraint code does not say which kind
  // of constraint failed. The message of a unique violation lists the columns as table.column, and
  // the search for the number column separates this case from a repeated value in another unique
  // column.
  return error.code == SQLITE_CONSTRAINT_UNIQUE &&
         error.message.find("issued_document.document_number") != std::string::npos;
}

}  // namespace

Result<std::optional<IssuedDocument>> SqliteTx::get_issued_document(
    const OrganizationId& organization_id, const IssuedDocumentId& id) {
  return rows::get_document(*conn_, organization_id, id);
}

// Writes the document in three stages: canonical text of the snapshot, check of its hash, insert.
// An error in the first two, or in the conversion of the config version, returns before the
// database is touched.
Result<void> SqliteTx::insert_issued_document(const IssuedDocument& d) {
  const auto& s = d.snapshot;
  // The text is produced once, and the same string is hashed and stored, so the stored hash
  // belongs to exactly the stored characters.
  std::string snapshot = BRV_TRY(s.canonical_json());
  // A difference means that the snapshot and the hash in d do not belong together, for example
  // because a field was changed after hashing. The schema allows no later update, so the mismatch
  // has to stop the insert.
  if (DocumentSnapshot::sha256_of(snapshot) != d.snapshot_sha256) {
    return brenvolta_core::fail(Error::storage("snapshot hash mismatch"));
  }
  const std::int64_t config_version = BRV_TRY(binding::version(s.config_version));
  // Dates, currency, totals and config version are taken from the snapshot, so these columns
  // repeat what the stored text says; ids, kind and number come from the document itself. The
  // snapshot text is moved into the list, which is why the hash check has to come first.
  const NamedParams params{
      {":id", d.id.to_string()},
      {":org", d.organization_id.to_string()},
      {":kind", std::string(d.kind.as_str())},
      {":number", d.document_number},
      {":issue_date", s.issue_date.to_string()},
      {":service_date", s.service_date.to_string()},
      {":due_date", binding::optional(s.due_date)},
      {":customer_id", d.customer_id.to_string()},
      {":job_id", binding::optional(d.job_id)},
      {":draft_id", binding::optional(d.draft_id)},
      {":corrects", binding::optional(d.corrects_document_id)},
      {":currency", s.currency},
      {":net", s.totals.net.cents()},
      {":tax", s.totals.tax.cents()},
      {":gross", s.totals.gross.cents()},
      {":snapshot", std::move(snapshot)},
      {":sha", d.snapshot_sha256},
      {":config_version", config_version},
      {":issued_at", d.issued_at.to_string()},
      {":issued_by", d.issued_by.to_string()},
      {":device_id", d.device_id.to_string()},
  };
  // The result is kept as a raw database error, because is_number_taken needs its code and
  // message, which is why the call does not use the shorter form found in insert_payment.
  auto inserted = conn_->execute(kInsertDocument, params);
  if (!inserted) {
    if (is_number_taken(inserted.error())) {
      // Reported as a broken rule and not as a storage error, so the caller can tell a used number
      // from a failing database.
      return brenvolta_core::fail(Error::rule("document_number_taken"));
    }
    return brenvolta_core::fail(storage_error(inserted.error()));
  }
  return {};
}

Result<std::optional<IssuedDocumentId>> SqliteTx::cancellation_of(
    const OrganizationId& organization_id, const IssuedDocumentId& id) {
  return rows::cancellation_of(*conn_, organization_id, id);
}

Result<std::vector<IssuedDocumentId>> SqliteTx::active_invoices_for_job(
    const OrganizationId& organization_id, const JobId& job_id) {
  auto stmt = BRV_TRY(db(conn_->prepare(kActiveInvoices)));
  // A job without active invoices gives an empty list, not an error. The reader fetches the column
  // by the name id, which the statement must keep.
  return db(read_all_rows(
      stmt, {organization_id.to_string(), job_id.to_string()},
      [](const sqlite::Row& row) { return rows::parse<IssuedDocumentId>(row, "id"); }));
}

Result<std::optional<Payment>> SqliteTx::get_payment(const OrganizationId& organization_id,
                                                     const PaymentId& id) {
  return rows::get_payment(*conn_, organization_id, id);
}

Result<std::optional<PaymentId>> SqliteTx::reversal_of(const OrganizationId& organization_id,
                                                       const PaymentId& id) {
  return rows::reversal_of(*conn_, organization_id, id);
}

// Stores the payment as a row of its own, with the amount as whole cents. Reference, note and the
// reversed payment are optional. Nothing here compares the amount with the document, so such
// checks belong before this call.
Result<void> SqliteTx::insert_payment(const Payment& p) {
  const NamedParams params{
      {":id", p.id.to_string()},
      {":org", p.organization_id.to_string()},
      {":document_id", p.document_id.to_string()},
      {":amount", p.amount.cents()},
      {":method", std::string(p.method.as_str())},
      {":received_on", p.received_on.to_string()},
      {":reference", binding::optional(p.reference)},
      {":note", binding::optional(p.note)},
      {":reverses", binding::optional(p.reverses_payment_id)},
      {":recorded_at", p.recorded_at.to_string()},
      {":recorded_by", p.recorded_by.to_string()},
      {":device_id", p.device_id.to_string()},
  };
  BRV_TRY(db(conn_->execute(kInsertPayment, params)));
  return {};
}

Result<Money> SqliteTx::payments_total(const OrganizationId& organization_id,
                                       const IssuedDocumentId& document_id) {
  // Runs on the transaction's connection, so a payment inserted earlier in the same transaction is
  // already visible to this read.
  return rows::payments_total(*conn_, organization_id, document_id);
}

Result<std::vector<PaymentReminder>> SqliteTx::reminders_for_invoice(
    const OrganizationId& organization_id, const IssuedDocumentId& invoice_id) {
  return rows::reminders_for_invoice(*conn_, organization_id, invoice_id);
}

// Writes the reminder with its details as JSON text. Both this text and the version are prepared
// first, so a failure in either leaves no row.
Result<void> SqliteTx::insert_payment_reminder(const PaymentReminder& r) {
  auto data = BRV_TRY(brenvolta_core::json::to_text(r.data));
  const std::int64_t version = BRV_TRY(binding::version(r.meta.version));
  // The values follow ?1 to ?13. The job is optional, while the invoice and the case document have
  // to be set. The level is read from r.data itself, which stays intact when the serialized text
  // is moved.
  BRV_TRY(db(conn_->execute(
      kInsertReminder,
      sqlite::Params{r.id.to_string(), r.organization_id.to_string(), r.invoice_id.to_string(),
                     binding::optional(r.job_id), r.case_document_id.to_string(),
                     std::string(r.data.level.as_str()), std::move(data), version,
                     r.meta.created_at.to_string(), r.meta.updated_at.to_string(),
                     r.meta.created_by.to_string(), r.meta.updated_by.to_string(),
                     binding::optional(r.meta.archived_at)})));
  return {};
}

}  // namespace brenvolta_store
