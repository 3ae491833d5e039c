#include "driver.hpp"

#include <fmt/format.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <brenvolta_desktop/text.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "line_reader.hpp"
#include "request_line.hpp"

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
  // {"failure": text} makes the opener fail with that text from now on, as on a
  // computer without an application for the file; {"failure": null} (or none)
  // makes it open again.
  table.push_back({"test.fail_opener", Mode::sync, [&platform](Call& call) {
                     platform.fail_opener(BRV_ARG(call.optional<std::string>("failure")));
                     return Answer::null();
                   }});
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

// Writes the answer line of `answer` to the request of `id_text` as its parts, in
// order; the text of a JSON or error answer is one of them as it is.
void write_answer(std::string_view id_text, const Answer& answer, const LineWriter& write) {
  std::string head = "{\"id\":";
  head.append(id_text);
  std::string converted;
  const std::string* body = &answer.body;
  switch (answer.kind) {
    case Answer::Kind::json:
      head.append(",\"ok\":");
      break;
    case Answer::Kind::bytes:
      head.append(",\"ok_base64\":\"");
      converted = lib::text::base64(answer.body).append("\"");
      body = &converted;
      break;
    case Answer::Kind::error:
      head.append(",\"error\":");
      break;
    case Answer::Kind::rejected:
      head.append(",\"rejected\":");
      converted = nlohmann::json(answer.body)
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      body = &converted;
      break;
  }
  const std::string_view parts[] = {head, *body, "}\n"};
  write(parts);
}

// Writes `parts` to `fd` with as few system calls as the pipe takes;
// false once writing fails.
bool write_all(int fd, std::span<const std::string_view> parts) {
  std::array<iovec, 3> pending{};
  std::size_t count = 0;
  for (const auto part : parts) {
    if (part.empty()) continue;
    if (count == pending.size()) return false;
    pending[count++] = {const_cast<char*>(part.data()), part.size()};
  }
  iovec* next = pending.data();
  while (count > 0) {
    const ssize_t written = ::writev(fd, next, static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t step = std::min(left, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + step;
      next->iov_len -= step;
      left -= step;
      if (next->iov_len == 0) {
        ++next;
        --count;
      }
    }
  }
  return true;
}

}  // namespace

Driver::Driver(std::unique_ptr<lib::platform::ScriptedPlatform> platform,
               std::unique_ptr<lib::state::AppState> state, bool test_commands, std::size_t workers)
    : platform_(std::move(platform)),
      state_(std::move(state)),
      runtime_(workers),
      dispatcher_(test_commands ? driver_commands(*platform_) : lib::command_table(),
                  {*state_, *platform_}, runtime_) {}

std::expected<std::unique_ptr<Driver>, std::string> Driver::start(
    const std::filesystem::path& data_dir, bool test_commands, lib::mail::SmtpOptions smtp,
    std::unique_ptr<lib::secrets::SecretStore> secrets, std::size_t workers) {
  auto platform = std::make_unique<lib::platform::ScriptedPlatform>(resources());
  platform->set_app_data_dir(data_dir);
  // Every file the driver writes stays in its data folder, the copies of
  // opened documents too.
  platform->set_cache_dir(data_dir / "cache");
  if (!secrets) secrets = std::make_unique<lib::secrets::MemorySecrets>();
  lib::state::EmailServices email{std::move(secrets),
                                  std::make_shared<lib::mail::SmtpMailer>(std::move(smtp))};
  auto state = lib::setup::run_setup(data_dir, std::move(email));
  if (!state) return std::unexpected(std::move(state).error());
  return std::unique_ptr<Driver>(
      new Driver(std::move(platform), std::move(state).value(), test_commands, workers));
}

Driver::~Driver() {
  shut_down();
}

void Driver::request_stop() {
  runtime_.request_stop();
}

void Driver::shut_down() {
  runtime_.shut_down();
}

void Driver::deliver(lib::dispatch::Invocation invocation) {
  std::lock_guard guard(main_thread_);
  dispatcher_.dispatch(std::move(invocation));
}

void handle_line(std::string_view text,
                 const std::function<void(lib::dispatch::Invocation)>& deliver,
                 const LineWriter& write) {
  auto request = read_request_line(text);
  if (!request) {
    write_answer(request.error().id_text, Answer::rejected(std::move(request.error().reason)),
                 write);
    return;
  }
  lib::dispatch::Responder responder(request->command,
                                     [write, id = std::move(request->id_text)](Answer answer) {
                                       write_answer(id, answer, write);
                                     });
  deliver({std::move(request->command), std::move(request->args), std::move(responder)});
}

int run_lines(Driver& driver, int in, int out) {
  std::mutex out_mutex;
  Outstanding outstanding;
  const auto write_line = [&](std::span<const std::string_view> parts) {
    {
      std::lock_guard guard(out_mutex);
      write_all(out, parts);
    }
    outstanding.done();
  };
  // Small enough to be copied into every responder without an allocation.
  const LineWriter write = [&write_line](std::span<const std::string_view> parts) {
    write_line(parts);
  };

  LineReader lines(in);
  while (const auto line = lines.next()) {
    const std::string_view request_text = *line;
    if (request_text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    outstanding.add();
    handle_line(
        request_text,
        [&](lib::dispatch::Invocation invocation) { driver.deliver(std::move(invocation)); },
        write);
  }
  // Every request read is answered: the waits on the network end soon
  // after the stop, and what waits on it later fails at once, so the
  // answers still owed come within seconds whatever the network does. The
  // log says how long closing took, measured from the end of input.
  const auto input_ended = std::chrono::steady_clock::now();
  driver.request_stop();
  outstanding.wait_all();
  driver.shut_down();
  const auto closing = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - input_ended);
  lib::diagnostics::log(lib::diagnostics::kInfo,
                        fmt::format("driver: input ended, closed after {} ms", closing.count()));
  return 0;
}

}  // namespace kestrulan_headless
