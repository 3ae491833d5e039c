#include <fmt/format.h>

#include <brenvolta_desktop/commands/system.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_desktop/version.hpp>
#include <system_error>

namespace brenvolta_desktop_lib::commands::system {

namespace {

CommandResult<void> open_with(platform::Platform& app, const std::string& target) {
  auto opened = app.open(target);
  if (!opened) return fail(CommandError::make("io", "open_failed", std::move(opened).error()));
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const UpdateStatus& status) {
  out = nlohmann::ordered_json::object();
  out["configured"] = status.configured;
  out["current_version"] = status.current_version;
}

CommandResult<void> open_log_folder(platform::Platform& app) {
  const auto folder = diagnostics::log_dir();
  if (!folder) return fail(CommandError::make("io", "log_unavailable", "no log folder"));
  return open_with(app, text::display(*folder));
}

void log_frontend_error(std::string_view message) {
  diagnostics::log(diagnostics::kError,
                   fmt::format("frontend: {}", text::first_chars(message, kFrontendErrorChars)));
}

CommandResult<void> open_third_party_notices(platform::Platform& app) {
  auto folder = app.resource_dir();
  if (!folder) return fail(CommandError::make("io", "notices_missing", std::move(folder).error()));
  const auto path = *folder / kNoticesFile;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return fail(CommandError::make("io", "notices_missing", text::display(path)));
  }
  return open_with(app, text::display(path));
}

UpdateStatus update_status(platform::Platform& app) {
  return {app.updater_configured(), std::string(kAppVersion)};
}

}  // namespace brenvolta_desktop_lib::commands::system
