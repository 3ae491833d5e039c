/*
 * Lets one caller at a time work under an operation id while others asking for the same id wait
 * for the outcome. hold() enters the id in held_ and returns a Hold, or blocks until the current
 * holder ends and returns Waited with that holder's failure, if there was one. The Hold reports
 * back through release(), which drops the id and wakes the waiters.
 */
#include <brenvolta_desktop/operation_holds.hpp>
#include <utility>

namespace brenvolta_desktop_lib::state {

// The moved-from Hold loses holds_, so its destructor releases nothing.
OperationHolds::Hold::Hold(Hold&& other) noexcept
    : holds_(std::exchange(other.holds_, nullptr)),
      id_(other.id_),
      entry_(std::move(other.entry_)) {}

OperationHolds::Hold::~Hold() {
  if (holds_) holds_->release(id_, *entry_, Entry::State::abandoned, std::nullopt);
}

void OperationHolds::Hold::succeeded() {
  if (auto* holds = std::exchange(holds_, nullptr)) {
    holds->release(id_, *entry_, Entry::State::ended, std::nullopt);
  }
}

void OperationHolds::Hold::failed(CommandError error) {
  if (auto* holds = std::exchange(holds_, nullptr)) {
    holds->release(id_, *entry_, Entry::State::ended, std::move(error));
  }
}

std::variant<OperationHolds::Hold, OperationHolds::Waited> OperationHolds::hold(
    const brenvolta_core::OperationId& id) {
  std::unique_lock lock(mutex_);
  while (true) {
    const auto found = held_.find(id);
    if (found == held_.end()) break;
    // The shared entry outlives its removal from held_, so a waiter can still read the state.
    const std::shared_ptr<Entry> entry = found->second;
    released_.wait(lock, [&] { return entry->state != Entry::State::running; });
    if (entry->state == Entry::State::ended) return Waited{entry->failure};
    // The holder ended without an outcome: hold the id in turn.
  }
  auto entry = std::make_shared<Entry>();
  held_.emplace(id, entry);
  return Hold(*this, id, std::move(entry));
}

void OperationHolds::release(const brenvolta_core::OperationId& id, Entry& entry,
                             Entry::State state, std::optional<CommandError> failure) {
  {
    std::lock_guard guard(mutex_);
    entry.state = state;
    entry.failure = std::move(failure);
    held_.erase(id);
  }
  released_.notify_all();
}

}  // namespace brenvolta_desktop_lib::state
