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

// Reads and replaces two settings documents, the invoicing configuration and the line templates.
// The readers differ when nothing is stored: a missing configuration is a rule error, while
// missing templates give an empty default without a version. Both updates pass the expected
// version on to update_settings_document and return the version it yields.
constexpr std::string_view kConfigKey = "invoicing";
constexpr std::string_view kTemplatesKey = "line_templates";

}  // namespace

Result<std::pair<InvoicingConfig, std::uint64_t>> invoicing_config(
    ports::SettingsRepository& settings, const OperationContext& ctx) {
  auto stored = BRV_TRY(settings.get_setting(ctx.organization_id, kConfigKey));
  // No default is possible here: issuing and cancelling take number series and issuer from the
  // configuration. Both read it before drawing a number, so this error leaves the counters alone.
  if (!stored) return fail(Error::rule("invoicing_not_configured"));
  auto config = BRV_TRY(json::read_value<InvoicingConfig>(stored->value));
  // The version travels with the value because issued documents store it as config_version in
  // their snapshot.
  return std::pair{std::move(config), stored->version};
}

Result<std::pair<LineTemplates, std::optional<std::uint64_t>>> line_templates(
    ports::SettingsRepository& settings, const OperationContext& ctx) {
  auto stored = BRV_TRY(settings.get_setting(ctx.organization_id, kTemplatesKey));
  // The empty version tells never stored apart from stored but empty templates.
  // update_line_templates takes its expected version in the same optional form.
  if (!stored) return std::pair{LineTemplates{}, std::optional<std::uint64_t>()};
  auto templates = BRV_TRY(json::read_value<LineTemplates>(stored->value));
  return std::pair{std::move(templates), std::optional<std::uint64_t>(stored->version)};
}

Result<std::uint64_t> update_invoicing_config(const InvoicingRepositories& repos,
                                              const OperationContext& ctx,
                                              const OperationId& operation_id,
                                              std::optional<std::uint64_t> expected_version,
                                              const InvoicingConfig& config) {
  // Written under the key invoicing_config reads; the two have to change together.
  return update_settings_document(repos, ctx, operation_id, "invoicing_config.update", kConfigKey,
                                  "config", expected_version, config);
}

Result<std::uint64_t> update_line_templates(const InvoicingRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            std::optional<std::uint64_t> expected_version,
                                            const LineTemplates& templates) {
  return update_settings_document(repos, ctx, operation_id, "line_templates.update", kTemplatesKey,
                                  "templates", expected_version, templates);
}

}  // namespace brenvolta_core::services::invoicing
