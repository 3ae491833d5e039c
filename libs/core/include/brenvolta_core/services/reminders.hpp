#pragma once

// The payment reminder services: reading the reminder settings, the next
// level of an invoice, preparing the content of the next letter, issuing a
// letter whose PDF was stored, and saving the settings. The reads write
// nothing; the two writes are idempotent operations inside the caller's
// write transaction, whose rollback on an error leaves nothing of them.
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <brenvolta_core/result.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

namespace brenvolta_core::services::reminders {

// The repositories the reminder services use, borrowed from one open
// transaction that implements all of them.
class ReminderRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::IssuedDocumentRepository> &&
      std::derived_from<Tx, ports::PaymentRepository> &&
      std::derived_from<Tx, ports::PaymentReminderRepository> &&
      std::derived_from<Tx, ports::CaseDocumentRepository>
      ReminderRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx),
        operations_(tx),
        settings_(tx),
        documents_(tx),
        payments_(tx),
        reminders_(tx),
        case_documents_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::IdempotencyLog& operations() const { return operations_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::IssuedDocumentRepository& documents() const { return documents_; }
  ports::PaymentRepository& payments() const { return payments_; }
  ports::PaymentReminderRepository& reminders() const { return reminders_; }
  ports::CaseDocumentRepository& case_documents() const { return case_documents_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::IssuedDocumentRepository& documents_;
  ports::PaymentRepository& payments_;
  ports::PaymentReminderRepository& reminders_;
  ports::CaseDocumentRepository& case_documents_;
};

// The invoice a reminder may be written for: Error::NotFound
// "issued_document" when missing, Error::Rule "reminder_needs_invoice" for a
// cancellation document, "invoice_cancelled" when a cancellation corrects it.
Result<invoice::IssuedDocument> load_invoice(const ReminderRepositories& repos,
                                             const OperationContext& ctx,
                                             const IssuedDocumentId& invoice_id);

// The level after the highest one issued for the invoice: "reminder" when
// none was, none after "second".
Result<std::optional<ReminderLevel>> next_reminder_level(
    ports::PaymentReminderRepository& reminders, const OperationContext& ctx,
    const IssuedDocumentId& invoice_id);

// The stored settings as stored with their version, or the defaults and no
// version; a stored document that does not read is Error::Serialization.
Result<std::pair<ReminderSettings, std::optional<std::uint64_t>>> reminder_settings(
    ports::SettingsRepository& settings, const OperationContext& ctx);

// The content of the next reminder from the request and the invoice's
// current state, checked in this order: the request's validation; the
// invoice (load_invoice); outstanding = gross - payments ("invoice_settled"
// when not above zero); the next level ("reminder_levels_exhausted") and the
// request's level equal to it ("reminder_level_order"); the reminder date
// after the due date, or the issue date without one ("invoice_not_overdue").
// Fees of the earlier reminders plus the request's fee give the total; the
// trimmed text is filled. Overflow is Error::Rule "amount_out_of_range".
Result<ReminderData> prepare_reminder(const ReminderRepositories& repos,
                                      const OperationContext& ctx, const ReminderRequest& request);

// A reminder already issued under `operation_id`: none when the id is new;
// the stored reminder when "payment_reminder.issue" ran under it for the same
// organization and request (the request object rebuilt from `request`, the
// stored reminder's data as printed and its letter's file hashes as the
// stored one); Error::IdempotencyMismatch when the id was used otherwise.
// Lets a retry after a lost answer get its reminder back before the letter
// is prepared again (which would fail, its level being taken).
Result<std::optional<PaymentReminder>> issued_under(const ReminderRepositories& repos,
                                                    const OperationContext& ctx,
                                                    const OperationId& operation_id,
                                                    const ReminderRequest& request);

// "payment_reminder.issue", request {"file", "printed", "request"}: prepares
// the reminder again and fails with Error::Rule "reminder_stale" when it
// differs from `printed` in any field; then registers the letter's file as a
// case document of kind "reminder" (title "<label> <number>", file name
// "<label with '. ' as '-'> <number> <reminder date>.pdf") and stores the
// reminder, recording both changes.
Result<PaymentReminder> issue_payment_reminder(
    const ReminderRepositories& repos, const OperationContext& ctx, const OperationId& operation_id,
    const ReminderRequest& request, const ReminderData& printed, const DocumentFile& file);

// "reminder_settings.update", request {"expected_version", "settings"}:
// normalizes the settings and writes them under "reminders.settings" at the
// expected version (the setting's conflict otherwise), recording the change.
// Returns the new version.
Result<std::uint64_t> update_reminder_settings(const ReminderRepositories& repos,
                                               const OperationContext& ctx,
                                               const OperationId& operation_id,
                                               std::optional<std::uint64_t> expected_version,
                                               const ReminderSettings& settings);

}  // namespace brenvolta_core::services::reminders
