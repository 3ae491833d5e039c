#pragma once

// Flushing the many small files of a backup one by one without waiting for
// each: a file handed over (written, its write-back started) is flushed with
// an fsync of its own and closed on one of a few threads, while the thread
// that hands it over goes on to the next one. Flushes running side by side
// are committed together by the file system, and each reaches a file system
// that only hears about a file through that file (a FUSE daemon, a network
// share).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "backup_io.hpp"

namespace brenvolta_store::backup::io {

class FlushQueue {
 public:
  // A failed flush, or a failed close after it.
  struct Failure {
    enum class Call { flush, close };
    Call call;
    std::error_code error;
  };

  FlushQueue() = default;
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;
  // Waits as finish() does.
  ~FlushQueue();

  // Hands `file` over to be flushed and closed. Waits while kWaiting files
  // wait for a thread, so that few are open at a time. After a failure, the
  // files handed over later are only closed.
  void add(Fd file);

  // Waits until every file handed over is flushed and closed; answers the
  // failure of the earliest handed over among those that failed. Called
  // once, after the last add.
  std::optional<Failure> finish();

 private:
  static constexpr std::size_t kThreads = 4;
  static constexpr std::size_t kWaiting = 32;

  void run();
  // Flushes and closes file number `index`, noting a failure.
  void flush(std::size_t index, Fd file, std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, Fd>> waiting_;
  std::size_t handed_over_ = 0;
  bool finishing_ = false;
  std::optional<std::pair<std::size_t, Failure>> first_failure_;
  std::vector<std::jthread> threads_;
};

}  // namespace brenvolta_store::backup::io
