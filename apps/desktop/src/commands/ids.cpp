#include <fmt/format.h>

#include <brenvolta_desktop/commands/ids.hpp>

namespace brenvolta_desktop_lib::commands {

CommandError invalid_id(std::string_view text) {
  return CommandError::make("validation", "invalid_id", fmt::format("invalid id {}", text));
}

}  // namespace brenvolta_desktop_lib::commands
