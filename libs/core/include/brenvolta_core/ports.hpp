#pragma once

#include <brenvolta_core/accounting/manifest.hpp>
#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/change.hpp>
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

// The repository interfaces: the only way domain services read and write
// stored data. The store's write transaction implements all of them, so one
// object serves every interface within one service call.
//
// Contract shared by every interface:
//  - Every operation runs inside the caller's transaction and never begins,
//    commits or rolls back; what it writes becomes durable only when that
//    transaction commits. An implementing object is used by one thread at a
//    time.
//  - Organization scope: every lookup, list and count (except find_operation)
//    takes the organization first and finds a row only when both its key and
//    its organization match. A record handed to an insert or update carries
//    its own organization, and the statement is restricted to it.
//  - Lookups of one record return an optional: none means no such row in this
//    organization and is never an error. The caller decides what absence
//    means.
//  - Inserts write one new record and return nothing; a duplicate key or any
//    other violated schema constraint fails with Error::Storage.
//  - Versioned writes: the record handed to an update already carries its new
//    version (stored version + 1) and its new update stamps. The write
//    succeeds only if exactly one row with that id, in that organization,
//    holds the version one below. Otherwise it fails with Error::Conflict
//    {entity, id text, expected = record version - 1, current = stored
//    version} when the row exists there, or Error::NotFound {entity, id text}
//    when it does not. The entity names are the table names ("customer",
//    "vehicle", "employee", "job", …).
//  - Every failure of the database itself (busy, locked, I/O, a violated
//    constraint, a stored value that cannot be converted back) is
//    Error::Storage with the database layer's text; a stored JSON document
//    that cannot be read is Error::Serialization.
//  - Versions and counts are unsigned 64-bit numbers.
namespace brenvolta_core::ports {

// The append-only record of changes. For each change the runner appends the
// outbox event first, then the audit entry.
class ChangeLog {
 public:
  virtual ~ChangeLog() = default;

  // Appends one audit entry; audit entries are never changed or removed.
  virtual Result<void> append_audit(const AuditEntry& entry) = 0;
  // Appends one outbox event, which starts in the pending state.
  virtual Result<void> append_outbox(const OutboxEvent& event) = 0;
};

// The operations already applied, by operation id.
class IdempotencyLog {
 public:
  virtual ~IdempotencyLog() = default;

  // Looks the id up alone, in any organization; comparing organization,
  // command and request hash is the runner's task.
  virtual Result<std::optional<AppliedOperation>> find_operation(
      const OperationId& operation_id) = 0;
  // Stores the operation with its result; a second record under the same
  // operation id fails with Error::Storage.
  virtual Result<void> record_operation(const AppliedOperation& operation) = 0;
};

// Gap-free counters per organization and name ("job" for job numbers, the
// counter key of an invoice number series).
class SequenceAllocator {
 public:
  virtual ~SequenceAllocator() = default;

  // The next number of the named counter: 1 on the first call for a new name,
  // then one more on each call. Taken in the caller's transaction, so a
  // rolled-back transaction gives its number back and committed numbers have
  // no gaps.
  virtual Result<std::uint64_t> next_sequence_value(const OrganizationId& organization_id,
                                                    std::string_view counter) = 0;
};

// A settings document as stored, with its version.
struct StoredSetting {
  nlohmann::json value;
  std::uint64_t version = 0;

  friend bool operator==(const StoredSetting&, const StoredSetting&) = default;
};

// Versioned JSON settings documents per organization and key.
class SettingsRepository {
 public:
  virtual ~SettingsRepository() = default;

  // None when the key has never been written.
  virtual Result<std::optional<StoredSetting>> get_setting(const OrganizationId& organization_id,
                                                           std::string_view key) = 0;
  // Writes the document for the context's organization, stamped with the
  // context's actor and time, and returns the version now stored.
  // Without an expected version the document is created with version 1; if
  // the key exists already this fails with Error::Conflict {"setting", key,
  // expected 0, current = stored version}. With an expected version the
  // stored document is replaced and its version raised by one only if it
  // holds exactly that version, else Error::Conflict {"setting", key,
  // expected, current = stored version or 0 when the key does not exist}.
  // Never Error::NotFound.
  virtual Result<std::uint64_t> put_setting(const OperationContext& context, std::string_view key,
                                            const nlohmann::json& value,
                                            std::optional<std::uint64_t> expected_version) = 0;
};

class CustomerRepository {
 public:
  virtual ~CustomerRepository() = default;

  virtual Result<std::optional<Customer>> get_customer(const OrganizationId& organization_id,
                                                       const CustomerId& id) = 0;
  virtual Result<void> insert_customer(const Customer& customer) = 0;
  // Versioned, entity "customer"; archiving and restoring are updates too.
  virtual Result<void> update_customer(const Customer& customer) = 0;
};

class VehicleRepository {
 public:
  virtual ~VehicleRepository() = default;

