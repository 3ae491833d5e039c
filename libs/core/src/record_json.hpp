#pragma once

#include <nlohmann/json.hpp>
#include <optional>

// Helpers of the JSON writers of customers, vehicles, employees and jobs.
namespace brenvolta_core::record_json {

// The value's JSON form, or null when absent: records write every key.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return nlohmann::ordered_json(*value);
}

}  // namespace brenvolta_core::record_json
