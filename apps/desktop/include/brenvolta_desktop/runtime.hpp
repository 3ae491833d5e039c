#pragma once

// The shared asynchronous runtime: one thread pool on which the asynchronous
// commands run as tasks, and threads beside it for the tasks that wait on
// the network, so that their waits hold up no worker that other commands
// need.

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace brenvolta_desktop_lib {

// Tunes the process's allocator for commands that build and drop large
// results (lists, file contents, documents): blocks of up to 32 MiB come
// from the heap and are reused after they are freed, instead of each being
// a mapping of its own that goes back to the system at its free and is
// faulted in again by the next command; the heap's free top is kept while it
// stays under 64 MiB. The programs call it once at start.
void keep_freed_memory();

class Runtime {
 public:
  // At most this many tasks that wait on the network run at a time; later
  // ones wait for one of them to end.
  static constexpr std::size_t kWaitingThreads = 32;

  // `threads` workers; 0 takes one per processor (at least two).
  explicit Runtime(std::size_t threads = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Waits for the tasks already started, then stops the workers.
  ~Runtime();

  // Starts `task` (a callable, may be move-only) on a worker.
  template <typename Task>
  void spawn(Task&& task) {
    asio::post(pool_, std::forward<Task>(task));
  }

  // Starts `task`, one that spends its time waiting on the network, on a
  // thread beside the workers: one started for it, or one that has just
  // finished such a task.
  template <typename Task>
  void spawn_waiting(Task&& task) {
    start_waiting(std::move_only_function<void()>(std::forward<Task>(task)));
  }

 private:
  void start_waiting(std::move_only_function<void()> task);
  void run_waiting();

  asio::thread_pool pool_;
  std::mutex waiting_mutex_;
  std::condition_variable waiting_done_;
  std::deque<std::move_only_function<void()>> waiting_;
  std::size_t waiting_threads_ = 0;
};

}  // namespace brenvolta_desktop_lib
