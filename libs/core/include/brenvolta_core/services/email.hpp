#pragma once

// The e-mail services: the two settings documents of e-mail ("email.settings"
// and "email.templates") and the record of a sent message. Every write is one
// idempotent operation inside the caller's write transaction (see
// services::idempotent); its request is hashed from the arguments as passed
// in, before any normalization. On any error the caller rolls back. The SMTP
// password is never handled here.
#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

namespace brenvolta_core::services::email {

using brenvolta_core::email::EmailSettings;

// The repositories the e-mail services use, borrowed from one open
// transaction that implements all of them.
class EmailRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::JobRepository> && std::derived_from<Tx, ports::EmailRepository>
      EmailRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx), operations_(tx), settings_(tx), jobs_(tx), messages_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::IdempotencyLog& operations() const { return operations_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::JobRepository& jobs() const { return jobs_; }
  ports::EmailRepository& messages() const { return messages_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::JobRepository& jobs_;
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

}  // namespace brenvolta_core::services::email
