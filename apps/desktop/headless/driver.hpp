#pragma once

// The headless driver's backend: the real setup step, AppState and command
// table, with scripted platform services, an in-memory secret store and the
// driver-only commands test.queue_dialog, test.opened and test.fail_opener.

#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/runtime.hpp>
#include <brenvolta_desktop/scripted_platform.hpp>
#include <brenvolta_desktop/secrets.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <brenvolta_desktop/state.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace kestrulan_headless {

namespace lib = brenvolta_desktop_lib;

class Driver {
 public:
  // Runs the setup step with `data_dir` as the application folder, whose
  // "cache" folder stands for the user's cache folder; the error is the
  // step's. Without `test_commands` the table holds only the
  // application's commands (no test.queue_dialog: every dialog is closed).
  // `smtp` configures the mailer (a test's own certificate authority);
  // `secrets` is the secret store (none: one in memory); `workers` is the
  // runtime's number of workers (0: one per processor).
  static std::expected<std::unique_ptr<Driver>, std::string> start(
      const std::filesystem::path& data_dir, bool test_commands = true,
      lib::mail::SmtpOptions smtp = {}, std::unique_ptr<lib::secrets::SecretStore> secrets = {},
      std::size_t workers = 0);

  // Shuts the runtime down.
  ~Driver();

  // Delivers one invocation as the window's main thread does: synchronous
  // commands one at a time, in arrival order, whatever thread calls this.
  void deliver(lib::dispatch::Invocation invocation);

  // Tells the commands that wait on the network to stop, as the program's
  // end does; every command still runs and is answered (one that waits on
  // the network then fails soon).
  void request_stop();

  // Ends the commands as the program's end does: tasks not yet started are
  // dropped unanswered, waits on the network are stopped, and it returns
  // once the tasks that had started have answered.
  void shut_down();

  lib::platform::ScriptedPlatform& platform() { return *platform_; }

 private:
  Driver(std::unique_ptr<lib::platform::ScriptedPlatform> platform,
         std::unique_ptr<lib::state::AppState> state, bool test_commands, std::size_t workers);

  std::unique_ptr<lib::platform::ScriptedPlatform> platform_;
  std::unique_ptr<lib::state::AppState> state_;
  lib::Runtime runtime_;
  lib::dispatch::Dispatcher dispatcher_;
  std::mutex main_thread_;
};

// The JSON-lines transport over standard input and output: one request
// {"id", "cmd", "args"} per input line, one answer line per request
// ({"id", "ok"}, {"id", "error"}, {"id", "rejected"} or {"id", "ok_base64"}).
// Reads the requests from the descriptor `in` and writes the answers to
// `out`. At the end of input the driver requests the stop; it returns once
// every request has been answered (those that wait on the network with the
// error that they were stopped), and shuts the driver down; then it logs
// "driver: input ended, closed after {n} ms", the time from the end of input.
int run_lines(Driver& driver, int in, int out);

// Writes one answer line, given as parts to be written one after the other.
using LineWriter = std::function<void(std::span<const std::string_view> parts)>;

// One request line of the JSON-lines transport (not blank): decoded and
// handed to `deliver`, or answered at once when it is no request. Every line
// gets exactly one answer line through (a copy of) `write`, possibly from
// another thread.
void handle_line(std::string_view text,
                 const std::function<void(lib::dispatch::Invocation)>& deliver,
                 const LineWriter& write);

}  // namespace kestrulan_headless
