// A workshop behind the command table, for the benchmarks that measure whole
// commands on the application state (they link brenvolta_desktop_lib).
#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/scripted_platform.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace bench_support {

// A workspace in a temporary folder with the workshop's invoicing settings
// and one business customer, "Autohaus Müller KG", and the command table
// over it.
class CommandWorkshop {
 public:
  CommandWorkshop() : commands_(brenvolta_desktop_lib::command_table()) {
    state_ = brenvolta_desktop_lib::state::AppState::open(
        folder_.database(), brenvolta_desktop_lib::state::EmailServices{});
    call("initialize_workspace", {{"input",
                                   {{"organization_name", "Dellenwerk Nord"},
                                    {"owner_display_name", "Mia"},
                                    {"device_name", "Werkstatt"}}}});
    call("update_invoicing_config", {{"opId", op()},
                                     {"expectedVersion", nullptr},
                                     {"config", nlohmann::json::parse(kWorkshopConfig)}});
    customer_ = call("create_customer", {{"opId", op()},
                                         {"data",
                                          {{"kind", "business"},
                                           {"company_name", "Autohaus Müller KG"},
                                           {"street", "Lindenallee 7"},
                                           {"postal_code", "20259"},
                                           {"city", "Hamburg"},
                                           {"country_code", "DE"}}}})["id"];
  }
  ~CommandWorkshop() { state_.reset(); }
  CommandWorkshop(const CommandWorkshop&) = delete;
  CommandWorkshop& operator=(const CommandWorkshop&) = delete;

  // A new operation id.
  static std::string op() { return brenvolta_core::OperationId::new_id().to_string(); }

  // Runs a synchronous command's table entry on this thread; its answer.
  nlohmann::json call(const std::string& command, const nlohmann::json& args) {
    for (const auto& entry : commands_) {
      if (entry.name != command) continue;
      const brenvolta_desktop_lib::dispatch::Payload payload = args;
      brenvolta_desktop_lib::dispatch::Call call(command, payload, {*state_, platform_});
      return nlohmann::json::parse(entry.body(call).body);
    }
    return nullptr;
  }

  const nlohmann::json& customer() const { return customer_; }
  brenvolta_desktop_lib::state::AppState& state() { return *state_; }
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
  std::vector<brenvolta_desktop_lib::dispatch::Command> commands_;
  std::unique_ptr<brenvolta_desktop_lib::state::AppState> state_;
  brenvolta_desktop_lib::platform::ScriptedPlatform platform_;
  nlohmann::json customer_;
};

}  // namespace bench_support
