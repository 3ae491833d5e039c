/*
 * Prepares the program's start: it names the per-user folders, creates folders privately, begins
 * the log and opens the workspace database. application_folder() and cache_folder() both go
 * through user_folder(), which reads the environment. run_setup() instead takes its folder from
 * the caller.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/version.hpp>
#include <brenvolta_store/sqlite_library.hpp>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace brenvolta_desktop_lib {

std::string_view build_os() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#else
  return "unknown";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

namespace setup {

namespace {

// $<variable> when it is an absolute path, else $HOME/<fallback>, joined
// with the application identifier.
std::expected<std::filesystem::path, std::string> user_folder(const char* variable,
                                                              const char* fallback,
                                                              std::string_view what) {
  std::filesystem::path base;
  const char* xdg = std::getenv(variable);
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / fallback;
  } else {
    return std::unexpected(fmt::format("no {} folder: neither {} nor HOME is set", what, variable));
  }
  return base / kAppIdentifier;
}

}  // namespace

std::expected<std::filesystem::path, std::string> application_folder() {
  return user_folder("XDG_CONFIG_HOME", ".config", "configuration");
}

std::expected<std::filesystem::path, std::string> cache_folder() {
  return user_folder("XDG_CACHE_HOME", ".cache", "cache");
}

std::string start_line() {
  return fmt::format("{} {} started ({} {})", kProductName, kAppVersion, build_os(), build_arch());
}

// Creates the folder and its missing parents with mode 0700. Folders that already exist keep the
// mode they have.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  // Saved at once, since the calls below can change errno.
  int error = errno;
  std::error_code ec;
  if (error == EEXIST && std::filesystem::is_directory(folder, ec)) return {};
  const auto parent = folder.parent_path();
  if (error == ENOENT && !parent.empty() && parent != folder) {
    if (auto made = create_private_folders(parent); !made) return made;
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    error = errno;
    // The folder can exist by now: another process made it, or the path ended in a slash, so that
    // creating the parent of a/b/ made a/b itself.
    if (error == EEXIST && std::filesystem::is_directory(folder, ec)) return {};
  }
  return std::unexpected(std::system_category().message(error));
}

std::expected<std::unique_ptr<state::AppState>, std::string> run_setup(
    const std::filesystem::path& folder, state::EmailServices email) {
  // Comes first, so a refused library leaves nothing on disk and opens no database.
  if (auto refused = brenvolta_store::sqlite::refuse_loaded_library()) {
    return std::unexpected(std::move(*refused));
  }
  if (auto made = create_private_folders(folder); !made) return std::unexpected(made.error());
  const auto logs = folder / "logs";
  // Logging is optional: if its folder or init() fails, the start goes on without it.
  if (create_private_folders(logs) && diagnostics::init(logs)) {
    diagnostics::log(diagnostics::kInfo, start_line());
  }
  return state::AppState::open(folder / "kestrulan.db", std::move(email));
}

}  // namespace setup
}  // namespace brenvolta_desktop_lib
