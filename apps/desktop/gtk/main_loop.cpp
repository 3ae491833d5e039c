/*
 * Lets any thread run work on the main thread, by comparing thread ids and queueing a heap copy of
 * the task that GLib deletes afterwards.
 */
#include "main_loop.hpp"

#include <glib.h>

#include <thread>

namespace brenvolta_desktop_lib::shell {

namespace {

// Until set_main_thread runs, this id matches no thread, so on_main_thread is false everywhere.
std::thread::id main_thread_id;

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void set_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id;
}

void on_main_loop(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task,
                             new std::function<void()>(std::move(task)), drop_task);
}

}  // namespace brenvolta_desktop_lib::shell
