#pragma once

// The platform services of the real window: GtkFileChooserNative dialogs,
// the GIO opener and events evaluated in the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <brenvolta_desktop/platform.hpp>

namespace brenvolta_desktop_lib::shell {

class GtkPlatform final : public platform::Platform {
 public:
  // `window` and `view` are the main window and its web view; they outlive
  // this object.
  GtkPlatform(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {}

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
  bool updater_configured() override { return false; }

  // Calls window.__kestrulanEvent(event, payload) in the page.
  void emit(std::string_view event, const nlohmann::json& payload) override;

 private:
  std::optional<std::vector<std::string>> ask(platform::DialogKind kind,
                                              const platform::DialogOptions& options);

  GtkWindow* window_;
  WebKitWebView* view_;
};

// The opener on the calling thread; the error is GIO's text.
std::expected<void, std::string> open_with_default_application(const std::string& target);

}  // namespace brenvolta_desktop_lib::shell
