#pragma once

// The e-mail services: the two settings documents of e-mail ("email.settings"
// and "email.templates") and the record of a sent message. Every write is one
// idempotent operation inside the caller's write transaction (see
// services::idempotent); its request is hashed from the arguments as passed
// in, before any normalization. On any error the caller rolls back. The SMTP
// password is never handled here.
#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_core/email/templates.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

namespace brenvolta_core::services::email {

using brenvolta_core::email::EmailMessage;
using brenvolta_core::email::EmailMessageData;
using brenvolta_core::email::EmailSettings;
using brenvolta_core::email::EmailTemplates;

// The repositories the e-mail services use, borrowed from one open
// transaction that implements all of them.
class EmailRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::JobRepository> &&
      std::derived_from<Tx, ports::CaseDocumentRepository> &&
      std::derived_from<Tx, ports::EmailRepository>
      EmailRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx), operations_(tx), settings_(tx), jobs_(tx), documents_(tx), messages_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::IdempotencyLog& operations() const { return operations_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::JobRepository& jobs() const { return jobs_; }
  ports::CaseDocumentRepository& documents() const { return documents_; }
  ports::EmailRepository& messages() const { return messages_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::JobRepository& jobs_;
  ports::CaseDocumentRepository& documents_;
  ports::EmailRepository& messages_;
};

// A stored settings document as read, with its version; both none while the
// document has never been written.
struct StoredEmailSettings {
  std::optional<EmailSettings> settings;
  std::optional<std::uint64_t> version;
};

// The stored mail account as stored (not normalized again); a document that
// does not read is Error::Serialization.
Result<StoredEmailSettings> email_settings(ports::SettingsRepository& settings,
                                           const OperationContext& ctx);

// "email_settings.update", request {"expected_version", "settings"} with the
// settings as sent: normalizes (Error::Validation), stores under
// "email.settings" at the expected version (Error::Conflict "setting"
// otherwise), records the change and returns the new version.
Result<std::uint64_t> update_email_settings(const EmailRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            std::optional<std::uint64_t> expected_version,
                                            const EmailSettings& settings);

// The stored templates (an empty map while none are stored) and their
// version (none then); a document that does not read is
// Error::Serialization.
struct StoredEmailTemplates {
  EmailTemplates templates;
  std::optional<std::uint64_t> version;
};
Result<StoredEmailTemplates> email_templates(ports::SettingsRepository& settings,
                                             const OperationContext& ctx);

// "email_templates.update", request {"expected_version", "templates"}: as
// update_email_settings, under "email.templates".
Result<std::uint64_t> update_email_templates(const EmailRepositories& repos,
                                             const OperationContext& ctx,
                                             const OperationId& operation_id,
                                             std::optional<std::uint64_t> expected_version,
                                             const EmailTemplates& templates);

// "email.record_sent", request {"data", "job_id"} with the data as received:
// normalizes the data (Error::Validation), loads the job when one is given
// (Error::NotFound "job"), checks every attached case document in order
// (Error::NotFound "case_document"; one of another job, or with a job while
// the message has none or the reverse: Error::Validation "attachments" /
// "invalid"), then stores the record and its change ("sent", details
// {"attachments": file names, "subject", "to"}) and returns it.
Result<EmailMessage> record_sent_email(const EmailRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id,
                                       const std::optional<JobId>& job_id,
                                       const EmailMessageData& data);

}  // namespace brenvolta_core::services::email
