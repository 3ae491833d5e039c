#pragma once

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

// How values of the domain reach statement parameters.
namespace brenvolta_store::binding {

// An unsigned version or counter as a signed 64-bit integer; above the signed
// range it is refused with Error::Storage "version overflow" before any
// statement runs.
inline brenvolta_core::Result<std::int64_t> version(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return brenvolta_core::fail(brenvolta_core::Error::storage("version overflow"));
  }
  return static_cast<std::int64_t>(value);
}

// A file size as a signed 64-bit integer; above the signed range it is
// refused with Error::Storage "size" before any statement runs.
inline brenvolta_core::Result<std::int64_t> size(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return brenvolta_core::fail(brenvolta_core::Error::storage("size"));
  }
  return static_cast<std::int64_t>(value);
}

// Any value with to_string() (ids, Timestamp, CalendarDate) as text, or NULL
// when absent.
template <typename T>
sqlite::Value optional(const std::optional<T>& value) {
  return value ? sqlite::Value(value->to_string()) : sqlite::Value(sqlite::Null{});
}

inline sqlite::Value optional(const std::optional<std::string>& value) {
  return sqlite::optional_text(value);
}

}  // namespace brenvolta_store::binding
