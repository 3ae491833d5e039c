#include <malloc.h>

#include <algorithm>
#include <brenvolta_desktop/runtime.hpp>
#include <thread>

namespace brenvolta_desktop_lib {

namespace {

std::size_t worker_count(std::size_t threads) {
  if (threads > 0) return threads;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

// Blocks up to this size come from the heap rather than from mappings of
// their own, and up to this much free memory at the heap's top is kept.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 64 * 1024 * 1024;

}  // namespace

void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

Runtime::Runtime(std::size_t threads) : pool_(worker_count(threads)) {}

Runtime::~Runtime() {
  pool_.join();
}

}  // namespace brenvolta_desktop_lib
