#pragma once

// Writing helpers shared by the invoicing records' JSON forms.
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace brenvolta_core::invoice::detail {

using Json = nlohmann::ordered_json;

// The value, or null when absent.
template <typename T>
Json or_null(const std::optional<T>& value) {
  if (!value) return Json(nullptr);
  Json out;
  to_json(out, *value);
  return out;
}

template <>
inline Json or_null(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A JSON array of the records' forms, in order.
template <typename T>
Json array_of(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) {
    Json element;
    to_json(element, item);
    out.push_back(std::move(element));
  }
  return out;
}

}  // namespace brenvolta_core::invoice::detail
