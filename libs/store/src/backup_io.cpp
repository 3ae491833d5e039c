/*
 * Wraps the POSIX calls that backup and restore use, so that new files stay private, changes of
 * names survive a crash and links are not followed where a backup's files are opened. Descriptors
 * come from open_at and are owned by Fd; opening for reading also checks the file type on the open
 * descriptor. Flushes of files and folders pass through sync_fd, where an observer can step in.
 * The two observers are process-wide atomics, since steps are reached from several threads.
 */
#include "backup_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_store/backup_steps.hpp>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace brenvolta_store::backup {

namespace {
std::atomic<StepObserver> step_observer{nullptr};
std::atomic<FlushObserver> flush_observer{nullptr};
}  // namespace

void set_step_observer(StepObserver observer) {
  step_observer.store(observer);
}

void set_flush_observer(FlushObserver observer) {
  flush_observer.store(observer);
}

void reach_step(std::string_view step) {
  // Steps are reached on more than one thread (stored files are copied
  // beside the database copy); an observer sees one at a time.
  static std::mutex one_at_a_time;
  // The observer is loaded once, so replacing it meanwhile cannot leave a null to call. It runs
  // with the mutex held, and that mutex is not recursive: an observer must not reach a step
  // itself.
  if (auto observer = step_observer.load()) {
    std::lock_guard lock(one_at_a_time);
    observer(step);
  }
}

}  // namespace brenvolta_store::backup

