#include <malloc.h>

#include <algorithm>
#include <brenvolta_desktop/runtime.hpp>
#include <system_error>
#include <thread>

namespace brenvolta_desktop_lib {

namespace {

std::size_t worker_count(std::size_t threads) {
  if (threads > 0) return threads;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// Blocks up to this size come from the heap rather than from mappings of
// their own, so a freed one is reused instead of unmapped and faulted in
// again.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
// The heap's free top is left alone while it is at most this size; once it
// grows past it, glibc hands it back to the system down to its small top pad
// (128 KiB), not down to this size.
constexpr int kTrimThreshold = 64 * 1024 * 1024;

}  // namespace

void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

Runtime::Runtime(std::size_t threads) : pool_(worker_count(threads)) {}

Runtime::~Runtime() {
  shut_down();
}

void Runtime::request_stop() {
  stop_.request_stop();
}

void Runtime::shut_down() {
  pool_.stop();
  std::deque<std::move_only_function<void()>> dropped;
  {
    // Under the lock, so that no waiting thread takes a queued task once
    // the runtime is closed, and no task is queued after.
    std::lock_guard guard(waiting_mutex_);
    dropped.swap(waiting_);
    closed_ = true;
    stop_.request_stop();
  }
  dropped.clear();
  pool_.join();
  std::unique_lock lock(waiting_mutex_);
  waiting_done_.wait(lock, [&] { return waiting_threads_ == 0; });
}

void Runtime::start_waiting(std::move_only_function<void()> task) {
  std::unique_lock lock(waiting_mutex_);
  if (closed_) {
    // Dropped: destroyed once the lock is released.
    lock.unlock();
    return;
  }
  waiting_.push_back(std::move(task));
  if (waiting_threads_ >= kWaitingThreads) return;
  ++waiting_threads_;
  try {
    std::thread([this] { run_waiting(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the task waits on a worker instead.
    --waiting_threads_;
    asio::post(pool_, std::move(waiting_.back()));
    waiting_.pop_back();
  }
}

// Runs waiting tasks until none is left; the thread's last step, under the
// lock, counts it out, so the runtime outlives every thread that touches it.
void Runtime::run_waiting() {
  std::unique_lock lock(waiting_mutex_);
  while (!waiting_.empty()) {
    auto task = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --waiting_threads_;
  waiting_done_.notify_all();
}

}  // namespace brenvolta_desktop_lib
