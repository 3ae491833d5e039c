#pragma once

// The running shell: the main window with its web view, the scheme handler
// that serves the embedded front-end and carries the page's commands, and
// the parts the commands need (state, platform services, runtime,
// dispatcher). One Shell lives for the whole process.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/runtime.hpp>
#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/shell/page_recovery.hpp>
#include <brenvolta_desktop/shell/single_instance.hpp>
#include <brenvolta_desktop/state.hpp>
#include <memory>

#include "gtk_platform.hpp"

namespace brenvolta_desktop_lib::shell {

struct Shell {
  app_context::AppContext context;
  std::unique_ptr<single_instance::Listener> guard;
  UpdaterRegistration updater;
  GtkWidget* window = nullptr;  // the window labelled "main"
  WebKitWebView* view = nullptr;
  // When the view's web process ended last: a second end within a minute is
  // told, not reloaded.
  page_recovery::PageEnds page_ends;
  std::unique_ptr<GtkPlatform> platform;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<state::AppState> state;
  // Present once the setup step has registered the state; requests before
  // that are refused.
  std::unique_ptr<dispatch::Dispatcher> dispatcher;
};

// Creates the main window of the configuration with its web view (the
// application's scheme registered, the navigation, new-window, download and
// permission policies connected) and starts loading the page. When the
// view's web process ends, the reason is logged and the page loaded again,
// or a message tells of a second end within a minute, the view hidden
// behind it; closing the message in any way closes the window. Closing
// the window closes the platform services (GtkPlatform::close) and ends the
// event loop. Main thread only.
void create_main_window(Shell& shell);

// The callback of the single-instance guard (any thread): un-minimizes the
// window "main", then gives it the focus; nothing when there is no such
// window.
void focus_main_window(Shell& shell);

}  // namespace brenvolta_desktop_lib::shell
