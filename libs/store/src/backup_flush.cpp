/*
 * A bounded queue between one producer and a few threads, with its state under one mutex. add()
 * numbers each file and starts another thread until kThreads exist; run() takes files from the
 * front, and flush() releases the mutex for the slow calls. The one condition variable serves the
 * waiting producer and the idle threads alike, so notify_all is needed to reach the right one.
 */
#include "backup_flush.hpp"

namespace brenvolta_store::backup::io {

FlushQueue::~FlushQueue() {
  finish();
}

void FlushQueue::add(Fd file) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kWaiting; });
  const std::size_t index = handed_over_++;
  if (threads_.size() < kThreads) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // Fewer threads; with none at all the file is flushed here.
      if (threads_.empty()) return flush(index, std::move(file), lock);
    }
  }
  waiting_.emplace_back(index, std::move(file));
  lock.unlock();
  changed_.notify_all();
}

std::optional<FlushQueue::Failure> FlushQueue::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  // The mutex is free again here: the threads need it to empty the queue, so joining them while
  // holding it would never end.
  changed_.notify_all();
  threads_.clear();  // joins them once they have emptied the queue
  std::lock_guard lock(mutex_);
  if (!first_failure_) return std::nullopt;
  return first_failure_->second;
}

void FlushQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return finishing_ || !waiting_.empty(); });
    // Leaves only on an empty queue, so finishing_ drops no waiting file.
    if (waiting_.empty()) return;
    auto [index, file] = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    flush(index, std::move(file), lock);
  }
}

void FlushQueue::flush(std::size_t index, Fd file, std::unique_lock<std::mutex>& lock) {
  // Once file 3 has failed, file 7 is only closed, but file 2 is still flushed, as its failure
  // would replace that of file 3 as the earliest.
  const bool failed_before = first_failure_ && first_failure_->first < index;
  lock.unlock();
  std::optional<Failure> failure;
  if (!failed_before) {
    if (auto synced = sync_fd(file.get())) failure = Failure{Failure::Call::flush, synced};
  }
  if (auto closed = file.close(); closed && !failure) {
    failure = Failure{Failure::Call::close, closed};
  }
  lock.lock();
  if (failure && (!first_failure_ || index < first_failure_->first)) {
    first_failure_.emplace(index, *failure);
  }
}

}  // namespace brenvolta_store::backup::io
