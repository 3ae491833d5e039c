#pragma once

// The command table: one entry per command this build serves, with its mode
// and the body that reads its arguments by key and answers its handler's
// result. A command that is not in the table is answered like any unknown
// name.

#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <vector>

namespace brenvolta_desktop_lib {

std::vector<dispatch::Command> command_table();

}  // namespace brenvolta_desktop_lib
