#pragma once

// The diagnostic log: one plain-text file "kestrulan.log" in the log folder,
// one line per event ("2025-03-07T14:05:09Z INFO message"), rotated through
// "kestrulan.1.log" (newest) … "kestrulan.4.log" (oldest) once it reaches
// 1 MiB. Logging never fails towards the caller: every file failure is
// ignored. Until init() has set the log folder, log() does nothing.
//
// The panic hook: a terminate handler that writes the "PANIC" line of the
// exception that ended the process and then calls the handler installed
// before it, so the usual report on standard error still follows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::diagnostics {

// A current file of at least this many bytes is rotated before the next line.
inline constexpr std::uintmax_t kRotateAtBytes = 1'048'576;
// Number of older files kept beside the current one.
inline constexpr int kOlderFiles = 4;
// The log holds what the page reports: only its owner may read it, as
// every other file of the application folder.
inline constexpr unsigned kLogFileMode = 0600;

inline constexpr std::string_view kInfo = "INFO";
// A workspace database whose schema differs from the migrations'.
inline constexpr std::string_view kWarn = "WARN";
inline constexpr std::string_view kError = "ERROR";
inline constexpr std::string_view kPanic = "PANIC";

// Sets the process-wide log folder. Only the first call of a process sets it
// and installs the panic hook; it answers true then, and every later call
// changes nothing and answers false.
bool init(const std::filesystem::path& folder);

// The log folder, once init() has set it.
std::optional<std::filesystem::path> log_dir();

// Appends one line at `level` to the log of the log folder; does nothing
// while no log folder is set.
void log(std::string_view level, std::string_view message);

// The writer behind log(): under the process-wide write lock, rotates the
// log of `folder` when due and appends one line stamped with `now`. Failures
// are ignored (a failed rotation still writes the line).
void append(const std::filesystem::path& folder, std::string_view level, std::string_view message,
            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// One log line: the UTC time as "%Y-%m-%dT%H:%M:%SZ", a blank, the level, a
// blank, the message with each CR and LF turned into one blank and every
// other control character written as "\u00XX", a line feed.
std::string format_line(std::chrono::system_clock::time_point now, std::string_view level,
                        std::string_view message);

// "kestrulan.log" for 0, "kestrulan.{n}.log" for 1 to 4.
std::filesystem::path log_file(const std::filesystem::path& folder, int number = 0);

// An exception that stands for a fault of the program itself (an invariant
// broken), carrying where it was raised so the panic line can name it.
class Panic : public std::runtime_error {
 public:
  Panic(const std::string& text, std::source_location where)
      : std::runtime_error(text), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

// Throws Panic with `text` and the caller's position.
[[noreturn]] void panic(const std::string& text,
                        std::source_location where = std::source_location::current());

// The text of a panic line for an exception: its message (what(); empty for
// an object that is no std::exception), " at ", the source file, ":" and the
// line. Exceptions other than Panic carry no position and give
// "unknown" and 0.
std::string panic_text(std::exception_ptr exception);

// Writes the panic line of `exception` at level "PANIC" (the terminate
// handler's first step).
void log_panic(std::exception_ptr exception);

// For callers that stop an exception themselves (the command dispatcher):
// the panic line, then the usual report "panicked: <text>" on standard error.
void report_panic(std::exception_ptr exception);

// Installs the terminate handler (init() does this once); the handler it
// replaces is kept and called after the panic line.
void install_panic_hook();

}  // namespace brenvolta_desktop_lib::diagnostics
