// The e-mail services: the mail account and templates documents and the
// record of a sent message.
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/email.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/steps.hpp>

namespace brenvolta_core::services::email {

// Reads and replaces two settings documents of an organization, the mail account and the message
// templates, and records a sent message. The readers answer with a default struct when nothing is
// stored, and the updates go through update_settings_document under the key their reader uses.
// Recording a message checks the data, the job and the attachments first, then stores the message
// and its change inside one idempotent operation.
Result<StoredEmailSettings> email_settings(ports::SettingsRepository& settings,
                                           const OperationContext& ctx) {
  auto stored =
      BRV_TRY(settings.get_setting(ctx.organization_id, brenvolta_core::email::kSettingsKey));
  if (!stored) return StoredEmailSettings{};
  auto value = BRV_TRY(json::read_value<EmailSettings>(stored->value));
  return StoredEmailSettings{std::move(value), stored->version};
}

Result<std::uint64_t> update_email_settings(const EmailRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            std::optional<std::uint64_t> expected_version,
                                            const EmailSettings& settings) {
  // The key must stay the one email_settings reads, or an update would succeed without the reader
  // seeing it.
  return update_settings_document(repos, ctx, operation_id, "email_settings.update",
                                  brenvolta_core::email::kSettingsKey, "settings", expected_version,
                                  settings);
}

Result<StoredEmailTemplates> email_templates(ports::SettingsRepository& settings,
                                             const OperationContext& ctx) {
  auto stored =
      BRV_TRY(settings.get_setting(ctx.organization_id, brenvolta_core::email::kTemplatesKey));
  // A missing document gives the default struct, not an error. Text that is stored but cannot be
  // read as EmailTemplates fails on the next line.
  if (!stored) return StoredEmailTemplates{};
  auto value = BRV_TRY(json::read_value<EmailTemplates>(stored->value));
  return StoredEmailTemplates{std::move(value), stored->version};
}

Result<std::uint64_t> update_email_templates(const EmailRepositories& repos,
                                             const OperationContext& ctx,
                                             const OperationId& operation_id,
                                             std::optional<std::uint64_t> expected_version,
                                             const EmailTemplates& templates) {
  return update_settings_document(repos, ctx, operation_id, "email_templates.update",
                                  brenvolta_core::email::kTemplatesKey, "templates",
                                  expected_version, templates);
}

Result<EmailMessage> record_sent_email(const EmailRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id,
                                       const std::optional<JobId>& job_id,
                                       const EmailMessageData& data) {
  auto sent = BRV_TRY(json::to_value(data));
  // job_id starts as null and is overwritten when a job is given, so the key is present in the
  // request either way.
  nlohmann::json request{{"data", std::move(sent)}, {"job_id", nullptr}};
  if (job_id) request["job_id"] = job_id->to_string();
  EmailRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "email.record_sent", request,
      [&](const EmailRepositories& r, const OperationContext& c) -> Result<EmailMessage> {
        // From here on the normalized copy is used, so the attachments that are checked are the
        // ones that get stored. The request keeps the data as it was sent.
        auto normalized = data.normalized();
        if (!normalized) return fail(Error::validation(std::move(normalized).error()));
        if (job_id) BRV_TRY(load_job(r.jobs(), c, *job_id));
        for (const auto& attachment : normalized->attachments) {
          auto document =
              BRV_TRY(r.documents().get_case_document(c.organization_id, attachment.document_id));
          if (!document) {
            return fail(not_found("case_document", attachment.document_id.to_string()));
          }
          // Compares two optional ids. A message for job A accepts only documents of job A, and a
          // message without a job accepts only documents without one.
          if (document->job_id != job_id) {
            ValidationErrors errors;
            // The error names the whole attachments field and not the entry at fault. The first
            // mismatch ends the operation, so later attachments are not looked at.
            errors.add("attachments", "invalid");
            return fail(Error::validation(std::move(errors)));
          }
        }
        // This moves the normalized data into the message. Code below has to read message.data,
        // because normalized no longer holds usable content.
        EmailMessage message = EmailMessage::sent(c, job_id, std::move(*normalized));
        BRV_TRY(r.messages().insert_email_message(message));
        // The details list attachments by file name in message order. With no attachments the
        // value is an empty array, not null.
        nlohmann::json file_names = nlohmann::json::array();
        for (const auto& attachment : message.data.attachments) {
          file_names.push_back(attachment.file_name);
        }
        nlohmann::json details{{"attachments", std::move(file_names)},
                               {"subject", message.data.subject},
                               {"to", message.data.to}};
        auto change = BRV_TRY(
            Change::of_record(EntityType::email_message, message, "sent", std::move(details)));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return message;
      });
}

}  // namespace brenvolta_core::services::email
