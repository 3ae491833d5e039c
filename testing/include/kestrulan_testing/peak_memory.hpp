#pragma once

// The most resident memory of the test's own process while a step runs,
// read from /proc/self/status: tests show with it that a step holds little
// memory, without timing it.

#include <fstream>
#include <string>
#include <string_view>

namespace kestrulan_testing {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
inline long status_kib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      return std::stol(line.substr(key.size() + 1));
    }
  }
  return -1;
}

// Counts the peak of resident memory afresh from the moment it is made:
// the kernel's high-water mark starts again at what is resident then.
class PeakMemory {
 public:
  PeakMemory() : start_kib_(status_kib("VmRSS")) { std::ofstream("/proc/self/clear_refs") << "5"; }

  // What was resident at the start, in KiB (-1 when it cannot be read).
  long start_kib() const { return start_kib_; }
  // How far the most resident memory since the start rose above it, in KiB.
  long grown_kib() const { return status_kib("VmHWM") - start_kib_; }
  double grown_mib() const { return static_cast<double>(grown_kib()) / 1024.0; }

 private:
  long start_kib_;
};

}  // namespace kestrulan_testing
