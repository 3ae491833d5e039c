// The process: build the application context on its own thread, hand a
// second launch over to the running process, then start GTK, the main
// window and the setup step, and run the event loop until the window closes.

#include <gtk/gtk.h>
#include <unistd.h>

#include <brenvolta_desktop/app.hpp>
#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/frontend_files.hpp>
#include <brenvolta_desktop/runtime.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/shell/single_instance.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <brenvolta_desktop/version.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main_loop.hpp"
#include "window.hpp"

namespace brenvolta_desktop_lib {

namespace {

constexpr int kFailureStatus = 101;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "error while running Kestrulan: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kFailureStatus);
}

single_instance::Handover this_launch(int argc, char** argv) {
  single_instance::Handover self;
  for (int i = 1; i < argc; ++i) self.args.emplace_back(argv[i]);
  if (char* folder = ::getcwd(nullptr, 0)) {
    self.working_folder = folder;
    std::free(folder);
  }
  return self;
}

// The setup step, on the main thread once the main window exists.
void set_up(shell::Shell& shell) {
  auto folder = setup::application_folder();
  if (!folder) stop("Failed to setup app: " + folder.error());
  state::EmailServices email{std::make_unique<secrets::OsSecrets>(),
                             std::make_shared<mail::SmtpMailer>()};
  auto state = setup::run_setup(*folder, std::move(email));
  if (!state) stop("Failed to setup app: " + state.error());
  shell.state = std::move(state).value();
  shell.runtime = std::make_unique<Runtime>();
  shell.dispatcher = std::make_unique<dispatch::Dispatcher>(
      command_table(), dispatch::CommandEnv{*shell.state, *shell.platform}, *shell.runtime);
}

gboolean start_window(gpointer data) {
  auto& shell = *static_cast<shell::Shell*>(data);
  shell::create_main_window(shell);
  set_up(shell);
  return G_SOURCE_REMOVE;
}

}  // namespace

int run(int argc, char** argv) {
  keep_freed_memory();
  shell::set_main_thread();

  std::string detail;
  auto context = app_context::build_on_own_thread(
      [] { return app_context::build(frontend::embedded_frontend()); }, &detail);
  if (!context) {
    if (context.error() == app_context::ThreadFailure::not_created) {
      std::fputs("unable to create thread with 8MiB stack\n", stderr);
    } else {
      std::fprintf(stderr, "the application context was not created: %s\n", detail.c_str());
    }
    return kFailureStatus;
  }

  // The shell lives until the process ends.
  auto* shell = new shell::Shell{std::move(context).value()};
  // The updater learns the build's update settings and the program as it
  // was started, before an update can replace its file.
  shell->updater = shell::register_updater(argc, argv);

  // A second launch ends here, before it touches any folder, log or database.
  if (auto socket = single_instance::socket_path(); socket) {
    auto started = single_instance::start(
        *socket, this_launch(argc, argv),
        [shell](single_instance::Handover) { shell::focus_main_window(*shell); });
    if (started && started->outcome == single_instance::Started::Outcome::handed_over) return 0;
    if (started) {
      shell->guard = std::move(started->listener);
    } else {
      std::fprintf(stderr, "Kestrulan runs without single-instance guard: %s\n",
                   started.error().c_str());
    }
  } else {
    std::fprintf(stderr, "Kestrulan runs without single-instance guard: %s\n",
                 socket.error().c_str());
  }

  if (!gtk_init_check(&argc, &argv)) stop("cannot open the display");
  g_set_application_name(shell->context.product_name.c_str());
  g_idle_add(start_window, shell);
  gtk_main();
  // The window is closed: what has not started is dropped, waits on the
  // network are stopped, and the process ends once what runs has ended.
  if (shell->runtime) shell->runtime->shut_down();
  // The socket goes with the process that listened on it.
  shell->guard.reset();
  return 0;
}

}  // namespace brenvolta_desktop_lib
