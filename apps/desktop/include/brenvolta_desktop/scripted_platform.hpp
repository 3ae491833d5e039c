#pragma once

// The platform services of tests and the headless driver: dialogs answered
// from a queue, the opener only noting what it was asked to open, events
// handed to a listener, updates installed into a given program folder and
// restarts only counted. Thread-safe.

#include <brenvolta_desktop/platform.hpp>
#include <brenvolta_desktop/updater/package.hpp>
#include <deque>
#include <functional>
#include <mutex>

namespace brenvolta_desktop_lib::platform {

// One queued dialog answer: the chosen locations, or a cancel.
struct DialogAnswer {
  std::vector<std::string> paths;  // empty = cancelled
  static DialogAnswer cancel() { return {}; }
};

// A dialog that was shown, with its options.
struct ShownDialog {
  DialogKind kind;
  DialogOptions options;
};

class ScriptedPlatform final : public Platform {
 public:
  using EventListener =
      std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

  // `resources` is the folder resource_dir() answers.
  explicit ScriptedPlatform(std::filesystem::path resources = {});

  // Queues the answer of the next dialog. With an empty queue a dialog is
  // cancelled. A single-location dialog takes the first path of its answer.
  void queue_dialog(DialogAnswer answer);
  // Every dialog shown so far, oldest first.
  std::vector<ShownDialog> shown_dialogs() const;
  // Every target the opener was asked to open, oldest first.
  std::vector<std::string> opened() const;
  // Makes the opener fail with `text` from now on (none: succeed again).
  void fail_opener(std::optional<std::string> text);
  // The folder app_data_dir() answers (none: the resolver fails).
  void set_app_data_dir(std::optional<std::filesystem::path> folder);
  // The folder cache_dir() answers (none: the user's, setup::cache_folder).
  void set_cache_dir(std::optional<std::filesystem::path> folder);
  // The configuration updater_config() answers (by default none is set).
  void set_updater_config(updater::UpdaterConfig config);
  // Where install_update() installs (none: it fails).
  void set_install_target(std::optional<updater::InstallTarget> target);
  // How often restart() was asked.
  int restarts() const;
  // The listener that receives every emitted event (none: events are dropped).
  void set_event_listener(EventListener listener);

  std::optional<std::string> pick_file(const DialogOptions& options) override;
  std::optional<std::vector<std::string>> pick_files(const DialogOptions& options) override;
  std::optional<std::string> pick_folder(const DialogOptions& options) override;
  std::optional<std::string> save_file(const DialogOptions& options) override;
  std::expected<void, std::string> open(const std::string& target) override;
  std::expected<std::filesystem::path, std::string> resource_dir() override;
  std::expected<std::filesystem::path, std::string> app_data_dir() override;
  std::expected<std::filesystem::path, std::string> cache_dir() override;
  updater::UpdaterConfig updater_config() override;
  std::expected<void, std::string> install_update(std::string_view package) override;
  std::expected<void, std::string> restart() override;
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

 private:
  std::optional<std::vector<std::string>> next_answer(DialogKind kind,
                                                      const DialogOptions& options);
  std::optional<std::string> first_of(DialogKind kind, const DialogOptions& options);

  mutable std::mutex mutex_;
  std::filesystem::path resources_;
  std::deque<DialogAnswer> answers_;
  std::vector<ShownDialog> shown_;
  std::vector<std::string> opened_;
  std::optional<std::string> opener_failure_;
  std::optional<std::filesystem::path> app_data_dir_;
  std::optional<std::filesystem::path> cache_dir_;
  updater::UpdaterConfig updater_config_;
  std::optional<updater::InstallTarget> install_target_;
  int restarts_ = 0;
  EventListener listener_;
};

}  // namespace brenvolta_desktop_lib::platform
