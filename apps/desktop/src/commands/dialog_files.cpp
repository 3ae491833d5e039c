/*
 * Turns dialog locations into paths and replaces files as a whole. New content goes to a temporary
 * file beside the target, is flushed, and is then renamed over it, so a failed write leaves the
 * old file as it was. System errors travel as errno values until write_failed makes a command
 * error of them.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <brenvolta_desktop/commands/dialog_files.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_store/file_io.hpp>
#include <cerrno>
#include <system_error>

namespace brenvolta_desktop_lib::commands::dialog_files {

namespace {

CommandError invalid_location() {
  return CommandError::make("io", "invalid_path", "URL is not a valid path");
}

// Returns -1 for anything but a hex digit, which is how location_to_path notices a broken escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

CommandError write_failed(int error) {
  return CommandError::make("io", "write_failed", std::system_category().message(error));
}

// Writes all of `bytes` to `fd`, flushes and closes it; the first failure's
// errno, else 0. The descriptor is closed either way.
int write_flush_close(int fd, std::string_view bytes) {
  std::error_code error = brenvolta_store::file_io::write_all(fd, bytes);
  if (!error) error = brenvolta_store::file_io::sync_fd(fd);
  // An earlier error takes precedence over one from close. EINTR is no failure here, because the
  // data has already been flushed.
  if (::close(fd) != 0 && !error && errno != EINTR) return errno;
  return error.value();
}

// Creates a new owner-only file in the folder of `path` under a name of its
// own, short enough for any folder whatever the length of the target's name.
int create_beside(const std::filesystem::path& path, std::filesystem::path& created) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    created = path.parent_path() / fmt::format(".kestrulan-{}-{}.tmp", ::getpid(), counter++);
    // O_EXCL refuses a name that is already taken instead of opening that file; only this case,
    // EEXIST, leads to another attempt.
    const int fd =
        ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

CommandResult<std::filesystem::path> location_to_path(std::string_view location) {
  const std::size_t scheme_end = location.find("://");
  if (scheme_end == std::string_view::npos) return std::filesystem::path(location);
  if (location.substr(0, scheme_end) != "file") return fail(invalid_location());
  std::string_view rest = location.substr(scheme_end + 3);
  const std::size_t path_start = rest.find('/');
  if (path_start == std::string_view::npos) return fail(invalid_location());
  const std::string_view host = rest.substr(0, path_start);
  if (!host.empty() && host != "localhost") return fail(invalid_location());
  std::string_view encoded = rest.substr(path_start);
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '?' || encoded[i] == '#') return fail(invalid_location());
    if (encoded[i] != '%') {
      path += encoded[i];
      continue;
    }
    // Both digits must lie within the text, so "%4" at the end is refused. For "%41" the byte is 4
    // * 16 + 1 = 65, an "A".
    const int high = i + 2 < encoded.size() ? hex_value(encoded[i + 1]) : -1;
    const int low = i + 2 < encoded.size() ? hex_value(encoded[i + 2]) : -1;
    if (high < 0 || low < 0) return fail(invalid_location());
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return std::filesystem::path(path);
}

std::string file_name_of(const std::filesystem::path& path) {
  return text::lossy_utf8(path.filename().native());
}

CommandResult<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                 ReplacedPermissions permissions) {
  // lstat looks at a link itself, so a symbolic link is refused rather than replaced.
  struct stat info {};
  const bool existed = ::lstat(path.c_str(), &info) == 0;
  if (existed && S_ISLNK(info.st_mode)) return fail(write_failed(ELOOP));
  std::filesystem::path temporary;
  const int fd = create_beside(path, temporary);
  if (fd < 0) return fail(write_failed(errno));
  int error = 0;
  // The temporary file starts as 0600. Permissions are copied only from an existing regular file,
  // before any content is written.
  if (permissions == ReplacedPermissions::kept && existed && S_ISREG(info.st_mode) &&
      ::fchmod(fd, info.st_mode & 0777) != 0) {
    error = errno;
    ::close(fd);
  } else {
    error = write_flush_close(fd, bytes);
  }
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(write_failed(error));
  }
  // The rename changes the folder, so the folder is synced too for the new name to survive a
  // crash.
  if (const auto synced = brenvolta_store::file_io::sync_folder(path.parent_path())) {
    return fail(write_failed(synced.value()));
  }
  return {};
}

CommandResult<void> replace_file(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes,
                                 ReplacedPermissions permissions) {
  return replace_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                      permissions);
}

}  // namespace brenvolta_desktop_lib::commands::dialog_files
