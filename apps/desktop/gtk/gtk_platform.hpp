#pragma once

// The platform services of the real window: GtkFileChooserNative dialogs,
// the GIO opener, events evaluated in the page, and the updater that
// installs over the program folder and starts the program again.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <brenvolta_desktop/platform.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace brenvolta_desktop_lib::shell {

// What the updater is registered with: its configuration, and the program
// as it was started (its path, read before any update replaced the file,
// and its arguments) to install over and to start again.
struct UpdaterRegistration {
  updater::UpdaterConfig config;
  std::filesystem::path executable;
  std::vector<std::string> args;
};

// The registration of this process: the build's update settings, with the
// package targets of an installed program when it runs from one.
UpdaterRegistration register_updater(int argc, char** argv);

class GtkPlatform final : public platform::Platform {
 public:
  // `window` and `view` are the main window and its web view; they outlive
  // this object.
  GtkPlatform(GtkWindow* window, WebKitWebView* view, UpdaterRegistration updater)
      : window_(window), view_(view), updater_(std::move(updater)) {}

  // Dialogs run on the main thread, answered through their response
  // signal, while the asking task waits. Asked on the main thread itself
  // (which would need a nested main loop) a dialog answers nothing.
  std::optional<std::string> pick_file(const platform::DialogOptions& options) override;
  std::optional<std::vector<std::string>> pick_files(
      const platform::DialogOptions& options) override;
  std::optional<std::string> pick_folder(const platform::DialogOptions& options) override;
  std::optional<std::string> save_file(const platform::DialogOptions& options) override;

  // Hands an absolute file path or an address with a scheme to the
  // system's default application (g_app_info_launch_default_for_uri).
  std::expected<void, std::string> open(const std::string& target) override;

  std::expected<std::filesystem::path, std::string> resource_dir() override;
  // The per-user application folder (setup::application_folder).
  std::expected<std::filesystem::path, std::string> app_data_dir() override;
  // The per-user cache folder (setup::cache_folder).
  std::expected<std::filesystem::path, std::string> cache_dir() override;
  updater::UpdaterConfig updater_config() override { return updater_.config; }
  // Installs into the program folder of the started program
  // (updater::install_target_of).
  std::expected<void, std::string> install_update(std::string_view package) override;
  // Executes the started program's path again with its arguments; the lock
  // file, the database and the single-instance socket are close-on-exec.
  std::expected<void, std::string> restart() override;

  // Calls window.__kestrulanEvent(event, payload) in the page.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  // The window has gone (main thread, as it is destroyed): the main loop
  // carries out no more requests, so a dialog asked for answers none and
  // the opener fails, also for a task that already waits for either; no
  // event reaches the page.
  void close() { closed_ = true; }

 private:
  std::optional<std::vector<std::string>> ask(platform::DialogKind kind,
                                              const platform::DialogOptions& options);

  GtkWindow* window_;
  WebKitWebView* view_;
  UpdaterRegistration updater_;
  std::atomic<bool> closed_ = false;
};

// The opener on the calling thread; the error is GIO's text.
std::expected<void, std::string> open_with_default_application(const std::string& target);

}  // namespace brenvolta_desktop_lib::shell
