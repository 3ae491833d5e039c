/*
 * Looks up an invocation's command by name and runs its body, either on the calling thread or as a
 * Task handed to the runtime. The body reads its arguments through a Call and returns an Answer,
 * which the Responder passes to its sink at most once. When a body throws, run() only reports it,
 * and the Responder's destructor sends the internal error.
 */
#include <fmt/format.h>

#include <brenvolta_core/json_write.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <exception>
#include <utility>

namespace brenvolta_desktop_lib::dispatch {

Answer Answer::error(const CommandError& error) {
  return {Kind::error, error::to_json_value(error).dump(), {}};
}

Responder::~Responder() {
  if (!sink_) return;
  respond(Answer::error(
      CommandError::make("internal", "internal", fmt::format("command {} panicked", command_))));
}

// The sink is taken out before it is called, so a second respond() or the destructor finds none
// and does nothing, even if the sink throws.
void Responder::respond(Answer answer) {
  if (!sink_) return;
  Sink sink = std::exchange(sink_, nullptr);
  sink(std::move(answer));
}

// A bytes payload is a rejection, while a payload that is no object or lacks the key gives
// nullptr. A key present with JSON null gives a pointer to that null, so callers can tell the two
// apart.
std::expected<const nlohmann::json*, Rejection> Call::lookup(std::string_view key) const {
  if (std::holds_alternative<RawBody>(payload_)) {
    return std::unexpected(reject(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                         "payload",
                         command_, key)));
  }
  const auto& json = std::get<nlohmann::json>(payload_);
  if (!json.is_object()) return nullptr;
  const auto found = json.find(key);
  if (found == json.end()) return nullptr;
  return &*found;
}

Rejection Call::missing(std::string_view key) const {
  return reject(key, fmt::format("command {} missing required key {}", command_, key));
}

Rejection Call::reject(std::string_view key, std::string_view reason) const {
  return {fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

Answer json_answer(const nlohmann::ordered_json& value) {
  return json_answer(brenvolta_core::json::dump(value));
}

Answer json_answer(brenvolta_core::Result<std::string> text) {
  if (!text) return Answer::error(CommandError::from(std::move(text).error()));
  return Answer::json(std::move(text).value());
}

// An asynchronous invocation as a task of the runtime. One dropped
// unstarted leaves its invocation unanswered and touches nothing else: the
// dispatcher may be gone by then.
struct Dispatcher::Task {
  const Dispatcher* dispatcher;
  const Command* command;
  Invocation invocation;
  bool started = false;

  Task(const Dispatcher* dispatcher, const Command* command, Invocation invocation)
      : dispatcher(dispatcher), command(command), invocation(std::move(invocation)) {}
  Task(Task&&) = default;
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (!started) invocation.responder.abandon();
  }

  void operator()() {
    // Set before the body runs: from here on the destructor no longer abandons the responder, so a
    // throwing body still gets its internal error answered.
    started = true;
    dispatcher->run(*command, invocation);
  }
};

Dispatcher::Dispatcher(std::vector<Command> commands, CommandEnv env, Runtime& runtime)
    : env_(env), runtime_(runtime) {
  for (auto& command : commands) {
    // The name is copied first because the command is moved from in the same call. Of two commands
    // with one name, the later wins.
    std::string name = command.name;
    commands_.insert_or_assign(std::move(name), std::move(command));
  }
}

const Command* Dispatcher::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, command] : commands_) out.push_back(name);
  return out;
}

// False means only that the name is unknown, which is also answered as a rejection; true says
// nothing about the command's success or, for an asynchronous one, its completion.
bool Dispatcher::dispatch(Invocation invocation) {
  const Command* command = find(invocation.command);
  if (!command) {
    invocation.responder.respond(
        Answer::rejected(fmt::format("Command {} not found", invocation.command)));
    return false;
  }
  if (command->mode == Mode::sync) {
    run(*command, invocation);
    return true;
  }
  // The task keeps a pointer into commands_, so that entry must stay in place until the task has
  // run.
  Task task{this, command, std::move(invocation)};
  if (command->waits == Waits::on_network) {
    runtime_.spawn_waiting(std::move(task));
  } else {
    runtime_.spawn(std::move(task));
  }
  return true;
}

void Dispatcher::run(const Command& command, Invocation& invocation) const {
  try {
    Call call(command.name, invocation.payload, env_, runtime_.stop_token());
    invocation.responder.respond(command.body(call));
  } catch (...) {
    // The responder, still unanswered, answers the internal error.
    diagnostics::report_panic(std::current_exception());
  }
}

}  // namespace brenvolta_desktop_lib::dispatch
