/*
 * Builds validation errors for text that callers send: an id error that quotes the text in its
 * message, and a date parser whose error carries the rejected text itself.
 */
#include <fmt/format.h>

#include <brenvolta_desktop/commands/ids.hpp>

namespace brenvolta_desktop_lib::commands {

CommandError invalid_id(std::string_view text) {
  return CommandError::make("validation", "invalid_id", fmt::format("invalid id {}", text));
}

CommandResult<brenvolta_core::CalendarDate> parse_date(std::string_view text) {
  auto date = brenvolta_core::CalendarDate::parse(text);
  if (!date) return fail(CommandError::make("validation", "invalid_date", std::string(text)));
  return *date;
}

}  // namespace brenvolta_desktop_lib::commands
