#include <algorithm>
#include <brenvolta_desktop/runtime.hpp>
#include <thread>

namespace brenvolta_desktop_lib {

namespace {

std::size_t worker_count(std::size_t threads) {
  if (threads > 0) return threads;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(std::size_t threads) : pool_(worker_count(threads)) {}

Runtime::~Runtime() {
  pool_.join();
}

}  // namespace brenvolta_desktop_lib
