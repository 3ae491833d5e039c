/*
 * Carries out the desktop program's own tasks: opening the log folder and the notices file,
 * logging frontend errors, and finding and installing updates. Checking and installing share
 * find_update, which builds an updater from the platform's configuration and asks it for a release
 * newer than the running version. An installation runs in a fixed order: take the slot, find the
 * update, back up the store, download, close the store, install, restart. Failures before the
 * store is closed leave it open, and a failed install or restart reopens it. Progress goes to the
 * frontend as events, while the outcome is the command's result.
 */
#include <fmt/format.h>

#include <atomic>
#include <brenvolta_desktop/commands/system.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_desktop/update.hpp>
#include <brenvolta_desktop/version.hpp>
#include <system_error>

namespace brenvolta_desktop_lib::commands::system {

namespace {

// Shared by the folder and notices commands so that both report a failed open under the same code,
// open_failed, with the platform's text.
CommandResult<void> open_with(platform::Platform& app, const std::string& target) {
  auto opened = app.open(target);
  if (!opened) return fail(CommandError::make("io", "open_failed", std::move(opened).error()));
  return {};
}

// Set while an installation runs; a second one is refused meanwhile.
std::atomic<bool> installing{false};

// Holds the installing flag for one scope. Copying is deleted because two objects that both
// believe they took the flag would clear it twice.
class InstallationSlot {
 public:
  // exchange sets the flag and returns its former value in one atomic step. The first caller sees
  // false and takes the slot; a second caller sees true and gets taken_ == false, with no gap
  // between test and set.
  InstallationSlot() : taken_(!installing.exchange(true)) {}
  InstallationSlot(const InstallationSlot&) = delete;
  InstallationSlot& operator=(const InstallationSlot&) = delete;
  ~InstallationSlot() {
    // Only the holder clears the flag; a refused second call would otherwise free the slot of the
    // installation still running.
    if (taken_) installing.store(false);
  }
  bool taken() const { return taken_; }

