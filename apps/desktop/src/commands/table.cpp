#include <brenvolta_desktop/commands/system.hpp>
#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/commands/workspace.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>

namespace brenvolta_desktop_lib {

namespace {

using dispatch::Answer;
using dispatch::Call;
using dispatch::Mode;

std::vector<dispatch::Command> workspace_commands() {
  namespace workspace = commands::workspace;
  return {
      {"app_status", Mode::sync,
       [](Call& call) { return dispatch::value_answer(workspace::app_status(call.state())); }},
      {"initialize_workspace", Mode::sync,
       [](Call& call) {
         auto input = BRV_ARG(call.required<workspace::InitInput>("input"));
         return dispatch::answer(workspace::initialize_workspace(call.state(), input));
       }},
      {"recover_restore", Mode::sync,
       [](Call& call) { return dispatch::answer(workspace::recover_restore(call.state())); }},
  };
}

std::vector<dispatch::Command> system_commands() {
  namespace system = commands::system;
  return {
      {"update_status", Mode::sync,
       [](Call& call) { return dispatch::value_answer(system::update_status(call.app())); }},
      {"open_log_folder", Mode::sync,
       [](Call& call) { return dispatch::answer(system::open_log_folder(call.app())); }},
      {"log_frontend_error", Mode::sync,
       [](Call& call) {
         auto message = BRV_ARG(call.required<std::string>("message"));
         system::log_frontend_error(message);
         return Answer::null();
       }},
      {"open_third_party_notices", Mode::sync,
       [](Call& call) { return dispatch::answer(system::open_third_party_notices(call.app())); }},
  };
}

}  // namespace

std::vector<dispatch::Command> command_table() {
  std::vector<dispatch::Command> table;
  for (auto part : {workspace_commands(), system_commands()}) {
    for (auto& command : part) table.push_back(std::move(command));
  }
  return table;
}

}  // namespace brenvolta_desktop_lib
