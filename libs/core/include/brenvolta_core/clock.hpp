#pragma once

// The wall clock, behind an interface so tests can fix or move the time.

#include <atomic>
#include <chrono>

namespace brenvolta_core::time {

// A source of the current UTC instant.
class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  // The current instant, at the clock's own precision (callers truncate).
  virtual TimePoint now() const = 0;
};

// The operating system's clock (std::chrono::system_clock).
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// The process-wide SystemClock.
const Clock& system_clock();

// A clock for tests: stands where it is set until it is set or moved again.
// Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{}) : now_(start.time_since_epoch().count()) {}

  TimePoint now() const override { return TimePoint(TimePoint::duration(now_.load())); }
  void set(TimePoint t) { now_.store(t.time_since_epoch().count()); }
  void advance(TimePoint::duration d) { now_.fetch_add(d.count()); }

 private:
  std::atomic<TimePoint::rep> now_;
};

}  // namespace brenvolta_core::time
