#pragma once

// The invoicing services: invoice drafts (create, update, discard and the
// steps issuing shares with them), the two settings documents of invoicing,
// "invoicing" (the configuration) and "line_templates", issuing, cancelling
// and copying documents, payments and their reversals, and the job's
// billing status that follows them. Every
// write is one idempotent operation inside the caller's write transaction
// (see services::idempotent); its request is hashed from the arguments as
// passed in, before any normalization. On any error the caller rolls back.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/invoice/templates.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/services/change.hpp>
#include <brenvolta_core/time.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brenvolta_core::services::invoicing {

// The repositories the invoicing services use, borrowed from one open
// transaction that implements all of them.
class InvoicingRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::CustomerRepository> &&
      std::derived_from<Tx, ports::SequenceAllocator> &&
      std::derived_from<Tx, ports::VehicleRepository> &&
      std::derived_from<Tx, ports::JobRepository> &&
      std::derived_from<Tx, ports::InvoiceDraftRepository> &&
      std::derived_from<Tx, ports::IssuedDocumentRepository> &&
      std::derived_from<Tx, ports::PaymentRepository>
      InvoicingRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx),
        operations_(tx),
        settings_(tx),
        sequences_(tx),
        customers_(tx),
        vehicles_(tx),
        jobs_(tx),
        drafts_(tx),
        documents_(tx),
        payments_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::IdempotencyLog& operations() const { return operations_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::SequenceAllocator& sequences() const { return sequences_; }
  ports::CustomerRepository& customers() const { return customers_; }
  ports::VehicleRepository& vehicles() const { return vehicles_; }
  ports::JobRepository& jobs() const { return jobs_; }
  ports::InvoiceDraftRepository& drafts() const { return drafts_; }
  ports::IssuedDocumentRepository& documents() const { return documents_; }
  ports::PaymentRepository& payments() const { return payments_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::SequenceAllocator& sequences_;
  ports::CustomerRepository& customers_;
  ports::VehicleRepository& vehicles_;
  ports::JobRepository& jobs_;
  ports::InvoiceDraftRepository& drafts_;
  ports::IssuedDocumentRepository& documents_;
  ports::PaymentRepository& payments_;
};

// ---- Drafts -------------------------------------------------------------------

// The draft that may still change: Error::NotFound "invoice_draft" when
// missing, Error::Rule "draft_already_issued" when issued (checked before
// the version), Error::Conflict when its version is not `expected_version`.
Result<invoice::InvoiceDraft> load_open_draft(const InvoicingRepositories& repos,
                                              const OperationContext& ctx, const InvoiceDraftId& id,
                                              std::uint64_t expected_version);

// The customer must exist and be active ("customer_archived"); a named job
// must exist and not be cancelled ("job_cancelled"). Whether the job belongs
// to the customer, and whether it is archived, is not checked.
Result<void> check_draft_references(const InvoicingRepositories& repos, const OperationContext& ctx,
                                    const invoice::InvoiceDraftData& data);

// The upsert change of a draft: entity invoice_draft, the draft as payload,
// its version, details null.
Result<Change> draft_change(const invoice::InvoiceDraft& draft, std::string action);

// "invoice_draft.create", request {"data"}: references, then validation.
Result<invoice::InvoiceDraft> create_invoice_draft(const InvoicingRepositories& repos,
                                                   const OperationContext& ctx,
                                                   const OperationId& operation_id,
                                                   const invoice::InvoiceDraftData& data);

// "invoice_draft.update", request {"data", "expected_version", "id"}. The
// references are checked again only when the customer or the job changes.
// The normalized data replaces the whole data, also when nothing changed.
Result<invoice::InvoiceDraft> update_invoice_draft(const InvoicingRepositories& repos,
                                                   const OperationContext& ctx,
                                                   const OperationId& operation_id,
                                                   const InvoiceDraftId& id,
                                                   std::uint64_t expected_version,
                                                   const invoice::InvoiceDraftData& data);

// "invoice_draft.discard", request {"expected_version", "id"}: deletes the
// open draft's row and records a delete change at the version + 1.
Result<void> discard_invoice_draft(const InvoicingRepositories& repos, const OperationContext& ctx,
                                   const OperationId& operation_id, const InvoiceDraftId& id,
                                   std::uint64_t expected_version);

// ---- Settings -----------------------------------------------------------------

// The stored configuration and its version; Error::Rule
// "invoicing_not_configured" while none is stored; a stored document that
// does not read is Error::Serialization.
Result<std::pair<invoice::InvoicingConfig, std::uint64_t>> invoicing_config(
    ports::SettingsRepository& settings, const OperationContext& ctx);

// The stored templates and their version; an empty list and no version while
// none are stored.
Result<std::pair<invoice::LineTemplates, std::optional<std::uint64_t>>> line_templates(
    ports::SettingsRepository& settings, const OperationContext& ctx);

// "invoicing_config.update", request {"config", "expected_version"}:
// normalizes, stores under "invoicing" at the expected version and returns
// the new version.
Result<std::uint64_t> update_invoicing_config(const InvoicingRepositories& repos,
                                              const OperationContext& ctx,
                                              const OperationId& operation_id,
                                              std::optional<std::uint64_t> expected_version,
                                              const invoice::InvoicingConfig& config);

// "line_templates.update", request {"expected_version", "templates"}.
Result<std::uint64_t> update_line_templates(const InvoicingRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            std::optional<std::uint64_t> expected_version,
                                            const invoice::LineTemplates& templates);

// ---- Issued documents ---------------------------------------------------------

// The issued document of the context's organization; Error::NotFound
// "issued_document" when missing (also when it belongs to another one).
Result<invoice::IssuedDocument> load_document(const InvoicingRepositories& repos,
                                              const OperationContext& ctx,
                                              const IssuedDocumentId& id);

// The issue date must lie from yesterday to tomorrow of the UTC date of the
// context's time, else Error::Rule "issue_date_not_today".
Result<void> check_issue_date(const OperationContext& ctx, const CalendarDate& issue_date);

// The addressee copied from the customer: Error::Validation with
// recipient.street, recipient.postal_code and recipient.city
// "required_for_invoice" for each one missing; the company name only of a
// business customer.
Result<invoice::Recipient> recipient_of(const Customer& customer);

// A new document of the context around a finished snapshot: a fresh id, the
// snapshot's kind and number, the SHA-256 of its canonical text (whose
// failure is returned first), no draft and no corrected document.
Result<invoice::IssuedDocument> new_document(const OperationContext& ctx,
                                             invoice::DocumentSnapshot snapshot,
                                             const CustomerId& customer_id,
                                             const std::optional<JobId>& job_id);

// The change of a newly issued document: entity issued_document, version 1,
// action "issued", details {"corrects", "document_number", "gross", "kind"}.
Change document_change(const invoice::IssuedDocument& document);

// Brings the job's status in line with its invoices and payments, for a job
// in "abgeschlossen", "abgerechnet" or "bezahlt" (any other status is left
// alone): "abgeschlossen" without an active (uncancelled) invoice,
// "abgerechnet" when one has money outstanding, "bezahlt" otherwise. A
// change is written at version + 1 and recorded under `operation_id` with
// action "status_changed" and details {"from", "reason": "billing", "to"}.
Result<void> sync_job_billing_status(const InvoicingRepositories& repos,
                                     const OperationContext& ctx, const OperationId& operation_id,
                                     const JobId& job_id);

// "invoice.issue", request {"draft_id", "expected_version", "issue_date"}:
// turns the open draft into a numbered invoice. The number is drawn inside
// the transaction, so a failure gives it back; a number the organization
// already holds (a series sharing or renamed onto an older counter) is
// Error::Rule "document_number_taken". Marks the draft issued and brings the
// job's billing status in line.
Result<invoice::IssuedDocument> issue_invoice(const InvoicingRepositories& repos,
                                              const OperationContext& ctx,
                                              const OperationId& operation_id,
                                              const InvoiceDraftId& draft_id,
                                              std::uint64_t expected_version,
                                              const CalendarDate& issue_date);

// "invoice.cancel", request {"document_id", "issue_date", "reason"} (the
// reason as passed): issues the cancellation of an uncancelled invoice whose
// payments sum to zero, numbered from the cancellation series.
Result<invoice::IssuedDocument> cancel_invoice(const InvoicingRepositories& repos,
                                               const OperationContext& ctx,
                                               const OperationId& operation_id,
                                               const IssuedDocumentId& document_id,
                                               const CalendarDate& issue_date, std::string reason);

// "invoice.copy_to_draft", request {"document_id"}: a new open draft with the
// invoice's customer, job, service date, lines and customer notes.
Result<invoice::InvoiceDraft> copy_document_to_draft(const InvoicingRepositories& repos,
                                                     const OperationContext& ctx,
                                                     const OperationId& operation_id,
                                                     const IssuedDocumentId& document_id);

// ---- Payments -----------------------------------------------------------------

// The change of a newly written payment: entity payment, version 1, the
// given action, details {"amount", "document_id"}.
Change payment_change(const Payment& payment, std::string action);

// "payment.record", request {"input"}: a payment on an uncancelled invoice.
// Error::Rule "amount_out_of_range" when the invoice's payments would no
// longer sum to an amount; the same holds for a reversal.
Result<Payment> record_payment(const InvoicingRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const PaymentInput& input);

// "payment.reverse", request {"payment_id", "reason", "reversed_on"} (the
// reason as passed): the negated payment naming the original, which must be
// no reversal and not reversed yet.
Result<Payment> reverse_payment(const InvoicingRepositories& repos, const OperationContext& ctx,
                                const OperationId& operation_id, const PaymentId& payment_id,
                                const CalendarDate& reversed_on, std::string reason);

}  // namespace brenvolta_core::services::invoicing
