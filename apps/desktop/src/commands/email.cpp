#include <brenvolta_core/services/email.hpp>
#include <brenvolta_desktop/commands/email.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/mail_message.hpp>
#include <brenvolta_store/email_rows.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_desktop_lib::commands::email {

namespace {

namespace services = brenvolta_core::services::email;
using brenvolta_core::JobId;
using brenvolta_core::OperationContext;
using brenvolta_core::email::EmailMessageData;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

constexpr const char* kTestSubject = "Kestrulan: Testnachricht";
constexpr const char* kTestBody =
    "Diese Testnachricht bestätigt, dass Kestrulan über Ihr E-Mail-Konto senden kann.";

CommandError secure_storage_unavailable(const std::string& text) {
  return email_error("secure_storage_unavailable", "secure storage unavailable: " + text);
}

// Builds and sends one message with the account, waiting for the server
// without holding any lock. Answers the Message-ID of the sent message.
CommandResult<std::string> build_and_send(state::AppState& state, const Account& account,
                                          const mail::Outgoing& outgoing) {
  auto built = mail::build_message(account.settings, outgoing);
  if (!built) return fail(mail_error(built.error()));
  const std::shared_ptr<mail::Mailer> mailer = state.email().mailer;
  if (!mailer) {
    return fail(mail_error(
        {mail::MailError::Class::connection_failed, "internal client error: no mail transport"}));
  }
  auto sent = mailer->send(account.settings, account.password, std::move(built->message)).get();
  if (!sent) return fail(mail_error(sent.error()));
  return std::move(built->message_id);
}

}  // namespace

CommandError email_error(std::string code, std::string message) {
  return CommandError::make("email", std::move(code), std::move(message));
}

CommandError mail_error(const mail::MailError& error) {
  using Class = mail::MailError::Class;
  switch (error.kind) {
    case Class::invalid_message:
      return email_error("invalid_message", error.text);
    case Class::auth_failed:
      return email_error("smtp_auth_failed", error.text);
    case Class::rejected:
      return email_error("smtp_rejected", error.text);
    case Class::connection_failed:
      break;
  }
  return email_error("smtp_connection_failed", error.text);
}

CommandResult<Account> account(state::AppState& state) {
  auto stored = BRV_CMD_TRY(state.with_ctx([&](Store& store, const OperationContext& ctx)
                                               -> CommandResult<services::StoredEmailSettings> {
    return converted(store.read([&](SqliteTx& tx) { return services::email_settings(tx, ctx); }));
  }));
  if (!stored.settings)
    return fail(email_error("email_not_configured", "no mail account configured"));
  auto password = state.email().secrets->get(secrets::kSmtpPassword);
  if (!password) return fail(secure_storage_unavailable(password.error()));
  if (!*password) return fail(email_error("email_password_missing", "no SMTP password stored"));
  return Account{std::move(*stored.settings), std::move(**password)};
}

CommandResult<std::uint64_t> update_email_settings(state::AppState& state, std::string_view op_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const EmailSettings& settings,
                                                   const std::optional<std::string>& password) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  secrets::SecretStore& secrets = *state.email().secrets;
  std::optional<CommandError> secret_failure;
  auto version = state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::uint64_t> {
        return converted(store.write([&](SqliteTx& tx) -> brenvolta_core::Result<std::uint64_t> {
          auto written =
              BRV_TRY(services::update_email_settings(tx, ctx, op, expected_version, settings));
          if (!password) return written;
          // The password is stored before the settings are committed, so a
          // failing secret store rolls the settings back.
          auto stored = password->empty() ? secrets.remove(secrets::kSmtpPassword)
                                          : secrets.set(secrets::kSmtpPassword, *password);
          if (!stored) {
            secret_failure = secure_storage_unavailable(stored.error());
            return brenvolta_core::fail(brenvolta_core::Error::rule("secure_storage_unavailable"));
          }
          return written;
        }));
      });
  if (secret_failure) return fail(std::move(*secret_failure));
  return version;
}

CommandResult<std::vector<EmailMessage>> list_sent_emails(state::AppState& state,
                                                          std::string_view job_id) {
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::vector<EmailMessage>> {
        return converted(brenvolta_store::rows::list_email_messages(store.connection(),
                                                                    ctx.organization_id, job));
      });
}

CommandResult<void> send_test_email(state::AppState& state, const std::string& to) {
  auto account = BRV_CMD_TRY(email::account(state));
  EmailMessageData test;
  test.to = {to};
  test.subject = kTestSubject;
  test.body = kTestBody;
  auto normalized = std::move(test).normalized();
  if (!normalized) {
    return fail(
        CommandError::from(brenvolta_core::Error::validation(std::move(normalized).error())));
  }
  mail::Outgoing outgoing;
  outgoing.to = normalized->to;
  outgoing.subject = normalized->subject;
  outgoing.body = normalized->body;
  BRV_CMD_TRY(build_and_send(state, account, outgoing));
  return {};
}

std::vector<dispatch::Command> command_entries() {
  using dispatch::Call;
  using dispatch::Mode;
  using std::optional;
  using std::string;
  using std::uint64_t;
  return {
      {"update_email_settings", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto expected_version = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         auto settings = BRV_ARG(call.required<EmailSettings>("settings"));
         auto password = BRV_ARG(call.optional<string>("password"));
         return dispatch::answer(
             update_email_settings(call.state(), op_id, expected_version, settings, password));
       }},
      {"list_sent_emails", Mode::sync,
       [](Call& call) {
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         return dispatch::answer(list_sent_emails(call.state(), job_id));
       }},
      {"send_test_email", Mode::async,
       [](Call& call) {
         auto to = BRV_ARG(call.required<string>("to"));
         return dispatch::answer(send_test_email(call.state(), to));
       }},
  };
}

}  // namespace brenvolta_desktop_lib::commands::email
