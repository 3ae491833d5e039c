/*
 * Turns file locations into paths, finds the program's own file and resource folder, and answers
 * platform requests from values set beforehand instead of a real desktop. In ScriptedPlatform, the
 * setters and queue_dialog() prepare answers, the pickers and folder calls hand them out, and
 * shown_dialogs(), opened() and restarts() report what was asked. This state is shared under
 * mutex_, which is released before an update is installed or a listener is called.
 */
#include <brenvolta_desktop/platform.hpp>
#include <brenvolta_desktop/scripted_platform.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <system_error>

namespace brenvolta_desktop_lib::platform {

namespace {

// Value of one hex digit in either case, or -1, which location_path() takes as a broken escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::filesystem::path, std::string> location_path(std::string_view location) {
  constexpr std::string_view kScheme = "file://";
  if (!location.starts_with(kScheme)) {
    if (location.starts_with("/")) return std::filesystem::path(location);
    return std::unexpected("not a file path: " + std::string(location));
  }
  std::string_view rest = location.substr(kScheme.size());
  const auto slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (slash == std::string_view::npos || (!host.empty() && host != "localhost")) {
    return std::unexpected("not a local file URL: " + std::string(location));
  }
  rest.remove_prefix(slash);
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A query or fragment ends the path; an escaped %3F or %23 is decoded further down and stays
    // part of it.
    if (rest[i] == '?' || rest[i] == '#') break;
    if (rest[i] != '%') {
      decoded.push_back(rest[i]);
      continue;
    }
    // Both digits must lie inside the text: in /a%4 the percent sign is at 2 and 2 + 2 < 4 fails,
    // so the escape is refused.
    const int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    if (high < 0 || low < 0) return std::unexpected("invalid escape in " + std::string(location));
    const char byte = static_cast<char>(high * 16 + low);
    // A NUL byte would end the path early once it is passed on as a C string.
    if (byte == '\0') return std::unexpected("invalid escape in " + std::string(location));
    decoded.push_back(byte);
    i += 2;
  }
  return std::filesystem::path(decoded);
}

// /usr/bin/app gives /usr/share/kestrulan when that folder exists, else /usr/bin. An error while
// looking counts as not there.
std::filesystem::path resource_dir_of(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  const auto installed = folder.parent_path() / "share" / "kestrulan";
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return folder;
}

std::expected<std::filesystem::path, std::string> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return path;
}

ScriptedPlatform::ScriptedPlatform(std::filesystem::path resources)
    : resources_(std::move(resources)) {}

void ScriptedPlatform::queue_dialog(DialogAnswer answer) {
  std::lock_guard guard(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<ShownDialog> ScriptedPlatform::shown_dialogs() const {
  std::lock_guard guard(mutex_);
  return shown_;
}

std::vector<std::string> ScriptedPlatform::opened() const {
  std::lock_guard guard(mutex_);
  return opened_;
}

void ScriptedPlatform::fail_opener(std::optional<std::string> text) {
  std::lock_guard guard(mutex_);
  opener_failure_ = std::move(text);
}

void ScriptedPlatform::set_app_data_dir(std::optional<std::filesystem::path> folder) {
  std::lock_guard guard(mutex_);
  app_data_dir_ = std::move(folder);
}

void ScriptedPlatform::set_cache_dir(std::optional<std::filesystem::path> folder) {
  std::lock_guard guard(mutex_);
  cache_dir_ = std::move(folder);
}

void ScriptedPlatform::set_updater_config(updater::UpdaterConfig config) {
  std::lock_guard guard(mutex_);
  updater_config_ = std::move(config);
}

void ScriptedPlatform::set_install_target(std::optional<updater::InstallTarget> target) {
  std::lock_guard guard(mutex_);
  install_target_ = std::move(target);
}

int ScriptedPlatform::restarts() const {
  std::lock_guard guard(mutex_);
  return restarts_;
}

void ScriptedPlatform::set_event_listener(EventListener listener) {
  std::lock_guard guard(mutex_);
  listener_ = std::move(listener);
}

// Takes answers in the order queued, whatever the dialog's kind. The dialog is recorded even when
// no answer is left, and an answer without paths reads the same as an empty queue: the result is
// nullopt, never an empty list.
std::optional<std::vector<std::string>> ScriptedPlatform::next_answer(
    DialogKind kind, const DialogOptions& options) {
  std::lock_guard guard(mutex_);
  shown_.push_back({kind, options});
  if (answers_.empty()) return std::nullopt;
  DialogAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  if (answer.paths.empty()) return std::nullopt;
  return std::move(answer.paths);
}

std::optional<std::string> ScriptedPlatform::first_of(DialogKind kind,
                                                      const DialogOptions& options) {
  auto paths = next_answer(kind, options);
  if (!paths) return std::nullopt;
  // front() is valid because next_answer() never returns an empty list.
  return std::move(paths->front());
}

std::optional<std::string> ScriptedPlatform::pick_file(const DialogOptions& options) {
  return first_of(DialogKind::pick_file, options);
}

std::optional<std::vector<std::string>> ScriptedPlatform::pick_files(const DialogOptions& options) {
  return next_answer(DialogKind::pick_files, options);
}

std::optional<std::string> ScriptedPlatform::pick_folder(const DialogOptions& options) {
  return first_of(DialogKind::pick_folder, options);
}

std::optional<std::string> ScriptedPlatform::save_file(const DialogOptions& options) {
  return first_of(DialogKind::save_file, options);
}

std::expected<void, std::string> ScriptedPlatform::open(const std::string& target) {
  std::lock_guard guard(mutex_);
  // A refused target is not recorded in opened_; the failure stays until fail_opener() is given
  // nullopt.
  if (opener_failure_) return std::unexpected(*opener_failure_);
  opened_.push_back(target);
  return {};
}

std::expected<std::filesystem::path, std::string> ScriptedPlatform::resource_dir() {
  std::lock_guard guard(mutex_);
  return resources_;
}

std::expected<std::filesystem::path, std::string> ScriptedPlatform::app_data_dir() {
  std::lock_guard guard(mutex_);
  if (!app_data_dir_) return std::unexpected(std::string("no application folder"));
  return *app_data_dir_;
}

std::expected<std::filesystem::path, std::string> ScriptedPlatform::cache_dir() {
  std::lock_guard guard(mutex_);
  // Unlike app_data_dir(), an unset folder is no error here: the user's own cache folder is used.
  if (!cache_dir_) return setup::cache_folder();
  return *cache_dir_;
}

updater::UpdaterConfig ScriptedPlatform::updater_config() {
  std::lock_guard guard(mutex_);
  return updater_config_;
}

std::expected<void, std::string> ScriptedPlatform::install_update(std::string_view package) {
  std::optional<updater::InstallTarget> target;
  {
    // The target is copied so that the installation runs without holding the lock.
    std::lock_guard guard(mutex_);
    target = install_target_;
  }
  if (!target) return std::unexpected(std::string("no program folder to install into"));
  return updater::install_package(package, *target);
}

std::expected<void, std::string> ScriptedPlatform::restart() {
  std::lock_guard guard(mutex_);
  ++restarts_;
  return {};
}

void ScriptedPlatform::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  EventListener listener;
  {
    std::lock_guard guard(mutex_);
    // The listener is called as a copy, outside the lock, so it can call back into this object or
    // replace itself.
    listener = listener_;
  }
  if (listener) listener(event, payload);
}

}  // namespace brenvolta_desktop_lib::platform
