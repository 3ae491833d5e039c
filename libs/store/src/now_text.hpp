#pragma once

#include <fmt/chrono.h>

#include <chrono>
#include <string>

namespace brenvolta_store::detail {

// The current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ", truncated to the
// millisecond.
inline std::string now_text() {
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto millis = (now - seconds).count();
  return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03}Z", seconds, millis);
}

}  // namespace brenvolta_store::detail
