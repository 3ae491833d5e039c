#pragma once

// The setup step: the program's own start-up work. It prepares the per-user
// application folder and its "logs" folder, starts the diagnostic log with
// its panic hook and start line, and opens the shared application state on
// "kestrulan.db" in that folder. Only an SQLite library that is too old or
// an application folder that cannot be made stops it; a missing log folder
// or a database that cannot be opened does not.

#include <brenvolta_desktop/state.hpp>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace brenvolta_desktop_lib::setup {

// The per-user application folder: $XDG_CONFIG_HOME (when set to an
// absolute path), else $HOME/.config, joined with the application
// identifier. The error says that neither is available.
std::expected<std::filesystem::path, std::string> application_folder();

// The per-user cache folder of the application: $XDG_CACHE_HOME (when set to
// an absolute path), else $HOME/.cache, joined with the application
// identifier. The error says that neither is available.
std::expected<std::filesystem::path, std::string> cache_folder();

// "Kestrulan 0.4.0 started ({os} {arch})" with the build's system and
// architecture.
std::string start_line();

// Creates `folder` and every missing parent, each new folder with mode 0700;
// an existing folder is accepted as it is. The error is the system's text.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder);

// Runs the setup step with `folder` as the application folder:
//   0. refuse an SQLite library older than the oldest the program works
//      with (brenvolta_store::sqlite::refuse_loaded_library: its text, and
//      nothing else happens);
//   1. create it (failure: the system's text, and nothing else happens);
//   2. create "logs" inside; when that works and this is the first log
//      folder of the process, start the log, install the panic hook and
//      write the start line at "INFO"; a failure is ignored;
//   3. open AppState on "kestrulan.db" in the folder with `email`.
std::expected<std::unique_ptr<state::AppState>, std::string> run_setup(
    const std::filesystem::path& folder, state::EmailServices email);

}  // namespace brenvolta_desktop_lib::setup