namespace brenvolta_store::backup::io {

namespace {

constexpr std::size_t kPiece = 65536;

std::error_code errno_code(int error) {
  return std::error_code(error, std::system_category());
}

// The file behind `fd` must be a regular file.
std::error_code expect_regular(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_error();
  // Checked on the open descriptor and not on the path, so the answer holds for the very file that
  // will be read, even if the name is replaced meanwhile.
  if (!S_ISREG(info.st_mode)) return errno_code(EINVAL);
  return {};
}

std::expected<Fd, std::error_code> open_at(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started later. `mode` matters just for calls
    // that pass O_CREAT.
    fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return Fd(fd);
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves `other` at -1, so its destructor does not close the descriptor that now belongs here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code Fd::close() {
  if (fd_ < 0) return {};
  // The member is set to -1 before the call, so the destructor cannot close the same number twice.
  // EINTR counts as closed: Linux has released the descriptor by then, and a retry could hit one
  // that another thread has just opened.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return last_error();
  return {};
}

std::error_code last_error() {
  return errno_code(errno);
}

std::error_code create_private_folders(const std::filesystem::path& path) {
  if (path.empty()) return {};
  std::vector<std::filesystem::path> missing;
  // Climbs until a folder exists, collecting the missing ones deepest first. For /a/b/c with just
  // /a present, `missing` holds /a/b/c and /a/b, and the reverse walk below creates /a/b before
  // /a/b/c.
  for (auto at = path; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return errno_code(ENOTDIR);
      break;
    }
    missing.push_back(at);
    // The root is its own parent, so without this the climb would not end there.
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because the folder may have appeared since the stat, or because a
    // trailing slash put the same folder in the list twice.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    if (auto synced = sync_parent(*it)) return synced;
  }
  return {};
}

std::expected<Fd, std::error_code> create_private_file(const std::filesystem::path& path) {
  return open_at(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

std::error_code sync_fd(int fd) {
  if (auto observer = flush_observer.load()) {
    // An error from the observer is returned as the flush's own, and the real flush is then not
    // attempted.
    if (auto refused = observer(fd)) return refused;
  }
  return file_io::sync_fd(fd);
}

void start_writeback(int fd) {
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void start_writeback(const std::filesystem::path& path) {
  if (auto file = open_regular(path)) start_writeback(file->get());
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  // Hands over this namespace's sync_fd, so that folder flushes reach the observer as well.
  return file_io::sync_folder(folder, sync_fd);
}

std::error_code sync_parent(const std::filesystem::path& path) {
  return sync_folder(path.parent_path());
}

std::error_code rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  // The new name is flushed before the old folder, so a crash between the two can leave both names
  // on disk but not neither. An error from here on means the rename has happened but may not be
  // durable.
  if (auto synced = sync_parent(to)) return synced;
  if (from.parent_path() != to.parent_path()) return sync_parent(from);
  return {};
}

std::error_code remove_durably(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return last_error();
  }
  return sync_parent(path);
}

void remove_tree_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  sync_parent(path);
}

// Retries realpath on ever shorter paths and keeps the cut-off names in `missing`. If /data links
// to /mnt/disk and has no folder "new", then /data/new/sub leaves "new/sub" in `missing` and
// resolves to /mnt/disk/new/sub.
std::expected<std::filesystem::path, std::error_code> resolve_chosen(
    const std::filesystem::path& path, bool must_exist) {
  std::filesystem::path at = path.empty() ? std::filesystem::path(".") : path;
  std::filesystem::path missing;
  for (;;) {
    if (char* real = ::realpath(at.c_str(), nullptr)) {
      std::filesystem::path resolved(real);
      std::free(real);
      if (missing.empty()) return resolved;
      // Names that do not exist yet were not seen by realpath, so a ".." among them is still there
      // and is folded by text alone.
      return (resolved / missing).lexically_normal();
    }
    const int error = errno;
    if (error != ENOENT || must_exist) return std::unexpected(errno_code(error));
    if (!at.has_relative_path()) return std::unexpected(errno_code(error));
    // A trailing slash gives an empty filename, which is passed over.
    if (!at.filename().empty()) missing = missing.empty() ? at.filename() : at.filename() / missing;
    at = at.has_parent_path() ? at.parent_path() : std::filesystem::path(".");
  }
}

bool exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// O_NOFOLLOW guards just the last component of a path, so the subfolder is opened by itself and
// the file relative to it. The name is split at its first slash alone, hence the limit to one
// subfolder. `folder` itself may be a link; resolve_chosen deals with those.
std::expected<Fd, std::error_code> open_member(const std::filesystem::path& folder,
                                               std::string_view name) {
  auto dir = open_at(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(dir.error());
  const auto slash = name.find('/');
  std::expected<Fd, std::error_code> file;
  if (slash == std::string_view::npos) {
    const std::string leaf(name);
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before expect_regular could
    // refuse it.
    file = open_at(dir->get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  } else {
    const std::string sub(name.substr(0, slash));
    const std::string leaf(name.substr(slash + 1));
    auto inner = open_at(dir->get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!inner) return std::unexpected(inner.error());
    file = open_at(inner->get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  }
  if (!file) return std::unexpected(file.error());
  if (auto regular = expect_regular(file->get())) return std::unexpected(regular);
  return file;
}

std::expected<Fd, std::error_code> open_regular(const std::filesystem::path& path, int access) {
  auto file = open_at(AT_FDCWD, path.c_str(), access | O_NOFOLLOW | O_NONBLOCK);
  if (!file) return std::unexpected(file.error());
  if (auto regular = expect_regular(file->get())) return std::unexpected(regular);
  return file;
}

// Reads from the descriptor's current offset, so one that was already read must be rewound first.
// A 70000-byte file arrives, if no read falls short, as 65536 and then 4464 bytes; an empty file
// gives size 0 and the hash of no bytes.
brenvolta_core::Result<FileDigest> digest_fd(int fd, Sink* sink, std::string_view read_step,
                                             std::string_view sink_step) {
  brenvolta_core::hashing::Sha256 hasher;
  std::vector<char> buffer(kPiece);
  FileDigest digest;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return brenvolta_core::fail(step_error(read_step, last_error()));
    }
    if (n == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    hasher.update(piece);
    digest.size += static_cast<std::uint64_t>(n);
    if (sink != nullptr) {
      if (auto written = sink->write(piece)) {
        return brenvolta_core::fail(step_error(sink_step, written));
      }
    }
  }
  digest.sha256 = hasher.finish_hex();
  return digest;
}

brenvolta_core::Result<ReadFile> read_all(int fd, std::string_view step) {
  struct Collect final : Sink {
    std::string bytes;
    std::error_code write(std::string_view piece) override {
      bytes.append(piece);
      return {};
    }
  } collect;
  // The bytes and the digest come from the same pass, so they agree even if the file changes
  // afterwards. Collect reports no errors, so `step` is in effect the name of the read failure.
  auto digest = BRV_TRY(digest_fd(fd, &collect, step, step));
  return ReadFile{std::move(collect.bytes), std::move(digest)};
}

std::string reader_message(const brenvolta_core::Error& error) {
  if (const auto* reading = error.get_if<brenvolta_core::Error::Serialization>()) {
    return reading->message;
  }
  return error.message();
}

}  // namespace brenvolta_store::backup::io
