#pragma once

// Core results as command results: every core error goes through the one
// conversion, CommandError::from; and writes whose answer is the result text
// their operation stored.

#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/store.hpp>
#include <brenvolta_store/tx.hpp>
#include <optional>
#include <string>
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

// A change's value beside the result text its idempotent operation stored:
// the stored value's own compact JSON text, so it is answered without being
// written again. None after a replay, which stores nothing.
template <typename T>
struct Recorded {
  T value;
  std::optional<std::string> text;
};

// Runs `change(tx, ctx)` in one write transaction under the store lock and
// keeps the result text its operation stored.
template <typename Change>
auto write_recorded(state::AppState& state, Change&& change) {
  using brenvolta_core::OperationContext;
  using brenvolta_store::SqliteTx;
  using Value =
      typename std::invoke_result_t<Change&, SqliteTx&, const OperationContext&>::value_type;
  return state.with_write_ctx([&](brenvolta_store::Store& store,
                                  const OperationContext& ctx) -> CommandResult<Recorded<Value>> {
    std::optional<std::string> text;
    auto value = BRV_CMD_TRY(converted(store.write([&](SqliteTx& tx) {
      auto result = change(tx, ctx);
      if (result) text = tx.take_recorded_result();
      return result;
    })));
    return Recorded<Value>{std::move(value), std::move(text)};
  });
}

// The recorded text, or after a replay the stored value `stored` written.
template <typename T>
CommandResult<std::string> recorded_text(std::optional<std::string> text, const T& stored) {
  if (text) return std::move(*text);
  return converted(brenvolta_core::json::to_text(stored));
}

}  // namespace brenvolta_desktop_lib::commands
