#pragma once

// The e-mail commands: the mail account (with the password kept in the
// secret store), the log of sent e-mails and the test message. The password
// is never answered, logged or written anywhere but the secret store.
#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/mail.hpp>
#include <brenvolta_desktop/state.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::commands::email {

using brenvolta_core::email::EmailMessage;
using brenvolta_core::email::EmailSettings;

// The SMTP account of a send: the stored settings and the password.
struct Account {
  EmailSettings settings;
  std::string password;
};

// Kind "email" with `code` and `message`, no fields; logs nothing.
CommandError email_error(std::string code, std::string message);

// A failure of building or sending a message: kind "email", the code of its
// class ("invalid_message", "smtp_auth_failed", "smtp_rejected",
// "smtp_connection_failed") and its text.
CommandError mail_error(const mail::MailError& error);

// The stored settings (read under the store lock, "email_not_configured"
// without them), then, outside the lock, the password
// ("secure_storage_unavailable" when the secret store fails,
// "email_password_missing" when it holds none).
CommandResult<Account> account(state::AppState& state);

// Saves the settings ("email_settings.update") and, when `password` is
// given, stores it (the empty text removes it) in the secret store before
// the settings are committed: a failing secret store leaves the settings as
// they were and answers "secure_storage_unavailable". Answers the new
// version.
CommandResult<std::uint64_t> update_email_settings(state::AppState& state, std::string_view op_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const EmailSettings& settings,
                                                   const std::optional<std::string>& password);

// The e-mails sent for the job, most recently sent first; a job id without a
// job gives the empty list.
CommandResult<std::vector<EmailMessage>> list_sent_emails(state::AppState& state,
                                                          std::string_view job_id);

// Sends the fixed German test message to `to` with the stored account;
// records nothing.
CommandResult<void> send_test_email(state::AppState& state, const std::string& to);

// The command table's entries of these commands.
std::vector<dispatch::Command> command_entries();

}  // namespace brenvolta_desktop_lib::commands::email
