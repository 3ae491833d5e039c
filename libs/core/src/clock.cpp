/*
 * Hands out one shared SystemClock, built on the first call.
 */
#include <brenvolta_core/clock.hpp>

namespace brenvolta_core::time {

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace brenvolta_core::time
