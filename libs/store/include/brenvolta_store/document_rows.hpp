#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <optional>
#include <string_view>
#include <vector>

// The row readers and the statements of issued documents and payments,
// shared by the write transaction and the read queries, so the invoicing
// rules see inside a write exactly what the screens show. Every failure is
// Error::Storage; records of other organizations are never found.
namespace brenvolta_store::rows {

// The document columns. The table repeats dates, currency, totals and the
// configuration version for queries and checks; the reader takes them from
// the snapshot instead.
inline constexpr std::string_view kDocumentColumns =
    "id, organization_id, kind, document_number, customer_id, job_id, draft_id, "
    "corrects_document_id, snapshot, snapshot_sha256, issued_at, issued_by, device_id";

// The payment columns, also the column order of the payment's INSERT.
inline constexpr std::string_view kPaymentColumns =
    "id, organization_id, document_id, amount, method, received_on, reference, note, "
    "reverses_payment_id, recorded_at, recorded_by, device_id";

// The reminder columns, also the column order of the reminder's INSERT;
// `level` repeats the data's level for the schema and is not read.
inline constexpr std::string_view kReminderColumns =
    "id, organization_id, invoice_id, job_id, case_document_id, level, data, version, "
    "created_at, updated_at, created_by, updated_by, archived_at";

// One document from a row of the document columns; the snapshot is read
// from its stored text (not compared with the stored hash here).
DbResult<brenvolta_core::invoice::IssuedDocument> read_document(const sqlite::Row& row);
// One payment from a row of the payment columns.
DbResult<brenvolta_core::Payment> read_payment(const sqlite::Row& row);
// One reminder from a row of the reminder columns, its data read from the
// stored JSON text.
DbResult<brenvolta_core::PaymentReminder> read_payment_reminder(const sqlite::Row& row);

brenvolta_core::Result<std::optional<brenvolta_core::invoice::IssuedDocument>> get_document(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& id);

brenvolta_core::Result<std::optional<brenvolta_core::Payment>> get_payment(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::PaymentId& id);

// The sum of the document's payments, reversals included; 0 without any.
brenvolta_core::Result<brenvolta_core::Money> payments_total(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& document);

// The cancellation correcting the document, or none; a stored id that does
// not parse fails with "invalid id {}".
brenvolta_core::Result<std::optional<brenvolta_core::IssuedDocumentId>> cancellation_of(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& document);

// The reversal of the payment, or none; a stored id that does not parse
// fails with "invalid id {}".
brenvolta_core::Result<std::optional<brenvolta_core::PaymentId>> reversal_of(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::PaymentId& payment);

// The documents issued from `from` to `to`, both included, by issue date,
// then document number.
brenvolta_core::Result<std::vector<brenvolta_core::invoice::IssuedDocument>>
documents_issued_between(sqlite::Connection& conn,
                         const brenvolta_core::OrganizationId& organization,
                         const brenvolta_core::CalendarDate& from,
                         const brenvolta_core::CalendarDate& to);

// The invoice's reminders, oldest first, ties in insertion order.
brenvolta_core::Result<std::vector<brenvolta_core::PaymentReminder>> reminders_for_invoice(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& invoice);

}  // namespace brenvolta_store::rows
