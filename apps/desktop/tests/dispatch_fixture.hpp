#pragma once

#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/scripted_platform.hpp>
#include <brenvolta_desktop/state.hpp>
#include <condition_variable>
#include <kestrulan_testing/wait_until.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "temp_dir.hpp"

// Collects the answers of invocations; answers of asynchronous commands may
// arrive from other threads.
class AnswerLog {
 public:
  brenvolta_desktop_lib::dispatch::Responder responder(std::string command) {
    return brenvolta_desktop_lib::dispatch::Responder(
        std::move(command), [this](brenvolta_desktop_lib::dispatch::Answer answer) {
          std::lock_guard guard(mutex_);
          answers_.push_back(std::move(answer));
          changed_.notify_all();
        });
  }

  // Waits (bounded by the test's limit, so a lost answer fails instead of
  // hanging) until `count` answers have arrived and returns all of them.
  std::vector<brenvolta_desktop_lib::dispatch::Answer> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    wait_on(changed_, lock, std::to_string(count) + " answers",
            [&] { return answers_.size() >= count; });
    return answers_;
  }

  std::vector<brenvolta_desktop_lib::dispatch::Answer> answers() {
    std::lock_guard guard(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<brenvolta_desktop_lib::dispatch::Answer> answers_;
};

inline brenvolta_desktop_lib::state::EmailServices memory_email_services() {
  return {std::make_unique<brenvolta_desktop_lib::secrets::MemorySecrets>(), nullptr};
}
