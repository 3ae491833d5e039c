// The e-mail services: the mail account and templates documents and the
// record of a sent message.
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/email.hpp>
#include <brenvolta_core/services/steps.hpp>

namespace brenvolta_core::services::email {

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
  return update_settings_document(repos, ctx, operation_id, "email_settings.update",
                                  brenvolta_core::email::kSettingsKey, "settings", expected_version,
                                  settings);
}

}  // namespace brenvolta_core::services::email