 private:
  bool taken_;
};

// Events are best effort: a failure to send one changes nothing.
void send_progress(platform::Platform& app, Progress progress) {
  // Both building the JSON and emitting it may throw. install_update calls this between its steps
  // and from the download callback, where an escaping exception would break off the update.
  try {
    app.emit(kProgressEvent, nlohmann::ordered_json(progress));
  } catch (...) {
  }
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const UpdateStatus& status) {
  out = nlohmann::ordered_json::object();
  out["configured"] = status.configured;
  out["current_version"] = status.current_version;
}

void to_json(nlohmann::ordered_json& out, const Progress& progress) {
  out = nlohmann::ordered_json::object();
  out["phase"] = progress.phase;
  out["downloaded"] = progress.downloaded;
  // The key is present even when the size is unknown; the frontend then reads null, not a missing
  // member.
  out["total"] = nullptr;
  if (progress.total) out["total"] = *progress.total;
}

void to_json(nlohmann::ordered_json& out, const UpdateInfo& info) {
  out = nlohmann::ordered_json::object();
  out["version"] = info.version;
  // Date and notes are optional in a release, so both start as null and are overwritten only when
  // present.
  out["date"] = nullptr;
  if (info.date) out["date"] = *info.date;
  out["notes"] = nullptr;
  if (info.notes) out["notes"] = *info.notes;
}

CommandResult<void> open_log_folder(platform::Platform& app) {
  const auto folder = diagnostics::log_dir();
  if (!folder) return fail(CommandError::make("io", "log_unavailable", "no log folder"));
  return open_with(app, text::display(*folder));
}

void log_frontend_error(std::string_view message) {
  // The message is cut to kFrontendErrorChars characters, so one frontend error cannot fill the
  // log.
  diagnostics::log(diagnostics::kError,
                   fmt::format("frontend: {}", text::first_chars(message, kFrontendErrorChars)));
}

CommandResult<void> open_third_party_notices(platform::Platform& app) {
  auto folder = app.resource_dir();
  if (!folder) return fail(CommandError::make("io", "notices_missing", std::move(folder).error()));
  const auto path = *folder / kNoticesFile;
  std::error_code ec;
  // The error_code overload does not throw; if the check itself fails it returns false, and the
  // command answers notices_missing with the path that was tried.
  if (!std::filesystem::exists(path, ec)) {
    return fail(CommandError::make("io", "notices_missing", text::display(path)));
  }
  return open_with(app, text::display(path));
}

UpdateStatus update_status(platform::Platform& app) {
  return {app.updater_configured(), std::string(kAppVersion)};
}

// Logs the text and returns the matching error, so a caller that wraps its failure in this
// function needs no log line of its own.
CommandError update_error(std::string_view text) {
  diagnostics::log(diagnostics::kError, fmt::format("update: {}", text));
  return CommandError::make("update", "update_failed", std::string(text));
}

// Three outcomes: an error, an empty optional when there is no newer release, or the update
// together with its updater.
CommandResult<std::optional<FoundUpdate>> find_update(platform::Platform& app,
                                                      std::stop_token stop) {
  const auto config = app.updater_config();
  if (config.endpoint.empty()) {
    return fail(update_error("no update service address is configured"));
  }
  auto endpoint = updater::parse_address(config.endpoint);
  if (!endpoint) return fail(update_error(endpoint.error()));
  auto made = updater::make_updater(*endpoint, config);
  if (!made) return fail(update_error(made.error()));
  auto found = updater::check(*made, kAppVersion, std::move(stop));
  if (!found) {
    // A failed check has its own code, which lets the frontend tell an unreachable server from a
    // wrong configuration, reported as update_failed.
    return fail(
        CommandError::make("update", "update_server_unreachable", std::move(found).error()));
  }
  if (!*found) return std::optional<FoundUpdate>();
  // The updater travels with the update because install_update downloads through the same one.
  return std::optional<FoundUpdate>(FoundUpdate{std::move(*made), std::move(**found)});
}

CommandResult<std::optional<UpdateInfo>> check_for_update(platform::Platform& app,
                                                          std::stop_token stop) {
  auto found = BRV_TRY(find_update(app, std::move(stop)));
  if (!found) return std::optional<UpdateInfo>();
  const auto& release = found->update.release;
  return std::optional<UpdateInfo>(UpdateInfo{release.version, release.date, release.notes});
}

// Returns the backup folder as display text, which install_update writes to the log. The backup is
// made through state.with, so the store must still be open.
CommandResult<std::string> backup_before_update(state::AppState& state,
                                                const std::filesystem::path& dir) {
  return state.with([&](brenvolta_store::Store& store) -> CommandResult<std::string> {
    auto folder = update::pre_update_backup(store, dir);
    if (!folder) return fail(CommandError::from(std::move(folder).error()));
    return text::display(*folder);
  });
}

CommandResult<void> install_update(platform::Platform& app, state::AppState& state,
                                   std::stop_token stop) {
  // Lives until the function returns, so the slot is released on every path out, including the
  // early errors.
  const InstallationSlot slot;
  if (!slot.taken()) return fail(update_error("an update is already being installed"));
  // The token is copied, not moved, because the download and the check after the installation
  // still need it.
  auto found = BRV_TRY(find_update(app, stop));
  if (!found) return fail(CommandError::make("update", "no_update", "no update available"));
  const auto& update = found->update;

  send_progress(app, {"backup", 0, std::nullopt});
  auto folder = app.app_data_dir();
  if (!folder) return fail(update_error(folder.error()));
  // The backup comes before the download, and its failure ends the update while nothing has been
  // changed yet.
  const auto backup = BRV_TRY(backup_before_update(state, *folder / "backups" / "vor-update"));
  diagnostics::log(diagnostics::kInfo,
                   fmt::format("update {} -> {}: backup {}", update.current_version,
                               update.release.version, backup));

  std::uint64_t downloaded = 0;
  auto package = updater::download(
      found->updater, update,
      [&](std::size_t chunk, std::optional<std::uint64_t> total) {
        // The callback gets the size of one chunk, while the event carries the running sum: chunks
        // of 400 and 600 bytes are reported as 400 and then 1000.
        downloaded += chunk;
        send_progress(app, {"download", downloaded, total});
      },
      stop);
  if (!package) return fail(update_error(package.error()));
  // Sends the received size as the total too, so the install phase shows a finished download even
  // if no total was ever announced.
  send_progress(app, {"install", downloaded, downloaded});

  // Closed only once the package is fully there, so a failed download leaves the store in use.
  // From here on, each path must either leave the program or reopen the store.
  state.close();
  auto installed = app.install_update(*package);
  if (installed && stop.stop_requested()) {
    // The program closes: no window comes back; the new version is in
    // place and runs at the next start. The store stays closed.
    diagnostics::log(diagnostics::kInfo,
                     "update installed; the program is closing, the new version runs at its "
                     "next start");
    return {};
  }
  if (installed) {
    diagnostics::log(diagnostics::kInfo, "update installed, restarting");
    // Reusing the variable lets a failed restart fall through to the same reopen and error path as
    // a failed installation.
    installed = app.restart();
    if (installed) return {};
  }
  // Reached when installing or restarting failed. The program keeps running, so its commands need
  // the store again before the error is returned.
  state.reopen();
  return fail(update_error(installed.error()));
}

}  // namespace brenvolta_desktop_lib::commands::system
