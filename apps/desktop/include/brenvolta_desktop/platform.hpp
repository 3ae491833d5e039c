#pragma once

// The platform services that command handlers reach through the application
// handle: native file dialogs, the opener, the resource, application and
// cache folders, the updater (its configuration, installing a package, the
// restart) and events to the page. The window shell provides the real
// implementation; ScriptedPlatform (scripted_platform.hpp) answers from a
// script for tests and the headless driver.

#include <brenvolta_desktop/updater/updater.hpp>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::platform {

// A named extension filter of a file dialog ("Bilder": jpg, png, …).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;

  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// What a dialog shows: an optional title, an optional proposed file name
// (save dialogs) and, for files, an optional filter.
struct DialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> file_name;
  std::optional<FileFilter> filter;

  friend bool operator==(const DialogOptions&, const DialogOptions&) = default;
};

// The four kinds of native dialog.
enum class DialogKind { pick_file, pick_files, pick_folder, save_file };

// The platform services of the application handle. All calls may come from
// any thread; dialogs block until the user has answered. A dialog answers a
// location (a file path, or a "file" URL that the command turns into a path)
// or nothing when the user closed it without choosing.
class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::optional<std::string> pick_file(const DialogOptions& options) = 0;
  virtual std::optional<std::vector<std::string>> pick_files(const DialogOptions& options) = 0;
  virtual std::optional<std::string> pick_folder(const DialogOptions& options) = 0;
  virtual std::optional<std::string> save_file(const DialogOptions& options) = 0;

  // Hands a file path or a web address to the system's default application;
  // the error is the opener's text.
  virtual std::expected<void, std::string> open(const std::string& target) = 0;

  // The application's resource folder (where THIRD_PARTY_NOTICES.txt lies);
  // the error is the resolver's text.
  virtual std::expected<std::filesystem::path, std::string> resource_dir() = 0;

  // The per-user application folder (which holds the database); the error
  // is the resolver's text.
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;

  // The per-user cache folder of the application (which holds the copies of
  // opened documents); the error is the resolver's text.
  virtual std::expected<std::filesystem::path, std::string> cache_dir() = 0;

  // The updater's configuration: the update service address (empty when
  // none is configured) and the update-signature public key.
  virtual updater::UpdaterConfig updater_config() = 0;
  // Whether the address of the update service is configured.
  bool updater_configured() { return !updater_config().endpoint.empty(); }
  // Installs verified package bytes over the installed program; the error
  // is the reason.
  virtual std::expected<void, std::string> install_update(std::string_view package) = 0;
  // Starts the installed program anew in place of this process. The real
  // restart comes back only when it failed (the system's text).
  virtual std::expected<void, std::string> restart() = 0;

  // Sends an event with its JSON payload to the page.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// The file-system path of a location a dialog answered: a path as it is, or
// a "file" URL (host empty or "localhost", percent-escapes decoded). Anything
// else answers the reason as text.
std::expected<std::filesystem::path, std::string> location_path(std::string_view location);

// The resource folder of an executable: "../share/kestrulan" beside its
// folder when that exists (an installed program), else the executable's own
// folder (a build tree).
std::filesystem::path resource_dir_of(const std::filesystem::path& executable);

// The running program's executable (/proc/self/exe); the error is the
// operating system's text.
std::expected<std::filesystem::path, std::string> current_executable();

}  // namespace brenvolta_desktop_lib::platform
