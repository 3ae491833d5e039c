#pragma once

// The operation ids held by running commands that wait outside the store
// lock. A command whose operation must not run twice side by side (sending a
// message, which cannot be taken back) holds its id from its look at the
// stored operation until its own operation is stored or has failed. A second
// call under the same id waits until the first lets go and takes its
// outcome: the first's failure, or its success, after which the second finds
// whatever the first stored. Shared between threads; holds no store lock and
// is never asked for under one.

#include <brenvolta_core/ids.hpp>
#include <brenvolta_desktop/error.hpp>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace brenvolta_desktop_lib::state {

class OperationHolds {
  struct Entry;

 public:
  // One held id; let go when the object goes. The holder tells the calls
  // waiting for it how it ended; one that goes without saying (it threw)
  // leaves them to hold the id in turn.
  class Hold {
   public:
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold();

    void succeeded();
    void failed(CommandError error);

   private:
    friend class OperationHolds;
    Hold(OperationHolds& holds, brenvolta_core::OperationId id, std::shared_ptr<Entry> entry)
        : holds_(&holds), id_(id), entry_(std::move(entry)) {}
    OperationHolds* holds_;
    brenvolta_core::OperationId id_;
    std::shared_ptr<Entry> entry_;
  };

  // The outcome of the call that held the id while this one waited: its
  // failure, or none when it succeeded.
  struct Waited {
    std::optional<CommandError> failure;
  };

  // Holds `id` when no other call holds it; otherwise waits until the holder
  // lets go and answers its outcome.
  std::variant<Hold, Waited> hold(const brenvolta_core::OperationId& id);

 private:
  struct Entry {
    // ended: with the outcome in `failure` (none after a success).
    enum class State : std::uint8_t { running, ended, abandoned };
    State state = State::running;
    std::optional<CommandError> failure;
  };

  void release(const brenvolta_core::OperationId& id, Entry& entry, Entry::State state,
               std::optional<CommandError> failure);

  std::mutex mutex_;
  std::condition_variable released_;
  std::map<brenvolta_core::OperationId, std::shared_ptr<Entry>> held_;
};

}  // namespace brenvolta_desktop_lib::state
