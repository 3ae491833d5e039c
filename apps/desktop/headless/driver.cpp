#include "driver.hpp"

#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_desktop/transport.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace kestrulan_headless {

namespace {

using lib::dispatch::Answer;
using lib::dispatch::Call;
using lib::dispatch::Mode;

std::vector<lib::dispatch::Command> driver_commands(lib::platform::ScriptedPlatform& platform) {
  auto table = lib::command_table();
  // {"paths": [...]} queues the locations the next dialog answers;
  // {"cancel": true} (or no paths) queues a closed dialog.
  table.push_back({"test.queue_dialog", Mode::sync, [&platform](Call& call) {
                     auto paths = BRV_ARG(call.optional<std::vector<std::string>>("paths"));
                     auto cancel = BRV_ARG(call.optional<bool>("cancel"));
                     lib::platform::DialogAnswer answer;
                     if (paths && !cancel.value_or(false)) answer.paths = std::move(*paths);
                     platform.queue_dialog(std::move(answer));
                     return Answer::null();
                   }});
  // Every target the opener was asked to open, oldest first.
  table.push_back({"test.opened", Mode::sync,
                   [&platform](Call&) { return lib::dispatch::value_answer(platform.opened()); }});
  return table;
}

std::filesystem::path resources() {
  auto executable = lib::platform::current_executable();
  if (!executable) return {};
  return lib::platform::resource_dir_of(*executable);
}

// Counts the answers still owed, so the end of input can wait for them.
class Outstanding {
 public:
  void add() {
    std::lock_guard guard(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard guard(mutex_);
    --count_;
    changed_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

std::string answer_line(const nlohmann::json& id, const Answer& answer) {
  const std::string id_text = id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string line;
  line.reserve(id_text.size() + answer.body.size() + 32);
  line.append("{\"id\":").append(id_text);
  switch (answer.kind) {
    case Answer::Kind::json:
      line.append(",\"ok\":").append(answer.body);
      break;
    case Answer::Kind::bytes:
      line.append(",\"ok_base64\":\"").append(lib::text::base64(answer.body)).append("\"");
      break;
    case Answer::Kind::error:
      line.append(",\"error\":").append(answer.body);
      break;
    case Answer::Kind::rejected:
      line.append(",\"rejected\":")
          .append(nlohmann::json(answer.body)
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
  }
  line.append("}\n");
  return line;
}

}  // namespace

Driver::Driver(std::unique_ptr<lib::platform::ScriptedPlatform> platform,
               std::unique_ptr<lib::state::AppState> state, bool test_commands)
    : platform_(std::move(platform)),
      state_(std::move(state)),
      dispatcher_(test_commands ? driver_commands(*platform_) : lib::command_table(),
                  {*state_, *platform_}, runtime_) {}

std::expected<std::unique_ptr<Driver>, std::string> Driver::start(
    const std::filesystem::path& data_dir, bool test_commands, lib::mail::SmtpOptions smtp) {
  auto platform = std::make_unique<lib::platform::ScriptedPlatform>(resources());
  platform->set_app_data_dir(data_dir);
  lib::state::EmailServices email{std::make_unique<lib::secrets::MemorySecrets>(),
                                  std::make_shared<lib::mail::SmtpMailer>(std::move(smtp))};
  auto state = lib::setup::run_setup(data_dir, std::move(email));
  if (!state) return std::unexpected(std::move(state).error());
  return std::unique_ptr<Driver>(
      new Driver(std::move(platform), std::move(state).value(), test_commands));
}

void Driver::deliver(lib::dispatch::Invocation invocation) {
  std::lock_guard guard(main_thread_);
  dispatcher_.dispatch(std::move(invocation));
}

void handle_line(std::string_view text,
                 const std::function<void(lib::dispatch::Invocation)>& deliver,
                 const std::function<void(const std::string&)>& write) {
  // Checked before parsing: the id is written back recursively with the
  // answer.
  if (auto refusal = lib::transport::too_deep(text)) {
    write(answer_line(nullptr, Answer::rejected(std::move(*refusal))));
    return;
  }
  nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
  nlohmann::json id;
  const bool is_object = request.is_object();
  if (is_object) {
    if (auto found = request.find("id"); found != request.end()) id = std::move(*found);
  }
  const auto cmd = is_object ? request.find("cmd") : request.end();
  if (!is_object || cmd == request.end() || !cmd->is_string()) {
    write(
        answer_line(id, Answer::rejected(request.is_discarded() ? "request is not valid JSON"
                                                                : "request needs a \"cmd\" text")));
    return;
  }
  nlohmann::json args = nlohmann::json::object();
  if (auto found = request.find("args"); found != request.end()) args = std::move(*found);
  std::string command = std::move(cmd->get_ref<std::string&>());
  lib::dispatch::Responder responder(
      command, [write, id = std::move(id)](Answer answer) { write(answer_line(id, answer)); });
  deliver({std::move(command), std::move(args), std::move(responder)});
}

int run_lines(Driver& driver, std::FILE* in, std::FILE* out) {
  std::mutex out_mutex;
  Outstanding outstanding;
  const auto write = [&](const std::string& line) {
    std::lock_guard guard(out_mutex);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  };

  // getline takes the stream's lock once per line, not once per byte.
  char* buffer = nullptr;
  std::size_t capacity = 0;
  for (ssize_t read; (read = ::getline(&buffer, &capacity, in)) != -1;) {
    std::string_view request_text(buffer, static_cast<std::size_t>(read));
    if (request_text.ends_with('\n')) request_text.remove_suffix(1);
    if (request_text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    outstanding.add();
    handle_line(
        request_text,
        [&](lib::dispatch::Invocation invocation) { driver.deliver(std::move(invocation)); },
        [&](const std::string& answer) {
          write(answer);
          outstanding.done();
        });
  }
  std::free(buffer);
  outstanding.wait_all();
  return 0;
}

}  // namespace kestrulan_headless
