// The settings documents of invoicing: the configuration ("invoicing") and
// the line templates ("line_templates").
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/steps.hpp>

namespace brenvolta_core::services::invoicing {

using invoice::InvoicingConfig;
using invoice::LineTemplates;

namespace {

constexpr std::string_view kConfigKey = "invoicing";
constexpr std::string_view kTemplatesKey = "line_templates";

nlohmann::json expected_value(std::optional<std::uint64_t> expected_version) {
  if (!expected_version) return nullptr;
  return *expected_version;
}

// The shared update: normalize, store at the expected version, record the
// change; the new version is the operation's result.
template <typename Record>
Result<std::uint64_t> update_document(const InvoicingRepositories& repos,
                                      const OperationContext& ctx, const OperationId& operation_id,
                                      std::string_view name, std::string_view key,
                                      std::string_view record_key,
                                      std::optional<std::uint64_t> expected_version,
                                      const Record& record) {
  auto record_value = BRV_TRY(json::to_value(record));
  const nlohmann::json request{{std::string(record_key), std::move(record_value)},
                               {"expected_version", expected_value(expected_version)}};
  InvoicingRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, name, request,
      [&](const InvoicingRepositories& r, const OperationContext& c) -> Result<std::uint64_t> {
        auto normalized = record.normalized();
        if (!normalized) {
          return fail(Error::validation(std::move(normalized).error()));
        }
        return put_config_setting(r, c, operation_id, key, expected_version, *normalized);
      });
}

}  // namespace

Result<std::pair<InvoicingConfig, std::uint64_t>> invoicing_config(
    ports::SettingsRepository& settings, const OperationContext& ctx) {
  auto stored = BRV_TRY(settings.get_setting(ctx.organization_id, kConfigKey));
  if (!stored) return fail(Error::rule("invoicing_not_configured"));
  auto config = BRV_TRY(json::read_value<InvoicingConfig>(stored->value));
  return std::pair{std::move(config), stored->version};
}

Result<std::pair<LineTemplates, std::optional<std::uint64_t>>> line_templates(
    ports::SettingsRepository& settings, const OperationContext& ctx) {
  auto stored = BRV_TRY(settings.get_setting(ctx.organization_id, kTemplatesKey));
  if (!stored) return std::pair{LineTemplates{}, std::optional<std::uint64_t>()};
  auto templates = BRV_TRY(json::read_value<LineTemplates>(stored->value));
  return std::pair{std::move(templates), std::optional<std::uint64_t>(stored->version)};
}

Result<std::uint64_t> update_invoicing_config(const InvoicingRepositories& repos,
                                              const OperationContext& ctx,
                                              const OperationId& operation_id,
                                              std::optional<std::uint64_t> expected_version,
                                              const InvoicingConfig& config) {
  return update_document(repos, ctx, operation_id, "invoicing_config.update", kConfigKey, "config",
                         expected_version, config);
}

Result<std::uint64_t> update_line_templates(const InvoicingRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            std::optional<std::uint64_t> expected_version,
                                            const LineTemplates& templates) {
  return update_document(repos, ctx, operation_id, "line_templates.update", kTemplatesKey,
                         "templates", expected_version, templates);
}

}  // namespace brenvolta_core::services::invoicing
