#pragma once

// The command dispatcher: a fixed table of the commands that exist, each
// with its mode and the body that reads its arguments, runs its handler and
// shapes its answer. Names match byte for byte; an unknown name is answered
// "Command {} not found". Synchronous commands run on the thread that
// delivers the invocation; asynchronous ones as tasks on the shared runtime,
// those that wait on the network beside its workers.
// Every invocation is answered exactly once: a body that throws is logged as
// a "PANIC" line and answered with kind "internal". Only an asynchronous one
// whose task the runtime drops unstarted, as it shuts down, goes unanswered.

#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/invocation.hpp>
#include <brenvolta_desktop/runtime.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::dispatch {

enum class Mode : std::uint8_t { sync, async };

// What an asynchronous command's task waits on: briefly on the machine (a
// dialog, the disk), on a worker of the runtime; or on the network (a mail
// server, for as long as its time-out), on a thread beside the workers.
enum class Waits : std::uint8_t { briefly, on_network };

// A table entry's body: reads the arguments from the call (answering their
// rejection), calls the handler and answers its result.
using Body = std::function<Answer(Call&)>;

struct Command {
  std::string name;
  Mode mode = Mode::sync;
  Body body;
  Waits waits = Waits::briefly;
};

class Dispatcher {
 public:
  // `runtime` must outlive the dispatcher, and be shut down before the
  // dispatcher goes while tasks of it may run; a later entry of the same
  // name replaces an earlier one. Every call is lent the runtime's stop
  // token.
  Dispatcher(std::vector<Command> commands, CommandEnv env, Runtime& runtime);

  // Answers `invocation` now (synchronous) or from its task (asynchronous)
  // and returns true; an unknown name is answered "Command {} not found" at
  // once and gives false.
  bool dispatch(Invocation invocation);

  // The entry of `name`, or nullptr.
  const Command* find(std::string_view name) const;
  // Every command name, in byte order.
  std::vector<std::string> names() const;

 private:
  struct Task;

  void run(const Command& command, Invocation& invocation) const;

  std::map<std::string, Command, std::less<>> commands_;
  CommandEnv env_;
  Runtime& runtime_;
};

}  // namespace brenvolta_desktop_lib::dispatch
