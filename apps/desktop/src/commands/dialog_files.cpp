#include <fcntl.h>
#include <unistd.h>

#include <brenvolta_desktop/commands/dialog_files.hpp>
#include <brenvolta_desktop/text.hpp>
#include <cerrno>
#include <system_error>

namespace brenvolta_desktop_lib::commands::dialog_files {

namespace {

CommandError invalid_location() {
  return CommandError::make("io", "invalid_path", "URL is not a valid path");
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

CommandError write_failed(int error) {
  return CommandError::make("io", "write_failed", std::system_category().message(error));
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

CommandResult<void> write_file(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(write_failed(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(write_failed(error));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return fail(write_failed(errno));
  return {};
}

}  // namespace brenvolta_desktop_lib::commands::dialog_files
