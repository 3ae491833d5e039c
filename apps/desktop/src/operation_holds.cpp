#include <brenvolta_desktop/operation_holds.hpp>
#include <utility>

namespace brenvolta_desktop_lib::state {

OperationHolds::Hold::Hold(Hold&& other) noexcept
    : holds_(std::exchange(other.holds_, nullptr)), id_(other.id_) {}

OperationHolds::Hold::~Hold() {
  if (holds_) holds_->release(id_);
}

OperationHolds::Hold OperationHolds::hold(const brenvolta_core::OperationId& id) {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !held_.contains(id); });
  held_.insert(id);
  return Hold(*this, id);
}

void OperationHolds::release(const brenvolta_core::OperationId& id) {
  {
    std::lock_guard guard(mutex_);
    held_.erase(id);
  }
  released_.notify_all();
}

}  // namespace brenvolta_desktop_lib::state
