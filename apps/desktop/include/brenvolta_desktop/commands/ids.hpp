#pragma once

// Turning the text arguments of commands into identifiers and dates. The id
// helpers fail alike: kind "validation", code "invalid_id", message "invalid
// id {}" with the text exactly as received; the parser's own reason is not
// passed on.

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/error.hpp>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::commands {

// The error of an id text that is not a UUID.
CommandError invalid_id(std::string_view text);

// The id of type `Id` (CustomerId, JobId, …) written in `text`.
template <typename Id>
CommandResult<Id> parse_id(std::string_view text) {
  auto id = Id::parse(text);
  if (!id) return fail(invalid_id(text));
  return *id;
}

// The operation id of a changing command (its "opId" argument).
inline CommandResult<brenvolta_core::OperationId> op(std::string_view text) {
  return parse_id<brenvolta_core::OperationId>(text);
}

// A calendar date written "YYYY-MM-DD"; any other text fails with kind
// "validation", code "invalid_date" and the text exactly as received.
CommandResult<brenvolta_core::CalendarDate> parse_date(std::string_view text);

}  // namespace brenvolta_desktop_lib::commands

// BRV_CMD_TRY(expr): evaluates a CommandResult; on failure returns its
// CommandError from the enclosing function, otherwise yields the value.
#define BRV_CMD_TRY(expr)                                                               \
  ({                                                                                    \
    auto&& brv_cmd_result_ = (expr);                                                    \
    if (!brv_cmd_result_) return ::std::unexpected(std::move(brv_cmd_result_).error()); \
    std::move(brv_cmd_result_).value();                                                 \
  })
