#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvolta_store {

// The tables whose rows carry a version guarded by optimistic writes. SQL is
// built only from the fixed names these map to, never from runtime text.
enum class VersionedTable {
  Customer,
  Vehicle,
  Employee,
  Job,
  InvoiceDraft,
  Attachment,
  CaseDocument,
  JobCalculation,
};

// "customer", "vehicle", … : the table name, also the entity name of errors.
std::string_view table_name(VersionedTable table);

// The open transaction on the store's connection, and the one implementation
// of the repository interfaces. It borrows the connection for its whole life
// and holds no organization, actor or context of its own. It cannot be
// copied; commit() consumes it; destroying it uncommitted rolls back (also
// while an exception passes through), sending "ROLLBACK" only when SQLite
// still reports an open transaction.
class SqliteTx : public brenvolta_core::ports::ChangeLog,
                 public brenvolta_core::ports::IdempotencyLog,
                 public brenvolta_core::ports::SequenceAllocator,
                 public brenvolta_core::ports::SettingsRepository,
                 public brenvolta_core::ports::CustomerRepository,
                 public brenvolta_core::ports::VehicleRepository,
                 public brenvolta_core::ports::EmployeeRepository,
                 public brenvolta_core::ports::JobRepository,
                 public brenvolta_core::ports::JobCalculationRepository,
                 public brenvolta_core::ports::InvoiceDraftRepository,
                 public brenvolta_core::ports::AttachmentRepository,
                 public brenvolta_core::ports::CaseDocumentRepository,
                 public brenvolta_core::ports::IssuedDocumentRepository,
                 public brenvolta_core::ports::PaymentRepository,
                 public brenvolta_core::ports::EmailRepository,
                 public brenvolta_core::ports::PaymentReminderRepository,
                 public brenvolta_core::ports::AccountingRepository {
 public:
  // Wraps a connection on which "BEGIN DEFERRED" or "BEGIN IMMEDIATE" has
  // just succeeded.
  explicit SqliteTx(sqlite::Connection& conn) : conn_(&conn) {}
  SqliteTx(const SqliteTx&) = delete;
  SqliteTx& operator=(const SqliteTx&) = delete;
  ~SqliteTx() override;

  // Sends "COMMIT"; when SQLite still reports an open transaction afterwards
  // (the COMMIT failed) it rolls back. Failure: Error::Storage with the
  // COMMIT's text.
  brenvolta_core::Result<void> commit() &&;

  sqlite::Connection& connection() const { return *conn_; }

  // The error of a versioned UPDATE or DELETE that changed no row:
  // Error::Conflict {table, id, new_version - 1, stored version} when the row
  // exists in the organization, Error::NotFound {table, id} when it does not,
  // Error::Storage when the lookup fails.
  static brenvolta_core::Error conflict(sqlite::Connection& conn, VersionedTable table,
                                        std::string id,
                                        const brenvolta_core::OrganizationId& organization,
                                        std::uint64_t new_version);

  // ChangeLog: one INSERT each; details and payload as compact JSON text
  // with keys in byte order; a version above the signed range is refused
  // with Error::Storage "version overflow" before any statement runs.
  brenvolta_core::Result<void> append_audit(const brenvolta_core::AuditEntry& entry) override;
  brenvolta_core::Result<void> append_outbox(const brenvolta_core::OutboxEvent& event) override;

  // IdempotencyLog: the stored result text comes back byte for byte.
  brenvolta_core::Result<std::optional<brenvolta_core::AppliedOperation>> find_operation(
      const brenvolta_core::OperationId& operation_id) override;
  brenvolta_core::Result<void> record_operation(
      const brenvolta_core::AppliedOperation& operation) override;
  // The result text of the operation this transaction recorded last, taken
  // out of it: none when it recorded none (a replay records nothing). It is
  // the result's compact JSON text, so a command can answer it as it is.
  std::optional<std::string> take_recorded_result() { return std::exchange(recorded_result_, {}); }

  // SequenceAllocator: creates the counter at 1 when missing, then hands out
  // the value before the increment; a negative one is Error::Storage
  // "invalid sequence value".
  brenvolta_core::Result<std::uint64_t> next_sequence_value(
      const brenvolta_core::OrganizationId& organization_id, std::string_view counter) override;

  // SettingsRepository: documents stored as compact JSON text with keys in
  // byte order; text that is no JSON reads as Error::Serialization.
  brenvolta_core::Result<std::optional<brenvolta_core::ports::StoredSetting>> get_setting(
      const brenvolta_core::OrganizationId& organization_id, std::string_view key) override;
  brenvolta_core::Result<std::uint64_t> put_setting(
      const brenvolta_core::OperationContext& context, std::string_view key,
      const nlohmann::json& value, std::optional<std::uint64_t> expected_version) override;

  // Customer, vehicle, employee and job storage: one INSERT of every column;
  // one UPDATE of the changeable columns guarded by "version = :version - 1",
  // whose miss is reported through conflict().
  brenvolta_core::Result<std::optional<brenvolta_core::Customer>> get_customer(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::CustomerId& id) override;
  brenvolta_core::Result<void> insert_customer(const brenvolta_core::Customer& customer) override;
  brenvolta_core::Result<void> update_customer(const brenvolta_core::Customer& customer) override;

  brenvolta_core::Result<std::optional<brenvolta_core::Vehicle>> get_vehicle(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::VehicleId& id) override;
  brenvolta_core::Result<void> insert_vehicle(const brenvolta_core::Vehicle& vehicle) override;
  brenvolta_core::Result<void> update_vehicle(const brenvolta_core::Vehicle& vehicle) override;

  brenvolta_core::Result<std::optional<brenvolta_core::Employee>> get_employee(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::EmployeeId& id) override;
  brenvolta_core::Result<void> insert_employee(const brenvolta_core::Employee& employee) override;
  brenvolta_core::Result<void> update_employee(const brenvolta_core::Employee& employee) override;

  // The job number is written by the insert only.
  brenvolta_core::Result<std::optional<brenvolta_core::Job>> get_job(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::JobId& id) override;
  brenvolta_core::Result<std::optional<brenvolta_core::JobStatus>> get_job_status(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::JobId& id) override;
  brenvolta_core::Result<void> insert_job(const brenvolta_core::Job& job) override;
  brenvolta_core::Result<void> update_job(const brenvolta_core::Job& job) override;
  brenvolta_core::Result<std::uint64_t> count_open_jobs_for_vehicle(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::VehicleId& vehicle_id) override;
  brenvolta_core::Result<std::uint64_t> count_open_jobs_for_customer(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::CustomerId& customer_id) override;

  // Job calculation storage: the data column holds the calculation data's
  // compact JSON; each revision repeats the data text with the net total.
  brenvolta_core::Result<std::optional<brenvolta_core::pdr::JobCalculation>> get_job_calculation(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::JobId& job_id) override;
  brenvolta_core::Result<std::optional<brenvolta_core::pdr::JobCalculation>>
  get_job_calculation_to_replace(const brenvolta_core::OrganizationId& organization_id,
                                 const brenvolta_core::JobId& job_id) override;
  brenvolta_core::Result<void> insert_job_calculation(
      const brenvolta_core::pdr::JobCalculation& calculation, std::string_view data_text) override;
  brenvolta_core::Result<void> update_job_calculation(
      const brenvolta_core::pdr::JobCalculation& calculation, std::string_view data_text) override;
  brenvolta_core::Result<void> append_calculation_revision(
      const brenvolta_core::pdr::JobCalculation& calculation, brenvolta_core::Money net_total,
      std::string_view data_text) override;

  // Invoice draft storage: the lines as one compact JSON array; the update
  // guarded by "version = :version - 1", the delete by the version passed
  // and the open status, both reporting a miss through conflict().
  brenvolta_core::Result<std::optional<brenvolta_core::invoice::InvoiceDraft>> get_invoice_draft(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::InvoiceDraftId& id) override;
  brenvolta_core::Result<void> insert_invoice_draft(
      const brenvolta_core::invoice::InvoiceDraft& draft) override;
  brenvolta_core::Result<void> update_invoice_draft(
      const brenvolta_core::invoice::InvoiceDraft& draft) override;
  brenvolta_core::Result<void> delete_invoice_draft(
      const brenvolta_core::invoice::InvoiceDraft& draft) override;

  // Photo storage: a size above the signed range refused with
  // Error::Storage "size", the panel stored as its key; the update writes
  // only panel, caption, version, stamps and archive time, guarded by
  // "version = ?3 - 1" and reporting a miss through conflict().
  brenvolta_core::Result<std::optional<brenvolta_core::Attachment>> get_attachment(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::AttachmentId& id) override;
  brenvolta_core::Result<void> insert_attachment(
      const brenvolta_core::Attachment& attachment) override;
  brenvolta_core::Result<void> update_attachment(
      const brenvolta_core::Attachment& attachment) override;

  // Case document storage: the source as compact JSON text with keys in
  // byte order, a size above the signed range refused with Error::Storage
  // "size"; the update writes only version, stamps and archive time, guarded
  // by "version = ?1 - 1" and reporting a miss through conflict().
  brenvolta_core::Result<std::optional<brenvolta_core::CaseDocument>> get_case_document(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::CaseDocumentId& id) override;
  brenvolta_core::Result<void> insert_case_document(
      const brenvolta_core::CaseDocument& document) override;
  brenvolta_core::Result<void> update_case_document(
      const brenvolta_core::CaseDocument& document) override;

  // Issued document storage: inserts only. The snapshot column receives the
  // snapshot's canonical text, made anew and checked against the document's
  // hash first ("snapshot hash mismatch", nothing written). A document number
  // the organization already holds is Error::Rule "document_number_taken".
  brenvolta_core::Result<std::optional<brenvolta_core::invoice::IssuedDocument>>
  get_issued_document(const brenvolta_core::OrganizationId& organization_id,
                      const brenvolta_core::IssuedDocumentId& id) override;
  brenvolta_core::Result<void> insert_issued_document(
      const brenvolta_core::invoice::IssuedDocument& document) override;
  brenvolta_core::Result<std::optional<brenvolta_core::IssuedDocumentId>> cancellation_of(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::IssuedDocumentId& id) override;
  brenvolta_core::Result<std::vector<brenvolta_core::IssuedDocumentId>> active_invoices_for_job(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::JobId& job_id) override;

  // Payment storage: inserts only; the schema's triggers refuse what the
  // payment rules already prevent.
  brenvolta_core::Result<std::optional<brenvolta_core::Payment>> get_payment(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::PaymentId& id) override;
  brenvolta_core::Result<std::optional<brenvolta_core::PaymentId>> reversal_of(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::PaymentId& id) override;
  brenvolta_core::Result<void> insert_payment(const brenvolta_core::Payment& payment) override;
  brenvolta_core::Result<brenvolta_core::Money> payments_total(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::IssuedDocumentId& document_id) override;

  // E-mail storage: one INSERT of every column, the data as its compact
  // JSON; the table refuses any later change or deletion.
  brenvolta_core::Result<void> insert_email_message(
      const brenvolta_core::email::EmailMessage& message) override;

  // Payment reminder storage: inserts only, the data as its compact JSON
  // and its level repeated in a column; the schema keeps one reminder per
  // invoice and level.
  brenvolta_core::Result<std::vector<brenvolta_core::PaymentReminder>> reminders_for_invoice(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::IssuedDocumentId& invoice_id) override;
  brenvolta_core::Result<void> insert_payment_reminder(
      const brenvolta_core::PaymentReminder& reminder) override;

  // Accounting storage: the export row with its manifest's compact JSON and
  // the content as a BLOB, then one item row per source; earlier exports
  // found through one JSON array of ids read with json_each; the period
  // reads share the document reader of the queries.
  brenvolta_core::Result<void> insert_export(
      const brenvolta_core::accounting::ExportManifest& manifest,
      std::string_view content) override;
  brenvolta_core::Result<std::vector<brenvolta_core::accounting::PreviousExport>>
  exports_containing(const brenvolta_core::OrganizationId& organization_id,
                     std::string_view provider,
                     const std::vector<std::string>& source_ids) override;
  brenvolta_core::Result<std::vector<brenvolta_core::invoice::IssuedDocument>>
  documents_issued_between(const brenvolta_core::OrganizationId& organization_id,
                           const brenvolta_core::CalendarDate& from,
                           const brenvolta_core::CalendarDate& to) override;
  brenvolta_core::Result<std::vector<brenvolta_core::Payment>> payments_received_between(
      const brenvolta_core::OrganizationId& organization_id,
      const brenvolta_core::CalendarDate& from, const brenvolta_core::CalendarDate& to) override;

 private:
  void release();
  brenvolta_core::Result<void> insert_record(std::string_view sql, std::string id,
                                             const brenvolta_core::OrganizationId& organization,
                                             const brenvolta_core::RecordMeta& meta,
                                             sqlite::NamedParams fields);
  brenvolta_core::Result<void> update_record(std::string_view sql, VersionedTable table,
                                             std::string id,
                                             const brenvolta_core::OrganizationId& organization,
                                             const brenvolta_core::RecordMeta& meta,
                                             sqlite::NamedParams fields);

  sqlite::Connection* conn_;
  bool finished_ = false;
  std::optional<std::string> recorded_result_;
};

namespace tx {

// The job columns open jobs are counted by.
enum class OpenJobColumn { VehicleId, CustomerId };

// The organization's jobs whose `column` equals `id` and whose status is
// neither "bezahlt" nor "storniert"; archived jobs count too.
brenvolta_core::Result<std::uint64_t> count_open_jobs(
    sqlite::Connection& conn, OpenJobColumn column,
    const brenvolta_core::OrganizationId& organization, const std::string& id);

// Sends "ROLLBACK" when SQLite reports an open transaction; a failure of it is
// dropped.
void roll_back_if_open(sqlite::Connection& conn);

}  // namespace tx

}  // namespace brenvolta_store
