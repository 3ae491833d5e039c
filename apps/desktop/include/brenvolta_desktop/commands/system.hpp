#pragma once

// The small commands of the application itself: opening the log folder,
// logging an error the page reports, opening the notices file, and the
// update status.

#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/platform.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::commands::system {

// The name of the notices file in the resource folder.
inline constexpr std::string_view kNoticesFile = "THIRD_PARTY_NOTICES.txt";
// The number of characters of a page-reported error that are logged.
inline constexpr std::size_t kFrontendErrorChars = 500;

// The answer of update_status.
struct UpdateStatus {
  bool configured = false;
  std::string current_version;
};
void to_json(nlohmann::ordered_json& out, const UpdateStatus& status);

// Opens the log folder with the opener. No log folder: kind "io", code
// "log_unavailable", message "no log folder"; an opener failure: "io" /
// "open_failed" with the opener's text.
CommandResult<void> open_log_folder(platform::Platform& app);

// Logs the first 500 characters of `message` as "frontend: {}" at "ERROR".
void log_frontend_error(std::string_view message);

// Opens THIRD_PARTY_NOTICES.txt of the resource folder with the opener. An
// unresolvable folder or a missing file: "io" / "notices_missing" (the
// resolver's text, or the path); an opener failure: "io" / "open_failed".
CommandResult<void> open_third_party_notices(platform::Platform& app);

// Whether updates are configured, and the version "0.4.0".
UpdateStatus update_status(platform::Platform& app);

}  // namespace brenvolta_desktop_lib::commands::system
