/*
 * Gives background tasks the desktop's dialogs, opener, page events and updater, although GTK and
 * the web view belong to the main thread. A call from another thread queues its work with
 * on_main_loop and blocks on a future, which the dialog's response signal or the opener's result
 * fulfils. The atomic closed_ ends that wait and turns queued work into a refusal once the window
 * is gone. Update and restart don't touch GTK: they work from the executable path and arguments
 * recorded by register_updater at start.
 */
#include "gtk_platform.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/updater/package.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>

#include "main_loop.hpp"

namespace brenvolta_desktop_lib::shell {

namespace {

using Locations = std::optional<std::vector<std::string>>;

// "*.[jJ][pP][gG]": GTK 3 patterns match case-sensitively.
std::string pattern_of(std::string_view extension) {
  // Each letter becomes a two-case set, and glob characters are escaped so that they match only
  // themselves. For example, "7z" gives "*.7[zZ]" and "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]".
  std::string pattern = "*.";
  for (char c : extension) {
    // std::isalpha is undefined for negative values, which a plain char can hold for bytes above
    // 127, so the byte is made unsigned first.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// A chosen location: the local path of a "file" URI, else the URI itself
// (which the command refuses as an invalid path).
std::string location_of(const char* uri) {
  gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
  if (!path) return uri;
  std::string out(path);
  g_free(path);
  return out;
}

// One dialog on screen: its promise is kept exactly once.
struct DialogRun {
  std::promise<Locations> promise;
  // Setting a promise twice throws, and both on_response and free_run call answer(). The flag lets
  // the first call win and makes the later one do nothing.
  bool answered = false;

  void answer(Locations locations) {
    if (answered) return;
    answered = true;
    promise.set_value(std::move(locations));
  }
};

// Fulfils the promise that ask() waits on. Any response other than accept leaves `chosen` empty,
// so cancelling and closing the dialog both read as no choice.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<DialogRun*>(data);
  Locations chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> locations;
    GSList* uris = gtk_file_chooser_get_uris(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = uris; item; item = item->next) {
      locations.push_back(location_of(static_cast<const char*>(item->data)));
    }
    // The list and its strings belong to the caller; location_of has already copied each of them.
    g_slist_free_full(uris, g_free);
    // An accepted but empty selection is answered as none, so a present list has at least one
    // element. first() relies on this when it takes front().
    if (!locations.empty()) chosen = std::move(locations);
  }
  run->answer(std::move(chosen));
  g_object_unref(dialog);  // also frees `run`
}

// Runs when the signal connection is destroyed together with the dialog. If no response ever came,
// the waiting task still gets an answer here; after a response the call changes nothing, and only
// the memory is released.
void free_run(gpointer data, GClosure*) {
  auto* run = static_cast<DialogRun*>(data);
  run->answer(std::nullopt);
  delete run;
}

// Must run on the main thread. It returns as soon as the dialog is shown; the result arrives later
// through on_response. From the signal connection on, `run` belongs to the dialog.
void show_dialog(GtkWindow* parent, platform::DialogKind kind,
                 const platform::DialogOptions& options, DialogRun* run) {
  using platform::DialogKind;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (kind == DialogKind::pick_folder) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  if (kind == DialogKind::save_file) action = GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, kind == DialogKind::pick_files);
  if (kind == DialogKind::save_file) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.file_name) gtk_file_chooser_set_current_name(chooser, options.file_name->c_str());
  }
  // A folder choice has no file types to filter, so the filter is skipped there.
  if (options.filter && kind != DialogKind::pick_folder) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter->name.c_str());
    for (const auto& extension : options.filter->extensions) {
      gtk_file_filter_add_pattern(filter, pattern_of(extension).c_str());
    }
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), run, free_run,
                        GConnectFlags{});
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// What the main loop answers through `answer`; none once the window has
// closed, since the loop then carries out nothing more.
template <typename T>
std::optional<T> answered(std::future<T>& answer, const std::atomic<bool>& closed) {
  // Closing the window sets a flag but doesn't wake the future, so the wait is cut into slices of
  // 100 ms and the flag is read after each. An answer that is already there is returned even when
  // the window has closed.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (closed) return std::nullopt;
  }
  return answer.get();
}

// Reduces a list to its first location, for the dialogs that allow a single choice.
std::optional<std::string> first(Locations locations) {
  if (!locations) return std::nullopt;
  return std::move(locations->front());
}

}  // namespace

Locations GtkPlatform::ask(platform::DialogKind kind, const platform::DialogOptions& options) {
  // Waiting on the main thread would block the very loop that has to deliver the response, so the
  // call is refused instead of deadlocking.
  if (on_main_thread() || closed_) return std::nullopt;
  auto* run = new DialogRun;
  auto answer = run->promise.get_future();
  // The kind and the options are captured by value: when the window closes, the caller may return,
  // and its options go away, before this task runs.
  on_main_loop([this, kind, options, run] {
    // The window can close between the check above and this task. No dialog owns `run` yet at this
    // point, so it is answered and deleted by hand.
    if (closed_) {
      run->answer(std::nullopt);
      delete run;
      return;
    }
    show_dialog(window_, kind, options, run);
  });
  // Two kinds of none are merged: the outer one means the window closed while waiting, the inner
  // one that the user chose nothing.
  return answered(answer, closed_).value_or(std::nullopt);
}

