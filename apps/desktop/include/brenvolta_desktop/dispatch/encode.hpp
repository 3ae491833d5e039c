#pragma once

// Turning a command's result into its answer: the compact JSON text of the
// value (records in their declaration order), `null` for no value, the raw
// bytes of a byte result, or the CommandError object. A value with a text
// writer (json::Written, or a list of such values) is written straight to
// text, row by row; any other is built as a tree and dumped.

#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_desktop/dispatch/invocation.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace brenvolta_desktop_lib::dispatch {

// A result of raw bytes (images), answered as the bytes themselves.
struct Bytes {
  std::string data;
  std::string media_type;
};

// A result already written as its compact JSON text, answered as it is.
struct JsonText {
  std::string text;
};

// The JSON text of `value`; a value that cannot be written (invalid UTF-8)
// answers the converted serialization error.
Answer json_answer(const nlohmann::ordered_json& value);
// The answer of text a json::Writer wrote, or of its serialization error.
Answer json_answer(brenvolta_core::Result<std::string> text);

template <typename T>
struct written_list : std::false_type {};
template <typename T>
struct written_list<std::vector<T>> : std::bool_constant<brenvolta_core::json::Written<T>> {};

template <typename T>
concept WrittenValue = brenvolta_core::json::Written<T> || written_list<T>::value;

template <typename T>
nlohmann::ordered_json to_ordered_value(const T& value) {
  nlohmann::ordered_json out = value;
  return out;
}

template <typename T>
nlohmann::ordered_json to_ordered_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return to_ordered_value(*value);
}

template <typename T>
Answer answer(const CommandResult<T>& result) {
  if (!result) return Answer::error(result.error());
  if constexpr (std::is_same_v<T, Bytes>) {
    return Answer::bytes(result->data, result->media_type);
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return Answer::json(result->text);
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return json_answer(*result);
  } else if constexpr (WrittenValue<T>) {
    return json_answer(brenvolta_core::json::written_text(*result));
  } else {
    return json_answer(to_ordered_value(*result));
  }
}

// The answer of a handler that cannot fail.
template <typename T>
Answer value_answer(const T& value) {
  if constexpr (WrittenValue<T>) {
    return json_answer(brenvolta_core::json::written_text(value));
  } else {
    return json_answer(to_ordered_value(value));
  }
}

inline Answer answer(const CommandResult<void>& result) {
  if (!result) return Answer::error(result.error());
  return Answer::null();
}

}  // namespace brenvolta_desktop_lib::dispatch
