#pragma once

// Work handed to the main loop: GTK and the web view are touched only on the
// main thread, so answers and window requests from other threads are queued
// there.

#include <functional>

namespace brenvolta_desktop_lib::shell {

// Marks the calling thread as the main thread (once, at start).
void set_main_thread();
bool on_main_thread();

// Runs `task` on the main thread: at once when called there, else from the
// main loop soon after.
void on_main_loop(std::function<void()> task);

}  // namespace brenvolta_desktop_lib::shell