  virtual Result<std::optional<Vehicle>> get_vehicle(const OrganizationId& organization_id,
                                                     const VehicleId& id) = 0;
  virtual Result<void> insert_vehicle(const Vehicle& vehicle) = 0;
  // Versioned, entity "vehicle"; archiving and restoring are updates too.
  virtual Result<void> update_vehicle(const Vehicle& vehicle) = 0;
};

class EmployeeRepository {
 public:
  virtual ~EmployeeRepository() = default;

  virtual Result<std::optional<Employee>> get_employee(const OrganizationId& organization_id,
                                                       const EmployeeId& id) = 0;
  virtual Result<void> insert_employee(const Employee& employee) = 0;
  // Versioned, entity "employee"; archiving and restoring are updates too.
  virtual Result<void> update_employee(const Employee& employee) = 0;
};

class JobRepository {
 public:
  virtual ~JobRepository() = default;

  virtual Result<std::optional<Job>> get_job(const OrganizationId& organization_id,
                                             const JobId& id) = 0;
  // The job's status alone, for a write that only checks it.
  virtual Result<std::optional<JobStatus>> get_job_status(const OrganizationId& organization_id,
                                                          const JobId& id) = 0;
  virtual Result<void> insert_job(const Job& job) = 0;
  // Versioned, entity "job". The job number is fixed at insertion and not
  // written by an update.
  virtual Result<void> update_job(const Job& job) = 0;
  // The vehicle's or customer's open jobs (status neither "bezahlt" nor
  // "storniert"); archived jobs count too.
  virtual Result<std::uint64_t> count_open_jobs_for_vehicle(const OrganizationId& organization_id,
                                                            const VehicleId& vehicle_id) = 0;
  virtual Result<std::uint64_t> count_open_jobs_for_customer(const OrganizationId& organization_id,
                                                             const CustomerId& customer_id) = 0;
};

// The saved PDR calculation of a job (at most one per job) with its
// append-only revisions.
class JobCalculationRepository {
 public:
  virtual ~JobCalculationRepository() = default;

  // Looked up by the job, not by the calculation's id.
  virtual Result<std::optional<pdr::JobCalculation>> get_job_calculation(
      const OrganizationId& organization_id, const JobId& job_id) = 0;
  // The same calculation as a save that replaces its data needs it: its
  // `data` is left empty; a stored data that does not read fails the same.
  virtual Result<std::optional<pdr::JobCalculation>> get_job_calculation_to_replace(
      const OrganizationId& organization_id, const JobId& job_id) = 0;
  // `data_text` must be json::written_text of this calculation's `data`,
  // stored as it stands: the caller has written it once for the row, its
  // revision and its result.
  virtual Result<void> insert_job_calculation(const pdr::JobCalculation& calculation,
                                              std::string_view data_text) = 0;
  // Versioned, entity "job_calculation".
  virtual Result<void> update_job_calculation(const pdr::JobCalculation& calculation,
                                              std::string_view data_text) = 0;
  // Appends one revision holding the calculation's version and data as they
  // now stand, with the net total; revisions are only ever appended.
  virtual Result<void> append_calculation_revision(const pdr::JobCalculation& calculation,
                                                   Money net_total, std::string_view data_text) = 0;
};

// Invoice drafts. An open draft may be updated and deleted; an issued one is
// frozen by the schema.
class InvoiceDraftRepository {
 public:
  virtual ~InvoiceDraftRepository() = default;

  virtual Result<std::optional<invoice::InvoiceDraft>> get_invoice_draft(
      const OrganizationId& organization_id, const InvoiceDraftId& id) = 0;
  virtual Result<void> insert_invoice_draft(const invoice::InvoiceDraft& draft) = 0;
  // Versioned, entity "invoice_draft".
  virtual Result<void> update_invoice_draft(const invoice::InvoiceDraft& draft) = 0;
  // Removes the draft's row only while it is open and still holds the
  // version the record carries; otherwise Error::Conflict {"invoice_draft",
  // id, expected = the record's version, current = stored version}, or
  // Error::NotFound when no such draft exists in the organization.
  virtual Result<void> delete_invoice_draft(const invoice::InvoiceDraft& draft) = 0;
};

// The photos of a job. Photos are archived, never deleted; the store refuses
// any change of a photo's file, job or identity.
class AttachmentRepository {
 public:
  virtual ~AttachmentRepository() = default;

  virtual Result<std::optional<Attachment>> get_attachment(const OrganizationId& organization_id,
                                                           const AttachmentId& id) = 0;
  virtual Result<void> insert_attachment(const Attachment& attachment) = 0;
  // Versioned, entity "attachment"; writes only the panel, the caption, the
  // version, the update stamps and the archive state.
  virtual Result<void> update_attachment(const Attachment& attachment) = 0;
};

// The documents of a case. Only the archive state of a stored document
// changes; the store refuses any other change and any deletion, and a second
// document of kind "invoice" or "cancellation" for one issued document.
class CaseDocumentRepository {
 public:
  virtual ~CaseDocumentRepository() = default;

