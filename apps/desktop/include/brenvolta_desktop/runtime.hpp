#pragma once

// The shared asynchronous runtime: one thread pool on which the asynchronous
// commands run as tasks, and threads beside it for the tasks that wait on
// the network, so that their waits hold up no worker that other commands
// need. When the program closes, what waits on the network is told to stop,
// and once the runtime shuts down what has not started is dropped.

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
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
  // Shuts down.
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

  // Requested by request_stop or once the runtime shuts down. A task that
  // waits on the network watches it and ends its wait soon after (a
  // transfer is aborted), or fails at once when it starts after the stop.
  std::stop_token stop_token() const { return stop_.get_token(); }

  // Requests the stop and drops nothing: the tasks queued still run, and
  // those spawned later too, until the runtime shuts down. For a program
  // that answers every command it took before it ends.
  void request_stop();

  // Closes the runtime as the program ends: requests the stop, drops every
  // task that has not started (it is destroyed without being called; a
  // waiting one at once, one of the workers at the latest with the
  // runtime), and waits until the tasks that run have ended. A task spawned
  // later is dropped likewise. A second call does nothing more. Never from
  // one of the runtime's own tasks.
  void shut_down();

 private:
  void start_waiting(std::move_only_function<void()> task);
  void run_waiting();

  asio::thread_pool pool_;
  std::stop_source stop_;
  std::mutex waiting_mutex_;
  std::condition_variable waiting_done_;
  std::deque<std::move_only_function<void()>> waiting_;
  std::size_t waiting_threads_ = 0;
  // Shut down: waiting tasks are dropped instead of queued.
  bool closed_ = false;
};

}  // namespace brenvolta_desktop_lib
