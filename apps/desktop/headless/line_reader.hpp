#pragma once

// Request lines read from a file descriptor, for the JSON-lines transport.

#include <poll.h>
#include <sched.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrulan_headless {

// The lines of a file descriptor, read in blocks.
//
// A program that drives the backend sends its next request as soon as it has
// read an answer. When the last request came that soon, the wait for the next
// one looks at the descriptor for a short while before it sleeps in the
// kernel: waking a sleeping reader costs, on a virtual machine, about as much
// as a small command itself. A wait that outlasted that while sleeps at once
// the next time, so a program that asks now and then costs no polling. With a
// single processor to run on there is no other to send the request while this
// one polls, and every wait sleeps.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), may_poll_(more_than_one_cpu()) {}

  // The next line without its newline (the last one may have none); none at
  // the end of input or once reading fails. The text lasts until the next call.
  std::optional<std::string_view> next() {
    for (;;) {
      const auto end = buffer_.find('\n', start_ + scanned_);
      if (end != std::string::npos) return take(end - start_, 1);
      scanned_ = buffer_.size() - start_;
      if (!ended_ && fill()) continue;
      // A terminal's end of input is no lasting state: it is kept here.
      ended_ = true;
      if (start_ == buffer_.size()) return std::nullopt;
      return take(buffer_.size() - start_, 0);
    }
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::chrono::microseconds kPollFor{50};

  static bool more_than_one_cpu() {
    cpu_set_t cpus;
    return ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
  }

  std::string_view take(std::size_t length, std::size_t separator) {
    const std::string_view line(buffer_.data() + start_, length);
    start_ += length + separator;
    scanned_ = 0;
    return line;
  }

  // Appends what the descriptor has next, waiting for it; false at its end.
  bool fill() {
    buffer_.erase(0, start_);
    start_ = 0;
    const auto waited_from = std::chrono::steady_clock::now();
    const std::size_t kept = buffer_.size();
    ssize_t read = -1;
    buffer_.resize_and_overwrite(kept + kBlock, [&](char* data, std::size_t) {
      if (polling_) read = read_soon(data + kept, waited_from + kPollFor);
      while (read < 0 && (read = ::read(fd_, data + kept, kBlock)) < 0 && errno == EINTR) {
      }
      return kept + static_cast<std::size_t>(std::max<ssize_t>(read, 0));
    });
    polling_ = may_poll_ && std::chrono::steady_clock::now() - waited_from < kPollFor;
    return read > 0;
  }

  // Reads into `to` what arrives before `until`, without sleeping; -1 when
  // nothing did. On descriptors that refuse a read that does not wait
  // (RWF_NOWAIT: named pipes, terminals, pipes on older kernels), poll says
  // when to read.
  ssize_t read_soon(char* to, std::chrono::steady_clock::time_point until) {
    iovec block{to, kBlock};
    pollfd ready{fd_, POLLIN, 0};
    do {
      if (nowait_) {
        const ssize_t read = ::preadv2(fd_, &block, 1, -1, RWF_NOWAIT);
        if (read >= 0) return read;
        if (errno != EAGAIN && errno != EINTR) nowait_ = false;
      } else if (::poll(&ready, 1, 0) != 0) {
        return -1;
      }
    } while (std::chrono::steady_clock::now() < until);
    return -1;
  }

  int fd_;
  bool may_poll_;
  bool polling_ = false;
  bool nowait_ = true;
  bool ended_ = false;
  std::string buffer_;
  std::size_t start_ = 0;    // the first byte not handed out
  std::size_t scanned_ = 0;  // bytes from start_ on known to hold no newline
};

}  // namespace kestrulan_headless
