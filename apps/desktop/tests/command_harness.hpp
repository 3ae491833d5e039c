#pragma once

#include <brenvolta_desktop/commands/table.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "dispatch_fixture.hpp"

// The whole command table over a fresh database in a temporary folder, with
// scripted platform services.
class CommandHarness {
 public:
  CommandHarness() : CommandHarness(std::filesystem::path()) {}
  explicit CommandHarness(std::filesystem::path resources)
      : platform(std::move(resources)),
        state(brenvolta_desktop_lib::state::AppState::open(dir.file("kestrulan.db"),
                                                           memory_email_services())),
        dispatcher(brenvolta_desktop_lib::command_table(), {*state, platform}, runtime) {}

  // Invokes `command` with `args` (JSON text) and waits for its one answer.
  brenvolta_desktop_lib::dispatch::Answer call(const std::string& command,
                                               const std::string& args = "{}") {
    return call_payload(command, nlohmann::json::parse(args));
  }

  brenvolta_desktop_lib::dispatch::Answer call_payload(
      const std::string& command, brenvolta_desktop_lib::dispatch::Payload payload) {
    const std::size_t before = log.answers().size();
    dispatcher.dispatch({command, std::move(payload), log.responder(command)});
    return log.wait_for(before + 1).back();
  }

  // The answer's JSON (result or error object); the rejection text as a JSON string.
  nlohmann::json json(const std::string& command, const std::string& args = "{}") {
    const auto answer = call(command, args);
    if (answer.kind == brenvolta_desktop_lib::dispatch::Answer::Kind::rejected) {
      return answer.body;
    }
    return nlohmann::json::parse(answer.body);
  }

  // Creates the workspace of a fresh database.
  void initialize() {
    call(
        "initialize_workspace",
        R"({"input":{"organization_name":"Beulen PDR","owner_display_name":"Mia","device_name":"Werkstatt"}})");
  }

  TempDir dir;
  brenvolta_desktop_lib::platform::ScriptedPlatform platform;
  std::unique_ptr<brenvolta_desktop_lib::state::AppState> state;
  brenvolta_desktop_lib::Runtime runtime{2};
  AnswerLog log;
  brenvolta_desktop_lib::dispatch::Dispatcher dispatcher;
};
