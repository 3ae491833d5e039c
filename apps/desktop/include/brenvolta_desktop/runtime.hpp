#pragma once

// The shared asynchronous runtime: one thread pool on which the asynchronous
// commands run as tasks.

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstddef>
#include <utility>

namespace brenvolta_desktop_lib {

// Tunes the process's allocator for commands that build and drop large
// results (lists, documents): freed memory stays with the process, up to a
// bound, instead of going back to the system at every large free and being
// faulted in again by the next command. The programs call it once at start.
void keep_freed_memory();

class Runtime {
 public:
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

 private:
  asio::thread_pool pool_;
};

}  // namespace brenvolta_desktop_lib
