#pragma once

// Waiting in a test for something another process or thread does. A wait
// is bounded only by the test's own time limit (the CTest TIMEOUT every
// test is registered with), never by a guess at a machine's pace: it gives
// up shortly before that limit, while the test can still say what it
// waited for.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#ifndef KESTRULAN_TEST_LIMIT_SECONDS
#error "KESTRULAN_TEST_LIMIT_SECONDS (the CTest TIMEOUT of the tests) must be defined"
#endif

namespace kestrulan_testing {

// The time limit of every test.
inline constexpr std::chrono::seconds kTestLimit{KESTRULAN_TEST_LIMIT_SECONDS};
// How long before the limit a wait gives up: time to report and clean up.
inline constexpr std::chrono::seconds kReportMargin{60};

// The instant at which the waits of the running test give up: its start
// plus the limit, less the margin. Outside a test, from now.
inline std::chrono::system_clock::time_point test_deadline() {
  auto start = std::chrono::system_clock::now();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test && test->result()->start_timestamp() > 0) {
    start = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(test->result()->start_timestamp()));
  }
  return start + kTestLimit - kReportMargin;
}

// Records that a wait for `what` gave up at the running test's deadline;
// `spent` says after how long, where the wait knows.
inline void report_gave_up(std::string_view what, std::string_view spent = {}) {
  ADD_FAILURE() << "gave up waiting for " << what << spent << ", near the test's time limit of "
                << kTestLimit.count() << " s";
}

}  // namespace kestrulan_testing

// Asks `ready` every `pause` until it holds; answers true then. Gives up
// at the running test's deadline: records a failure naming `what` (the
// awaited event, as "the driver's end") and answers false.
template <typename Ready>
bool wait_until(std::string_view what, Ready ready,
                std::chrono::milliseconds pause = std::chrono::milliseconds(20)) {
  const auto started = std::chrono::steady_clock::now();
  const auto end = kestrulan_testing::test_deadline();
  for (;;) {
    if (ready()) return true;
    if (std::chrono::system_clock::now() >= end) {
      const auto spent = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::steady_clock::now() - started);
      kestrulan_testing::report_gave_up(what, " after " + std::to_string(spent.count()) + " s");
      return false;
    }
    std::this_thread::sleep_for(pause);
  }
}

// As wait_until, on the condition variable `changed` (a
// std::condition_variable or std::condition_variable_any) with `lock` held:
// waits for `ready` without polling.
template <typename Changed, typename Lock, typename Ready>
bool wait_on(Changed& changed, Lock& lock, std::string_view what, Ready ready) {
  if (changed.wait_until(lock, kestrulan_testing::test_deadline(), ready)) return true;
  kestrulan_testing::report_gave_up(what);
  return false;
}

// Waits for the descriptor `fd` to have something to read, or its end, as
// poll says; answers true then. Gives up at the running test's deadline, or
// when poll fails: records a failure naming `what` (the awaited event) and
// answers false.
inline bool wait_readable(std::string_view what, int fd) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        kestrulan_testing::test_deadline() - std::chrono::system_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready =
        left.count() > 0
            ? ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)))
            : 0;
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ADD_FAILURE() << "could not wait for " << what << ": poll failed (errno " << errno << ")";
    } else {
      kestrulan_testing::report_gave_up(what);
    }
    return false;
  }
}
