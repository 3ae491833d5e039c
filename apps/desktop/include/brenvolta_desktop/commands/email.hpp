#pragma once

// The e-mail commands: the mail account (with the password kept in the
// secret store) and the templates, preparing and sending a case document,
// the log of sent e-mails and the test message. The password is never
// answered, logged or written anywhere but the secret store.
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_core/email/templates.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/mail.hpp>
#include <brenvolta_desktop/state.hpp>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::commands::email {

using brenvolta_core::email::EmailMessage;
using brenvolta_core::email::EmailSettings;
using brenvolta_core::email::EmailTemplates;

// get_email_setup: {"settings", "version", "password_set", "templates",
// "templates_version", "effective" ([kind, template] for the nine kinds in
// their order, the stored template or the default), "placeholders"
// ([placeholder, description])}.
struct EmailSetup {
  std::optional<EmailSettings> settings;
  std::optional<std::uint64_t> version;
  bool password_set = false;
  EmailTemplates templates;
  std::optional<std::uint64_t> templates_version;
};
void to_json(nlohmann::ordered_json& out, const EmailSetup& setup);

// A case document offered as an attachment: {"id", "file_name", "title"}.
struct DraftAttachment {
  std::string id;
  std::string file_name;
  std::string title;
};
void to_json(nlohmann::ordered_json& out, const DraftAttachment& attachment);
DraftAttachment attachment_of(const brenvolta_core::CaseDocument& document);

// prepare_email: {"job_id", "to", "subject", "body", "attachment",
// "other_documents"}.
struct EmailDraft {
  std::optional<std::string> job_id;
  std::vector<std::string> to;
  std::string subject;
  std::string body;
  DraftAttachment attachment;
  std::vector<DraftAttachment> other_documents;
};
void to_json(nlohmann::ordered_json& out, const EmailDraft& draft);

// The "input" of send_email, snake_case keys: "job_id" (may be missing),
// "document_ids", "to", "cc", "subject", "body"; also read from an array of
// the six values.
struct SendEmailInput {
  std::optional<std::string> job_id;
  std::vector<std::string> document_ids;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string subject;
  std::string body;
};
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, SendEmailInput& out);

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
// "email_password_missing" when it holds none). The secret store's call
// ends once `stop` is requested.
CommandResult<Account> account(state::AppState& state, const std::stop_token& stop);

// Saves the settings ("email_settings.update") and, when `password` is
// given, stores it (the empty text removes it) in the secret store before
// the settings are committed: a failing secret store leaves the settings as
// they were and answers "secure_storage_unavailable". Answers the new
// version. The secret store's call ends once `stop` is requested.
CommandResult<std::uint64_t> update_email_settings(state::AppState& state, std::string_view op_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const EmailSettings& settings,
                                                   const std::optional<std::string>& password,
                                                   const std::stop_token& stop);

// The stored account (without its password), whether a password is stored
// (asked of the secret store before the store lock is taken; its failure
// fails the command; the call ends once `stop` is requested) and the
// templates.
CommandResult<EmailSetup> get_email_setup(state::AppState& state, const std::stop_token& stop);

// Saves the templates ("email_templates.update"); answers the new version.
CommandResult<std::uint64_t> update_email_templates(state::AppState& state, std::string_view op_id,
                                                    std::optional<std::uint64_t> expected_version,
                                                    const EmailTemplates& templates);

// Proposes a message for one case document: the customer's address, the
// subject and body from the template of the document's kind, the document
// as attachment and the job's other visible documents. Missing job,
// customer, vehicle or configuration only leave their values empty.
CommandResult<EmailDraft> prepare_email(state::AppState& state, std::string_view document_id);

// Sends a message with case documents of one job attached and records it
// ("email.record_sent"). Ids are parsed first; then the account; then, under
// the store lock, the documents and their bytes are loaded (a document of
// another job: "attachment_mismatch") and the message is checked; an
// operation id already recorded answers its record without sending again
// (another message under it: "idempotency_mismatch"). The message is built
// and sent with no lock held, and recorded only once the server accepted it.
// A call under an operation id that another send holds waits until that send
// has recorded its message or failed, and then runs as a retry: the record,
// the mismatch, or (after a failure) a send of its own. `stop` ends the
// wait for the server (the program closes).
CommandResult<EmailMessage> send_email(state::AppState& state, std::string_view op_id,
                                       const SendEmailInput& input, std::stop_token stop = {});

// The e-mails sent for the job, most recently sent first; a job id without a
// job gives the empty list.
CommandResult<std::vector<EmailMessage>> list_sent_emails(state::AppState& state,
                                                          std::string_view job_id);

// Sends the fixed German test message to `to` with the stored account;
// records nothing. `stop` as for send_email.
CommandResult<void> send_test_email(state::AppState& state, const std::string& to,
                                    std::stop_token stop = {});

// The command table's entries of these commands.
std::vector<dispatch::Command> command_entries();

}  // namespace brenvolta_desktop_lib::commands::email
