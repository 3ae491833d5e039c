/*
 * Holds the database store of one workspace and keeps other processes away from it by an flock on
 * a sibling lock file. Opening takes that lock first and touches the database only when it was
 * won; a failure on either step is kept as the open error rather than thrown away. Opening and
 * reopening share one routine, whose caller must already hold `store_mutex_`. Where both are
 * needed, `store_mutex_` is taken before `error_mutex_`, and new code must keep that order to
 * avoid a deadlock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <brenvolta_desktop/schema_log.hpp>
#include <brenvolta_desktop/state.hpp>
#include <cerrno>
#include <system_error>

namespace brenvolta_desktop_lib::state {

namespace {

CommandError lock_failed(int error) {
  return CommandError::make("database", "lock_failed", std::system_category().message(error));
}

}  // namespace

CommandError database_in_use() {
  return CommandError::make("database", "database_in_use",
                            "the database is already open in another Kestrulan window");
}

CommandError database_unavailable() {
  return CommandError::make("unavailable", "database_unavailable", "database is not open");
}

CommandResult<WorkspaceLock> WorkspaceLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(lock_failed(errno));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for its holder. A
  // call interrupted by a signal is tried again on the same descriptor.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Copied first because `close` may overwrite errno.
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) return fail(database_in_use());
    return fail(lock_failed(error));
  }
  return WorkspaceLock(fd);
}

WorkspaceLock::~WorkspaceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<AppState> AppState::open(std::filesystem::path path, EmailServices email) {
  auto lock_path = path;
  // `data/work.db` is guarded by `data/work.lock`.
  lock_path.replace_extension("lock");
  auto lock = WorkspaceLock::acquire(lock_path);
  std::optional<WorkspaceLock> held;
  if (lock) held.emplace(std::move(lock).value());
  // The state is built even without the lock, so the caller can still ask it for the open error.
  std::unique_ptr<AppState> state(new AppState(std::move(path), std::move(email), std::move(held)));
  if (!lock) {
    state->open_error_ = std::move(lock).error();
    return state;
  }
  std::lock_guard guard(state->store_mutex_);
  state->open_store_locked();
  return state;
}

void AppState::open_store_locked() {
  auto store = brenvolta_store::Store::open(path_);
  {
    std::lock_guard guard(error_mutex_);
    if (!store) {
      open_error_ = CommandError::from(std::move(store).error());
      return;
    }
    store_.emplace(std::move(store).value());
    open_error_.reset();
  }
  // Under the store lock only: the open error can be read meanwhile.
  schema_log::workspace_opened(*store_);
}

void AppState::close() {
  std::lock_guard guard(store_mutex_);
  store_.reset();
}

CommandResult<void> AppState::close_for_restore() {
  std::lock_guard guard(store_mutex_);
  // A store that is already closed counts as success; after a failed checkpoint the store stays
  // open.
  if (!store_) return {};
  if (auto done = store_->checkpoint(); !done) {
    return fail(CommandError::from(std::move(done).error()));
  }
  store_.reset();
  return {};
}

void AppState::reopen() {
  if (!lock_) return;
  std::lock_guard guard(store_mutex_);
  // The old store goes before the new one is opened, so a failure leaves `store_` empty and the
  // reason in `open_error_`.
  store_.reset();
  open_store_locked();
}

std::optional<CommandError> AppState::open_error() const {
  std::lock_guard guard(error_mutex_);
  return open_error_;
}

std::optional<CommandError> AppState::take_open_error() {
  std::lock_guard guard(error_mutex_);
  return std::exchange(open_error_, std::nullopt);
}

void AppState::set_open_error(std::optional<CommandError> error) {
  std::lock_guard guard(error_mutex_);
  open_error_ = std::move(error);
}

std::optional<std::filesystem::path> AppState::take_pending_restore() {
  std::lock_guard guard(restore_mutex_);
  return std::exchange(pending_restore_, std::nullopt);
}

void AppState::set_pending_restore(std::optional<std::filesystem::path> folder) {
  std::lock_guard guard(restore_mutex_);
  pending_restore_ = std::move(folder);
}

}  // namespace brenvolta_desktop_lib::state
