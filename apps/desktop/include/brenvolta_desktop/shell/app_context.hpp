#pragma once

// The application context: the built-in description of the application that
// the window shell needs before anything else runs (identity, the main
// window, the page's origin, the embedded front-end files). Nothing in it
// changes at run time. Start-up builds it on a thread of its own with an
// 8 MiB stack and waits for that thread.

#include <brenvolta_desktop/frontend_files.hpp>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::app_context {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", empty when none
  std::string build;        // after "+", empty when none

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]" (numbers without leading zeros).
std::expected<SemanticVersion, std::string> parse_version(std::string_view text);

// The order of versions: major, minor and patch numerically; then the
// pre-release (a version with one sorts before the same version without);
// then the build metadata (none sorts first). Pre-release and build
// metadata compare identifier by identifier, numeric ones numerically and
// before alphanumeric ones, ASCII order otherwise, a shorter list first when
// one is a prefix of the other.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// The main window and its web view.
struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Kestrulan";
  int width = 1320;  // initial inner size, logical pixels
  int height = 860;
  int min_width = 1024;
  int min_height = 680;
  bool resizable = true;
  // Developer tools: on in debug builds only.
  bool developer_tools = false;
};

struct AppContext {
  std::string product_name;
  SemanticVersion version;
  WindowConfig main_window;
  const frontend::FileTable* files = nullptr;
};

// The context of this build over `files`; fails only when a built-in value is
// invalid.
std::expected<AppContext, std::string> build(const frontend::FileTable& files);

// The address the main window opens: the application's origin and its page.
std::string page_address(const WindowConfig& window);

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

enum class ThreadFailure { not_created, build_failed };

// Runs `make` on a new thread with a kContextStackSize stack, waits for it
// and answers its result. A thread that cannot be made is not_created; a
// `make` that fails or throws is build_failed (its text goes to `detail`).
std::expected<AppContext, ThreadFailure> build_on_own_thread(
    const std::function<std::expected<AppContext, std::string>()>& make, std::string* detail);

}  // namespace brenvolta_desktop_lib::app_context
