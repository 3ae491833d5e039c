/*
 * Reads issued documents, payments and payment reminders from their tables, and answers questions
 * about how they are linked or add up. Three row readers turn a row into a record; the lookups
 * prepare a statement, bind the organization with the other keys, and pass one of these readers
 * on. Where only an id or a sum is wanted, column 0 is read instead. Single lookups give an empty
 * optional when nothing matches, and every query is limited to one organization.
 */
#include <brenvolta_store/document_rows.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string>

namespace brenvolta_store::rows {

using brenvolta_core::ActorId;
using brenvolta_core::CaseDocumentId;
using brenvolta_core::CustomerId;
using brenvolta_core::DeviceId;
using brenvolta_core::Error;
using brenvolta_core::InvoiceDraftId;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::JobId;
using brenvolta_core::Money;
using brenvolta_core::OrganizationId;
using brenvolta_core::Payment;
using brenvolta_core::PaymentId;
using brenvolta_core::PaymentMethod;
using brenvolta_core::PaymentReminder;
using brenvolta_core::PaymentReminderId;
using brenvolta_core::ReminderData;
using brenvolta_core::Result;
using brenvolta_core::Timestamp;
using brenvolta_core::invoice::DocumentKind;
using brenvolta_core::invoice::DocumentSnapshot;
using brenvolta_core::invoice::IssuedDocument;
using brenvolta_core::time::CalendarDate;

namespace {

// Puts nothing between the two parts, so `rest` must begin with a space: "id" and " FROM payment"
// give "SELECT id FROM payment".
std::string select(std::string_view columns, std::string_view rest) {
  std::string text = "SELECT ";
  text.append(columns);
  text.append(rest);
  return text;
}

// The id in column 0 of the first row, or none; a text that is no id fails
// with "invalid id {}".
template <typename Id>
Result<std::optional<Id>> first_id(sqlite::Connection& conn, std::string_view sql,
                                   const sqlite::Params& params) {
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  // optional_row turns the absence of a row into an empty optional; other database errors are
  // still passed on.
  auto text = BRV_TRY(db(optional_row(
      read_first_row(stmt, params, [](const sqlite::Row& row) { return row.text(0); }))));
  if (!text) return std::optional<Id>();
  auto id = Id::parse(*text);
  if (!id) return brenvolta_core::fail(Error::storage("invalid id " + *text));
  return std::optional<Id>(*id);
}

}  // namespace

// Finds columns by name, so kDocumentColumns may list them in another order but must contain each
// one read here. The first that fails to parse fails the row.
DbResult<IssuedDocument> read_document(const sqlite::Row& row) {
  IssuedDocument d;
  BRV_COLUMN(d.id, parse<IssuedDocumentId>(row, "id"));
  BRV_COLUMN(d.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(d.kind, parse_with(row, "kind", DocumentKind::parse));
  BRV_COLUMN(d.document_number, row.text("document_number"));
  BRV_COLUMN(d.customer_id, parse<CustomerId>(row, "customer_id"));
  // The job, the draft and the corrected document may each be NULL, which gives an empty optional;
  // the other ids are required.
  BRV_COLUMN(d.job_id, parse_opt<JobId>(row, "job_id"));
  BRV_COLUMN(d.draft_id, parse_opt<InvoiceDraftId>(row, "draft_id"));
  BRV_COLUMN(d.corrects_document_id, parse_opt<IssuedDocumentId>(row, "corrects_document_id"));
  BRV_COLUMN(d.snapshot, json_record<DocumentSnapshot>(row, "snapshot"));
  // Carried as stored; it is not recomputed from the snapshot here.
  BRV_COLUMN(d.snapshot_sha256, row.text("snapshot_sha256"));
  BRV_COLUMN(d.issued_at, parse<Timestamp>(row, "issued_at"));
  BRV_COLUMN(d.issued_by, parse<ActorId>(row, "issued_by"));
  BRV_COLUMN(d.device_id, parse<DeviceId>(row, "device_id"));
  return d;
}

DbResult<Payment> read_payment(const sqlite::Row& row) {
  Payment p;
  BRV_COLUMN(p.id, parse<PaymentId>(row, "id"));
  BRV_COLUMN(p.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(p.document_id, parse<IssuedDocumentId>(row, "document_id"));
  // Fetched apart from the assignment because the integer has to become Money first; the error is
  // passed on by hand.
  auto amount = row.integer("amount");
  if (!amount) return db_fail(std::move(amount).error());
  // The column holds whole cents: 12550 stands for 125.50.
  p.amount = Money::from_cents(*amount);
  BRV_COLUMN(p.method, parse_with(row, "method", PaymentMethod::parse));
  BRV_COLUMN(p.received_on, parse<CalendarDate>(row, "received_on"));
  BRV_COLUMN(p.reference, row.optional_text("reference"));
  BRV_COLUMN(p.note, row.optional_text("note"));
  // Set on the payment that reverses another one and naming that other; reversal_of follows the
  // same link backwards.
  BRV_COLUMN(p.reverses_payment_id, parse_opt<PaymentId>(row, "reverses_payment_id"));
  BRV_COLUMN(p.recorded_at, parse<Timestamp>(row, "recorded_at"));
  BRV_COLUMN(p.recorded_by, parse<ActorId>(row, "recorded_by"));
  BRV_COLUMN(p.device_id, parse<DeviceId>(row, "device_id"));
  return p;
}

DbResult<PaymentReminder> read_payment_reminder(const sqlite::Row& row) {
  PaymentReminder r;
  BRV_COLUMN(r.id, parse<PaymentReminderId>(row, "id"));
  BRV_COLUMN(r.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(r.invoice_id, parse<IssuedDocumentId>(row, "invoice_id"));
  BRV_COLUMN(r.job_id, parse_opt<JobId>(row, "job_id"));
  // Required, unlike the job: a reminder without its case document fails to read.
  BRV_COLUMN(r.case_document_id, parse<CaseDocumentId>(row, "case_document_id"));
  BRV_COLUMN(r.data, json_record<ReminderData>(row, "data"));
  BRV_COLUMN(r.meta, read_meta(row));
  return r;
}

Result<std::vector<PaymentReminder>> reminders_for_invoice(sqlite::Connection& conn,
                                                           const OrganizationId& organization,
                                                           const IssuedDocumentId& invoice) {
  // Built on the first call and kept for later ones. Oldest first; reminders with the same
  // created_at are ordered by rowid, so that the list does not change between calls.
  static const std::string sql = select(kReminderColumns,
                                        " FROM payment_reminder\n"
                                        "             WHERE organization_id = ?1 AND invoice_id = "
                                        "?2 ORDER BY created_at, rowid");
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(
      read_all_rows(stmt, {organization.to_string(), invoice.to_string()}, read_payment_reminder));
}

Result<std::optional<IssuedDocument>> get_document(sqlite::Connection& conn,
                                                   const OrganizationId& organization,
                                                   const IssuedDocumentId& id) {
  // Asking for the organization beside the id makes a document of another organization look like
  // one that does not exist.
  static const std::string sql =
      select(kDocumentColumns, " FROM issued_document WHERE id = ?1 AND organization_id = ?2");
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(optional_row(
      read_first_row(stmt, {id.to_string(), organization.to_string()}, read_document)));
}

Result<std::optional<Payment>> get_payment(sqlite::Connection& conn,
                                           const OrganizationId& organization,
                                           const PaymentId& id) {
  static const std::string sql =
      select(kPaymentColumns, " FROM payment WHERE id = ?1 AND organization_id = ?2");
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(
      optional_row(read_first_row(stmt, {id.to_string(), organization.to_string()}, read_payment)));
}

Result<Money> payments_total(sqlite::Connection& conn, const OrganizationId& organization,
                             const IssuedDocumentId& document) {
  // SUM over no rows is NULL, which COALESCE turns into 0, so a document without payments totals
  // zero. An aggregate without GROUP BY always gives one row, hence no optional_row below.
  // Reversing payments are not filtered out and count with their stored sign: 10000 and -10000
  // give 0, 10000 and 2500 give 12500. SQLite reports an integer overflow of the sum as an error.
  auto stmt = BRV_TRY(
      db(conn.prepare("SELECT COALESCE(SUM(amount), 0) FROM payment WHERE organization_id = ?1 AND "
                      "document_id = ?2")));
  const std::int64_t total =
      BRV_TRY(db(read_first_row(stmt, {organization.to_string(), document.to_string()},
                                [](const sqlite::Row& row) { return row.integer(0); })));
  return Money::from_cents(total);
}

// Follows corrects_document_id backwards, from the corrected document to the one correcting it.
// The kind of the document found is not checked, and without an ORDER BY it is not defined which
// of several would be given.
Result<std::optional<IssuedDocumentId>> cancellation_of(sqlite::Connection& conn,
                                                        const OrganizationId& organization,
                                                        const IssuedDocumentId& document) {
  return first_id<IssuedDocumentId>(
      conn,
      "SELECT id FROM issued_document WHERE organization_id = ?1 AND corrects_document_id = ?2",
      {organization.to_string(), document.to_string()});
}

Result<std::vector<IssuedDocument>> documents_issued_between(sqlite::Connection& conn,
                                                             const OrganizationId& organization,
                                                             const CalendarDate& from,
                                                             const CalendarDate& to) {
  // BETWEEN includes both ends, so equal dates select a single day and a `from` after `to` selects
  // nothing. issue_date serves only to filter and sort here, as read_document does not read it;
  // document_number orders the documents of one day.
  static const std::string sql = select(kDocumentColumns,
                                        " FROM issued_document\n"
                                        "             WHERE organization_id = ?1 AND issue_date "
                                        "BETWEEN ?2 AND ?3\n"
                                        "             ORDER BY issue_date, document_number");
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(read_all_rows(stmt, {organization.to_string(), from.to_string(), to.to_string()},
                          read_document));
}

// Empty as long as no payment of the organization names this one in reverses_payment_id. Only the
// id is fetched; get_payment reads the full record.
Result<std::optional<PaymentId>> reversal_of(sqlite::Connection& conn,
                                             const OrganizationId& organization,
                                             const PaymentId& payment) {
  return first_id<PaymentId>(
      conn, "SELECT id FROM payment WHERE organization_id = ?1 AND reverses_payment_id = ?2",
      {organization.to_string(), payment.to_string()});
}

}  // namespace brenvolta_store::rows
