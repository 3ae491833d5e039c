/*
 * Runs numbered items on the calling thread and its helpers, which all draw the next index from
 * one shared counter. An item that returns false stops the ones after it from starting.
 */
#include <algorithm>
#include <atomic>
#include <brenvolta_store/in_turn.hpp>
#include <system_error>
#include <thread>
#include <vector>

namespace brenvolta_store {

void take_in_turn(std::size_t count, std::size_t threads,
                  const std::function<bool(std::size_t)>& item) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{count};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      // Lower indices still run after a failure, so the lowest failing item is always reached:
      // once 5 has failed, 3 runs and 7 is skipped.
      if (first_failure.load() < i) continue;
      if (item(i)) continue;
      std::size_t failed = first_failure.load();
      while (i < failed && !first_failure.compare_exchange_weak(failed, i)) {
      }
    }
  };
  // Declared after the counters, so the helpers are joined before the counters they use are
  // destroyed.
  std::vector<std::jthread> helpers;
  for (std::size_t n = 1; n < std::min(threads, count); ++n) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers; this thread still takes every item left
    }
  }
  work();
}

}  // namespace brenvolta_store
