// The X side of the window smoke tests, kept apart from the tests: Xlib's
// macros (None, Bool, Status) would clash with GoogleTest's names.

#include <X11/Xlib.h>

#include "shell_smoke_support.hpp"

namespace smoke {

std::optional<int> shown_windows(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return std::nullopt;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<int> shown;
  if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) {
    shown = 0;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(connection, children[i], &attributes) &&
          attributes.map_state == IsViewable && attributes.c_class == InputOutput) {
        ++*shown;
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(connection);
  return shown;
}

}  // namespace smoke
