#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_store/file_io.hpp>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <system_error>

namespace brenvolta_desktop_lib::diagnostics {

namespace {

// The log folder: written once by init(), read by every log() afterwards.
struct LogFolder {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

LogFolder& log_folder() {
  static LogFolder folder;
  return folder;
}

// Every writer holds this from the rotation check to the end of its line.
std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

std::atomic<std::terminate_handler> previous_handler{nullptr};

void rotate_if_due(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(log_file(folder), ec);
  if (ec || size < kRotateAtBytes) return;
  std::filesystem::remove(log_file(folder, kOlderFiles), ec);
  for (int n = kOlderFiles - 1; n >= 0; --n) {
    std::filesystem::rename(log_file(folder, n), log_file(folder, n + 1), ec);
  }
}

// The message as the log holds it: CR and LF become one blank each; every
// other control character (C0, DEL and, in UTF-8, C1) is written as the text
// "\u00XX", so a logged text cannot drive the terminal that shows the log.
void append_message(std::string& line, std::string_view message) {
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c == '\r' || c == '\n') {
      line.push_back(' ');
    } else if (c < 0x20 || c == 0x7f) {
      line += fmt::format("\\u{:04x}", c);
    } else if (c == 0xc2 && i + 1 < message.size() &&
               static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(message[i + 1]) <= 0x9f) {
      line += fmt::format("\\u{:04x}", static_cast<unsigned char>(message[++i]));
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
}

void on_terminate() {
  log_panic(std::current_exception());
  if (auto previous = previous_handler.load()) previous();
  std::abort();
}

}  // namespace

std::filesystem::path log_file(const std::filesystem::path& folder, int number) {
  if (number == 0) return folder / "kestrulan.log";
  return folder / fmt::format("kestrulan.{}.log", number);
}

std::string format_line(std::chrono::system_clock::time_point now, std::string_view level,
                        std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  const std::size_t stamp_len = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

  std::string line;
  line.reserve(stamp_len + level.size() + message.size() + 3);
  line.append(stamp, stamp_len);
  line.push_back(' ');
  line.append(level);
  line.push_back(' ');
  append_message(line, message);
  line.push_back('\n');
  return line;
}

void append(const std::filesystem::path& folder, std::string_view level, std::string_view message,
            std::chrono::system_clock::time_point now) {
  std::lock_guard guard(write_lock());
  const std::string line = format_line(now, level, message);
  rotate_if_due(folder);
  const int fd =
      ::open(log_file(folder).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
  if (fd < 0) return;
  // A file left by an earlier version may still be readable by others.
  ::fchmod(fd, kLogFileMode);
  // A line that cannot be written is lost; logging never fails.
  static_cast<void>(brenvolta_store::file_io::write_all(fd, line));
  ::close(fd);
}

bool init(const std::filesystem::path& folder) {
  {
    auto& state = log_folder();
    std::lock_guard guard(state.mutex);
    if (state.path) return false;
    state.path = folder;
  }
  install_panic_hook();
  return true;
}

std::optional<std::filesystem::path> log_dir() {
  auto& state = log_folder();
  std::lock_guard guard(state.mutex);
  return state.path;
}

void log(std::string_view level, std::string_view message) {
  const auto folder = log_dir();
  if (!folder) return;
  append(*folder, level, message);
}

void panic(const std::string& text, std::source_location where) {
  throw Panic(text, where);
}

std::string panic_text(std::exception_ptr exception) {
  std::string text;
  std::string file = "unknown";
  std::uint_least32_t line = 0;
  if (exception) {
    try {
      std::rethrow_exception(exception);
    } catch (const Panic& p) {
      text = p.what();
      file = p.where().file_name();
      line = p.where().line();
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
  }
  return fmt::format("{} at {}:{}", text, file, line);
}

void log_panic(std::exception_ptr exception) {
  log(kPanic, panic_text(exception));
}

void report_panic(std::exception_ptr exception) {
  const std::string text = panic_text(exception);
  log(kPanic, text);
  std::fprintf(stderr, "panicked: %s\n", text.c_str());
}

void install_panic_hook() {
  std::terminate_handler previous = std::set_terminate(on_terminate);
  if (previous != on_terminate) previous_handler.store(previous);
}

}  // namespace brenvolta_desktop_lib::diagnostics
