/*
 * Wraps POSIX writing and flushing so that interrupted calls are retried and failures come back as
 * a std::error_code made from errno. An empty code means success.
 */
#include <fcntl.h>
#include <unistd.h>

#include <brenvolta_store/file_io.hpp>
#include <cerrno>

namespace brenvolta_store::file_io {

namespace {

std::error_code last_error() {
  return std::error_code(errno, std::system_category());
}

}  // namespace

// A write may take fewer bytes than asked, so the part taken is cut off and the loop goes on with
// the rest.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

std::error_code sync_folder(const std::filesystem::path& folder, std::error_code (*flush)(int fd)) {
  int fd = -1;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_error();
  // The flush result is kept before close can change errno, and it wins over a close error.
  const std::error_code flushed = flush(fd);
  const int closed = ::close(fd);
  if (flushed) return flushed;
  if (closed != 0 && errno != EINTR) return last_error();
  return {};
}

}  // namespace brenvolta_store::file_io
