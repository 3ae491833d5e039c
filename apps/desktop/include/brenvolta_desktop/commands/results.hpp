#pragma once

// Core results as command results: every core error goes through the one
// conversion, CommandError::from.

#include <brenvolta_core/result.hpp>
#include <brenvolta_desktop/error.hpp>
#include <type_traits>
#include <utility>

namespace brenvolta_desktop_lib::commands {

template <typename T>
CommandResult<T> converted(brenvolta_core::Result<T> result) {
  if (!result) return fail(CommandError::from(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(result).value();
  }
}

}  // namespace brenvolta_desktop_lib::commands
