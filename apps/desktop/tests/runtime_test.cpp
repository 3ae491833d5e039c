#include <gtest/gtest.h>

#include <atomic>
#include <brenvolta_desktop/runtime.hpp>
#include <chrono>
#include <condition_variable>
#include <kestrulan_testing/wait_until.hpp>
#include <memory>
#include <mutex>
#include <stop_token>

namespace {

using brenvolta_desktop_lib::Runtime;

// What the tasks of a test report: how many started, how many of those saw
// the stop requested, and how many task objects are gone.
struct Tally {
  std::mutex mutex;
  std::condition_variable_any changed;
  int started = 0;
  int stopped = 0;
  std::atomic<int> gone = 0;

  void wait_started(int count) {
    std::unique_lock lock(mutex);
    wait_on(changed, lock, std::to_string(count) + " started tasks",
            [&] { return started >= count; });
  }
};

// Counts itself gone when destroyed, run or not.
struct Gone {
  Tally* tally;
  explicit Gone(Tally& t) : tally(&t) {}
  Gone(Gone&& other) noexcept : tally(std::exchange(other.tally, nullptr)) {}
  Gone& operator=(Gone&&) = delete;
  ~Gone() {
    if (tally) ++tally->gone;
  }
};

// A task that starts, then waits (bounded) for the runtime's stop.
auto waits_for_stop(Runtime& runtime, Tally& tally) {
  return [&runtime, &tally, gone = Gone(tally)] {
    std::unique_lock lock(tally.mutex);
    ++tally.started;
    tally.changed.notify_all();
    const std::stop_token stop = runtime.stop_token();
    tally.changed.wait_until(lock, stop, kestrulan_testing::test_deadline(), [] { return false; });
    if (stop.stop_requested()) ++tally.stopped;
  };
}

// A task that only counts that it started.
auto counts_start(Tally& tally) {
  return [&tally, gone = Gone(tally)] {
    std::lock_guard guard(tally.mutex);
    ++tally.started;
  };
}

}  // namespace

// Shutting down stops the tasks that wait on the network and drops those
// still queued behind them, and every later one, without running them.
TEST(RuntimeShutdown, WaitingTasksSeeTheStopAndQueuedOnesAreDropped) {
  Tally tally;
  constexpr int kRunning = static_cast<int>(Runtime::kWaitingThreads);
  constexpr int kQueued = 5;
  {
    Runtime runtime{1};
    for (int i = 0; i < kRunning; ++i) runtime.spawn_waiting(waits_for_stop(runtime, tally));
    for (int i = 0; i < kQueued; ++i) runtime.spawn_waiting(counts_start(tally));
    tally.wait_started(kRunning);
    runtime.shut_down();
    {
      std::lock_guard guard(tally.mutex);
      EXPECT_EQ(tally.started, kRunning);
      EXPECT_EQ(tally.stopped, kRunning);
    }
    EXPECT_EQ(tally.gone, kRunning + kQueued);
    runtime.spawn_waiting(counts_start(tally));
    EXPECT_EQ(tally.gone, kRunning + kQueued + 1);
  }
  std::lock_guard guard(tally.mutex);
  EXPECT_EQ(tally.started, kRunning);
}

// The workers end the task they run; those not started never run and are
// gone with the runtime.
TEST(RuntimeShutdown, WorkerTasksNotStartedAreDropped) {
  Tally tally;
  {
    Runtime runtime{1};
    runtime.spawn(waits_for_stop(runtime, tally));
    for (int i = 0; i < 3; ++i) runtime.spawn(counts_start(tally));
    tally.wait_started(1);
    runtime.shut_down();
    std::lock_guard guard(tally.mutex);
    EXPECT_EQ(tally.started, 1);
    EXPECT_EQ(tally.stopped, 1);
  }
  EXPECT_EQ(tally.gone, 4);
  std::lock_guard guard(tally.mutex);
  EXPECT_EQ(tally.started, 1);
}

// A requested stop drops nothing: the waiting tasks see it, and those
// queued behind them or spawned after it still run, seeing it as they
// start.
TEST(RuntimeShutdown, ARequestedStopDropsNothing) {
  Tally tally;
  constexpr int kRunning = static_cast<int>(Runtime::kWaitingThreads);
  constexpr int kQueued = 5;
  constexpr int kAll = kRunning + kQueued + 2;
  {
    Runtime runtime{1};
    for (int i = 0; i < kRunning + kQueued; ++i) {
      runtime.spawn_waiting(waits_for_stop(runtime, tally));
    }
    tally.wait_started(kRunning);
    runtime.request_stop();
    runtime.spawn_waiting(waits_for_stop(runtime, tally));
    runtime.spawn(waits_for_stop(runtime, tally));
    tally.wait_started(kAll);
    runtime.shut_down();
    std::lock_guard guard(tally.mutex);
    EXPECT_EQ(tally.started, kAll);
    EXPECT_EQ(tally.stopped, kAll);
  }
  EXPECT_EQ(tally.gone, kAll);
}
