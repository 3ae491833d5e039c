#pragma once

// Waiting in a test for something another process or thread does.
#include <chrono>
#include <thread>

// Asks `ready` every `pause` until it holds, at most for `limit` (a bound far
// beyond any machine's pace); answers whether it held.
template <typename Ready>
bool wait_until(std::chrono::milliseconds limit, std::chrono::milliseconds pause, Ready ready) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
  }
}
