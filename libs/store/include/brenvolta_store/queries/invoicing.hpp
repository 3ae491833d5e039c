#pragma once

// The reads behind the invoice views: one issued document, its cancellation,
// the documents of a period, a document's balance, payments and integrity,
// the open drafts, the reminders of an invoice and their highest level. Each runs
// single statements on the store's connection outside any explicit
// transaction, with the row readers the write transaction uses.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/balance.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/store.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_store::queries {

using brenvolta_core::Result;

Result<std::optional<brenvolta_core::invoice::IssuedDocument>> issued_document(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& id);

// The cancellation invoice correcting the document, or none.
Result<std::optional<brenvolta_core::IssuedDocumentId>> cancellation_of(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& id);

// The documents issued from `from` to `to`, both included (none when `from`
// is after `to`), by issue date, then document number.
Result<std::vector<brenvolta_core::invoice::IssuedDocument>> list_issued_documents(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CalendarDate& from, const brenvolta_core::CalendarDate& to);

// The balance of the document from its snapshot's gross, its payments total
// and whether a cancellation exists; Error::NotFound "issued_document" when
// there is no such document. The document's kind is not looked at.
Result<brenvolta_core::invoice::Balance> document_balance(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& id);

// Whether the stored snapshot text, hashed byte for byte as stored, gives the
// stored snapshot_sha256 (exact comparison) and the stored gross_total
// equals the gross inside the snapshot. A snapshot text that does not read
// is Error::Serialization; no such document is Error::Storage "Query
// returned no rows" (callers check existing documents only).
Result<bool> verify_document_integrity(Store& store,
                                       const brenvolta_core::OrganizationId& organization,
                                       const brenvolta_core::IssuedDocumentId& id);

// The document's payments and reversals, by date received, then by the time
// recorded.
Result<std::vector<brenvolta_core::Payment>> payments_for_document(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& id);

// The organization's open invoice drafts, the most recently updated first.
Result<std::vector<brenvolta_core::invoice::InvoiceDraft>> list_open_invoice_drafts(
    Store& store, const brenvolta_core::OrganizationId& organization);

// The highest level among the payment reminders issued for the invoice
// ("reminder" < "first" < "second"), or none.
Result<std::optional<std::string>> highest_reminder_level(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& invoice);

// The payment reminders issued for the invoice, oldest first.
Result<std::vector<brenvolta_core::PaymentReminder>> reminders_for_invoice(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::IssuedDocumentId& invoice);

}  // namespace brenvolta_store::queries
