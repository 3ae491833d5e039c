#pragma once

// The operation ids held by running commands that wait outside the store
// lock. A command whose operation must not run twice side by side (sending a
// message, which cannot be taken back) holds its id from its look at the
// stored operation until its own operation is stored or has failed; a second
// call under the same id waits until the first lets go, then finds whatever
// the first stored. Shared between threads; holds no store lock and is never
// asked for under one.

#include <brenvolta_core/ids.hpp>
#include <condition_variable>
#include <mutex>
#include <set>

namespace brenvolta_desktop_lib::state {

class OperationHolds {
 public:
  // One held id; let go when the object goes.
  class Hold {
   public:
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    Hold(const Hold&) = delete;
    ~Hold();

   private:
    friend class OperationHolds;
    Hold(OperationHolds& holds, brenvolta_core::OperationId id) : holds_(&holds), id_(id) {}
    OperationHolds* holds_;
    brenvolta_core::OperationId id_;
  };

  // Waits while another call holds `id`, then holds it.
  Hold hold(const brenvolta_core::OperationId& id);

 private:
  void release(const brenvolta_core::OperationId& id);

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<brenvolta_core::OperationId> held_;
};

}  // namespace brenvolta_desktop_lib::state
