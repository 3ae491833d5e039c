#pragma once

// The shared asynchronous runtime: one thread pool on which the asynchronous
// commands run as tasks.

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstddef>
#include <utility>

namespace brenvolta_desktop_lib {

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
