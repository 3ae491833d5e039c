#pragma once

// AppState: the one shared state of the desktop process. It owns the
// workspace lock file, the open store (or the reason why there is none), the
// backup chosen for a restore, the mail services and the operation ids held
// by running sends. Commands reach the
// database only through with(), with_ctx() and with_write_ctx(), which hold
// one mutex for the whole database work of a command, so the single
// connection serves one command at a time, on any thread.

#include <brenvolta_core/record.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/mail.hpp>
#include <brenvolta_desktop/operation_holds.hpp>
#include <brenvolta_desktop/secrets.hpp>
#include <brenvolta_store/store.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace brenvolta_desktop_lib::state {

// The mail services of the process: the secret store (owned alone) and the
// mail transport (shared with sending tasks).
struct EmailServices {
  std::unique_ptr<secrets::SecretStore> secrets;
  std::shared_ptr<mail::Mailer> mailer;
};

// The exclusive advisory lock on the workspace lock file, held while the
// object lives. The descriptor is close-on-exec, so a program started by the
// opener never inherits the lock.
class WorkspaceLock {
 public:
  // Opens (creating it if missing, never truncating) and locks `path`
  // without waiting. Another holder: "database" / "database_in_use"; any
  // other failure: "database" / "lock_failed" with the system's text.
  static CommandResult<WorkspaceLock> acquire(const std::filesystem::path& path);

  WorkspaceLock(WorkspaceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WorkspaceLock& operator=(WorkspaceLock&&) = delete;
  WorkspaceLock(const WorkspaceLock&) = delete;
  ~WorkspaceLock();

 private:
  explicit WorkspaceLock(int fd) : fd_(fd) {}
  int fd_;
};

// "database" / "database_in_use" / "the database is already open in another Kestrulan window".
CommandError database_in_use();
// "unavailable" / "database_unavailable" / "database is not open".
CommandError database_unavailable();

class AppState {
 public:
  // Takes the lock file beside `path` (its extension replaced by "lock"),
  // then, while holding it, opens the store. Never fails: a lock or store
  // failure is kept as the open error and the store slot stays empty.
  static std::unique_ptr<AppState> open(std::filesystem::path path, EmailServices email);

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The database file.
  const std::filesystem::path& path() const { return path_; }
  // Whether this process holds the workspace lock.
  bool holds_lock() const { return lock_.has_value(); }

  // Drops the open store; the lock and the open error stay as they are.
  void close();
  // Closes the store for a restore: first moves its write-ahead log into the
  // database file (Store::checkpoint), so that no log of it can be replayed
  // into the database that replaces it. A failed checkpoint keeps the store
  // open and is answered. Without an open store there is nothing to do.
  CommandResult<void> close_for_restore();
  // Opens the store again (only in a process that holds the lock): success
  // fills the slot and clears the open error, failure stores the error.
  void reopen();

  // Runs `body(Store&)` under the store lock; an empty slot answers
  // database_unavailable() without running it. The body returns a
  // CommandResult.
  template <typename Body>
  std::invoke_result_t<Body&, brenvolta_store::Store&> with(Body&& body) {
    std::lock_guard guard(store_mutex_);
    if (!store_) return fail(database_unavailable());
    return body(*store_);
  }

  // Like with(), and first builds this command's operation context
  // (Store::local_context; no workspace: kind "rule", code
  // "workspace_not_initialized", and the body does not run). Runs
  // `body(Store&, const OperationContext&)`.
  template <typename Body>
  std::invoke_result_t<Body&, brenvolta_store::Store&, const brenvolta_core::OperationContext&>
  with_ctx(Body&& body) {
    std::lock_guard guard(store_mutex_);
    if (!store_) return fail(database_unavailable());
    auto ctx = store_->local_context();
    if (!ctx) return fail(CommandError::from(std::move(ctx).error()));
    return body(*store_, *ctx);
  }

  // The entry of the commands that change records: exactly with_ctx(); the
  // body makes its change inside one Store::write.
  template <typename Body>
  std::invoke_result_t<Body&, brenvolta_store::Store&, const brenvolta_core::OperationContext&>
  with_write_ctx(Body&& body) {
    return with_ctx(std::forward<Body>(body));
  }

  // The open error of the last open attempt (a copy).
  std::optional<CommandError> open_error() const;
  // Takes the open error out of its slot, leaving it empty.
  std::optional<CommandError> take_open_error();
  // Puts `error` into the open-error slot.
  void set_open_error(std::optional<CommandError> error);

  // The backup folder chosen for a restore and not yet confirmed.
  std::optional<std::filesystem::path> take_pending_restore();
  void set_pending_restore(std::optional<std::filesystem::path> folder);

  EmailServices& email() { return email_; }

  // The operation ids held by commands that run them outside the store lock.
  OperationHolds& operation_holds() { return operation_holds_; }

 private:
  AppState(std::filesystem::path path, EmailServices email, std::optional<WorkspaceLock> lock)
      : path_(std::move(path)), email_(std::move(email)), lock_(std::move(lock)) {}

  // Opens the store into the slot (store lock held by the caller).
  void open_store_locked();

  const std::filesystem::path path_;
  std::mutex store_mutex_;
  std::optional<brenvolta_store::Store> store_;
  mutable std::mutex error_mutex_;
  std::optional<CommandError> open_error_;
  std::mutex restore_mutex_;
  std::optional<std::filesystem::path> pending_restore_;
  EmailServices email_;
  OperationHolds operation_holds_;
  std::optional<WorkspaceLock> lock_;
};

}  // namespace brenvolta_desktop_lib::state
