#pragma once

// Work on a list shared by a few threads that take its items in turn, where
// only the first failure in list order counts.

#include <cstddef>
#include <functional>

namespace brenvolta_store {

// Calls `item(i)` once for each i below `count`, on up to `threads` threads,
// the calling one among them (fewer when no more can be started), which take
// the items in turn; `item` answers false for an item that failed. Once an
// item has failed, the items after it in list order that no thread has begun
// are left out, while those before it are still taken, so that the first
// failure in list order is always met. Returns when every thread is done.
void take_in_turn(std::size_t count, std::size_t threads,
                  const std::function<bool(std::size_t)>& item);

}  // namespace brenvolta_store