std::optional<std::string> GtkPlatform::pick_file(const platform::DialogOptions& options) {
  return first(ask(platform::DialogKind::pick_file, options));
}

std::optional<std::vector<std::string>> GtkPlatform::pick_files(
    const platform::DialogOptions& options) {
  return ask(platform::DialogKind::pick_files, options);
}

std::optional<std::string> GtkPlatform::pick_folder(const platform::DialogOptions& options) {
  return first(ask(platform::DialogKind::pick_folder, options));
}

std::optional<std::string> GtkPlatform::save_file(const platform::DialogOptions& options) {
  return first(ask(platform::DialogKind::save_file, options));
}

std::expected<void, std::string> open_with_default_application(const std::string& target) {
  std::string uri;
  GError* error = nullptr;
  if (!target.empty() && target.front() == '/') {
    gchar* converted = g_filename_to_uri(target.c_str(), nullptr, &error);
    if (!converted) {
      std::string text = error ? error->message : "invalid file path";
      g_clear_error(&error);
      return std::unexpected(std::move(text));
    }
    uri = converted;
    g_free(converted);
  } else {
    gchar* scheme = g_uri_parse_scheme(target.c_str());
    if (!scheme)
      return std::unexpected(fmt::format("{} is neither a file path nor an address", target));
    g_free(scheme);
    uri = target;
  }
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "the default application could not be started";
    g_clear_error(&error);
    return std::unexpected(std::move(text));
  }
  return {};
}

std::expected<void, std::string> GtkPlatform::open(const std::string& target) {
  // On the main thread the opener runs directly, without a future to wait for.
  if (on_main_thread()) return open_with_default_application(target);
  // The promise is shared because std::function needs a copyable task, and because the task may
  // still run after the caller stopped waiting on a closed window.
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto result = done->get_future();
  on_main_loop([target, done] { done->set_value(open_with_default_application(target)); });
  auto opened = answered(result, closed_);
  if (!opened) return std::unexpected(std::string("the window has closed"));
  return std::move(*opened);
}

std::expected<std::filesystem::path, std::string> GtkPlatform::resource_dir() {
  auto executable = platform::current_executable();
  if (!executable) return std::unexpected(std::move(executable).error());
  return platform::resource_dir_of(*executable);
}

void GtkPlatform::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  const auto replace = nlohmann::json::error_handler_t::replace;
  const std::string script =
      fmt::format("window.__kestrulanEvent && window.__kestrulanEvent({}, {});",
                  nlohmann::json(std::string(event)).dump(-1, ' ', true, replace),
                  payload.dump(-1, ' ', true, replace));
  // The task owns a copy of the script and looks at closed_ when it runs, since the view may be
  // gone by then.
  on_main_loop([this, script] {
    if (closed_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

UpdaterRegistration register_updater(int argc, char** argv) {
  UpdaterRegistration registration;
  registration.config = updater::built_in_config();
  if (auto executable = platform::current_executable()) registration.executable = *executable;
  for (int i = 0; i < argc; ++i) registration.args.emplace_back(argv[i]);
  // The package targets depend on whether an install target can be found for the executable, so
  // its path has to be filled in first.
  registration.config.targets =
      updater::package_targets(updater::install_target_of(registration.executable).has_value());
  return registration;
}

std::expected<std::filesystem::path, std::string> GtkPlatform::app_data_dir() {
  return setup::application_folder();
}

std::expected<std::filesystem::path, std::string> GtkPlatform::cache_dir() {
  return setup::cache_folder();
}

std::expected<void, std::string> GtkPlatform::install_update(std::string_view package) {
  // The target is worked out again at install time, and its error is passed on when the program
  // doesn't run from an installed folder.
  auto target = updater::install_target_of(updater_.executable);
  if (!target) return std::unexpected(std::move(target).error());
  return updater::install_package(package, *target);
}

std::expected<void, std::string> GtkPlatform::restart() {
  if (updater_.executable.empty()) {
    return std::unexpected(std::string("the program's path is not known"));
  }
  // execv wants writable char pointers and a null at the end. The pointers refer into this local
  // copy, which must therefore stay alive and unchanged until the call.
  std::vector<std::string> args = updater_.args;
  if (args.empty()) args.push_back(updater_.executable.string());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(updater_.executable.c_str(), argv.data());
  // Reached only when execv failed, because on success the process image is replaced. errno is
  // read before anything else can change it.
  return std::unexpected(std::system_category().message(errno));
}

}  // namespace brenvolta_desktop_lib::shell