  virtual Result<std::optional<CaseDocument>> get_case_document(
      const OrganizationId& organization_id, const CaseDocumentId& id) = 0;
  virtual Result<void> insert_case_document(const CaseDocument& document) = 0;
  // Versioned, entity "case_document"; writes only the version, the update
  // stamps and the archive state.
  virtual Result<void> update_case_document(const CaseDocument& document) = 0;
};

// Issued invoices and cancellations. Never changed after insertion.
class IssuedDocumentRepository {
 public:
  virtual ~IssuedDocumentRepository() = default;

  virtual Result<std::optional<invoice::IssuedDocument>> get_issued_document(
      const OrganizationId& organization_id, const IssuedDocumentId& id) = 0;
  // Writes the snapshot's canonical text; a document whose snapshot_sha256
  // is not the hash of that text is refused with Error::Storage "snapshot
  // hash mismatch" and nothing is written.
  virtual Result<void> insert_issued_document(const invoice::IssuedDocument& document) = 0;
  // The cancellation that corrects the given document, if any.
  virtual Result<std::optional<IssuedDocumentId>> cancellation_of(
      const OrganizationId& organization_id, const IssuedDocumentId& id) = 0;
  // The job's invoices that no document corrects, by issue date, then
  // document number.
  virtual Result<std::vector<IssuedDocumentId>> active_invoices_for_job(
      const OrganizationId& organization_id, const JobId& job_id) = 0;
};

// Payments and reversals. Never changed after insertion; a reversal is a
// payment of its own.
class PaymentRepository {
 public:
  virtual ~PaymentRepository() = default;

  virtual Result<std::optional<Payment>> get_payment(const OrganizationId& organization_id,
                                                     const PaymentId& id) = 0;
  // The payment that reverses the given one, if any.
  virtual Result<std::optional<PaymentId>> reversal_of(const OrganizationId& organization_id,
                                                       const PaymentId& id) = 0;
  virtual Result<void> insert_payment(const Payment& payment) = 0;
  // The sum of the amounts of all payments of the document, reversals
  // included; 0 when there are none.
  virtual Result<Money> payments_total(const OrganizationId& organization_id,
                                       const IssuedDocumentId& document_id) = 0;
};

// The history of bookkeeping exports (append-only: an export and its item
// rows are never changed or removed) and the period reads behind an export.
class AccountingRepository {
 public:
  virtual ~AccountingRepository() = default;

  // Stores the manifest (its compact JSON, keys in declaration order) with
  // the exact file content, then one item row per source in list order. A
  // source listed twice fails with Error::Storage.
  virtual Result<void> insert_export(const accounting::ExportManifest& manifest,
                                     std::string_view content) = 0;
  // The organization's recorded exports of `provider` holding an item whose
  // source id is one of `source_ids`, each once, oldest first (then by id).
  // The ids travel as one JSON array, so any number of them is one
  // statement; an empty list finds nothing.
  virtual Result<std::vector<accounting::PreviousExport>> exports_containing(
      const OrganizationId& organization_id, std::string_view provider,
      const std::vector<std::string>& source_ids) = 0;
  // Invoices and cancellations issued from `from` to `to`, both included, by
  // issue date, then document number.
  virtual Result<std::vector<invoice::IssuedDocument>> documents_issued_between(
      const OrganizationId& organization_id, const CalendarDate& from, const CalendarDate& to) = 0;
  // Payments and reversals received from `from` to `to`, both included, in
  // no defined order.
  virtual Result<std::vector<Payment>> payments_received_between(
      const OrganizationId& organization_id, const CalendarDate& from, const CalendarDate& to) = 0;
};

// The log of sent e-mails: insert-only, the store refuses every change and
// deletion of a sent message.
class EmailRepository {
 public:
  virtual ~EmailRepository() = default;

  virtual Result<void> insert_email_message(const email::EmailMessage& message) = 0;
};

// Issued payment reminders. Only ever inserted: the store refuses every
// change and deletion, and a second reminder of one level for an invoice.
class PaymentReminderRepository {
 public:
  virtual ~PaymentReminderRepository() = default;

  // The invoice's reminders in the order they were created (ties in the
  // order they were inserted).
  virtual Result<std::vector<PaymentReminder>> reminders_for_invoice(
      const OrganizationId& organization_id, const IssuedDocumentId& invoice_id) = 0;
  virtual Result<void> insert_payment_reminder(const PaymentReminder& reminder) = 0;
};

}  // namespace brenvolta_core::ports
