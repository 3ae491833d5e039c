#pragma once

// The small commands of the application itself: opening the log folder,
// logging an error the page reports, opening the notices file, and the
// update commands: the update status, looking for an update, and installing
// one after a verified backup, with its progress sent to the page.

#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/platform.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_desktop/updater/updater.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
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

// The event that carries an installation's progress to the page.
inline constexpr std::string_view kProgressEvent = "update-progress";

// The payload of "update-progress": the phase ("backup", "download" or
// "install"), the package bytes received so far and the package's length
// when known.
struct Progress {
  std::string phase;
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};
void to_json(nlohmann::ordered_json& out, const Progress& progress);

// The answer of check_for_update when an update exists.
struct UpdateInfo {
  std::string version;
  std::optional<std::int64_t> date;  // Unix seconds
  std::optional<std::string> notes;
};
void to_json(nlohmann::ordered_json& out, const UpdateInfo& info);

// An update found, with the updater that found it.
struct FoundUpdate {
  updater::Updater updater;
  updater::Update update;
};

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

// Logs "update: {text}" at "ERROR" and answers kind "update", code
// "update_failed", message `text`.
CommandError update_error(std::string_view text);

// Looks for an update with a new updater for the configured address. No
// address, a malformed one, one that is not https or an unusable public key:
// update_error. A failed check: "update" / "update_server_unreachable" with
// the updater's text, not logged. None when the service offers nothing
// newer than the running version. `stop` ends the wait for the service (the
// program closes).
CommandResult<std::optional<FoundUpdate>> find_update(platform::Platform& app,
                                                      std::stop_token stop = {});

// find_update, answered as UpdateInfo (none: no update). Nothing is kept.
CommandResult<std::optional<UpdateInfo>> check_for_update(platform::Platform& app,
                                                          std::stop_token stop = {});

// The backup step of install_update: under the store lock (closed store:
// database_unavailable) update::pre_update_backup into `dir`; answers the
// new backup folder as display text; its error through CommandError::from.
CommandResult<std::string> backup_before_update(state::AppState& state,
                                                const std::filesystem::path& dir);

// Installs the update that find_update finds now (none: "update" /
// "no_update" / "no update available", no event, no backup): sends the
// "backup" event, writes the verified backup into "backups/vor-update" of
// the application folder, logs "update {} -> {}: backup {}", downloads the
// package with one "download" event per chunk and verifies it (failures:
// update_error, the database stays open), sends the "install" event, closes
// the store, installs, logs "update installed, restarting" and restarts. A
// failed installation or restart reopens the store and answers
// update_error. One installation at a time: a second one meanwhile answers
// update_error. `stop` ends the waits for the service, the download's too
// (the program closes: a failed download whose text says so); requested by
// the time the installation is done, the program is not restarted (the
// log says the new version runs at the next start) and the store stays
// closed.
CommandResult<void> install_update(platform::Platform& app, state::AppState& state,
                                   std::stop_token stop = {});

}  // namespace brenvolta_desktop_lib::commands::system
