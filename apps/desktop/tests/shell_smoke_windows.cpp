// The X side of the window smoke tests, kept apart from the tests: Xlib's
// macros (None, Bool, Status) would clash with GoogleTest's names, which
// the support header brings, so it comes first.

// clang-format off
#include "shell_smoke_support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <functional>

namespace smoke {

namespace {

// A shown top-level window: its identifier, its area and whether it
// belongs to another window.
struct Shown {
  WindowId window;
  Area area;
  bool belongs_to_another;
};

// Calls `each` for every shown top-level window on `display`; false when
// the display cannot be reached.
bool for_shown_windows(const std::string& display, const std::function<void(const Shown&)>& each) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  const bool listed =
      XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count);
  for (unsigned int i = 0; listed && i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(connection, children[i], &attributes) ||
        attributes.map_state != IsViewable || attributes.c_class != InputOutput) {
      continue;
    }
    Window owner = 0;
    each({children[i],
          {attributes.x, attributes.y, attributes.width, attributes.height},
          XGetTransientForHint(connection, children[i], &owner) != 0});
  }
  if (children) XFree(children);
  XCloseDisplay(connection);
  return listed;
}

}  // namespace

std::optional<int> shown_windows(const std::string& display) {
  int shown = 0;
  if (!for_shown_windows(display, [&](const Shown&) { ++shown; })) return std::nullopt;
  return shown;
}

std::optional<std::pair<WindowId, Area>> shown_message_window(const std::string& display) {
  std::optional<std::pair<WindowId, Area>> found;
  for_shown_windows(display, [&](const Shown& shown) {
    if (shown.belongs_to_another && !found) found.emplace(shown.window, shown.area);
  });
  return found;
}

bool ask_to_close(const std::string& display, WindowId window) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
  XSync(connection, False);
  XCloseDisplay(connection);
  return sent;
}

}  // namespace smoke
