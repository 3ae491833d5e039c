/*
 * Runs the dispatcher over a small table of fake commands and checks how payloads become
 * arguments, how results, errors and exceptions become answers, and what happens to tasks at
 * shutdown. A test passes in a name, a payload and a responder, and the responder writes the
 * answer into an AnswerLog that the test reads. Synchronous commands have answered by the time
 * dispatch returns, while asynchronous ones answer from the runtime and have to be waited for.
 * Responders point into the log, so it must outlive whatever may still answer, which fixes the
 * order of declarations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <thread>

#include "dispatch_fixture.hpp"

namespace dispatch = brenvolta_desktop_lib::dispatch;
using brenvolta_desktop_lib::CommandError;
using brenvolta_desktop_lib::CommandResult;
using dispatch::Answer;
using dispatch::Call;
using dispatch::Mode;
using nlohmann::json;

namespace {

// Counts the runs of `echo` and `pair` that got past their arguments. The tests of one process
// share it, so a test that reads it sets it to zero first.
std::atomic<int> handler_runs{0};
}  // namespace

// Declared ahead because `echo_async` needs the id, while DispatcherTest, which stores it, is
// defined further down and itself uses test_commands().
std::thread::id main_thread();

namespace {

std::vector<dispatch::Command> test_commands() {
  return {
      {"echo", Mode::sync,
       [](Call& call) {
         // Arguments are read in this order, and the first one refused ends the handler with its
         // rejection. The counter is raised after both reads, so it stays put when either argument
         // is refused.
         auto text = BRV_ARG(call.required<std::string>("text"));
         auto count = BRV_ARG(call.optional<std::uint64_t>("count"));
         ++handler_runs;
         // The ordered type keeps `text` before `count`, which matters because the answer is
         // compared as text. `count` starts as null, so a missing one still shows up.
         nlohmann::ordered_json out = {{"text", text}, {"count", nullptr}};
         if (count) out["count"] = *count;
         return dispatch::answer(CommandResult<nlohmann::ordered_json>(out));
       }},
      {"pair", Mode::sync,
       [](Call& call) {
         auto a = BRV_ARG(call.required<bool>("a"));
         auto b = BRV_ARG(call.required<bool>("b"));
         ++handler_runs;
         return dispatch::answer(CommandResult<bool>(a && b));
       }},
      {"no_args", Mode::sync,
       [](Call&) { return dispatch::answer(CommandResult<std::string>("ok")); }},
      {"fails", Mode::sync,
       [](Call&) {
         return dispatch::answer(
             CommandResult<void>(std::unexpected(CommandError::make("rule", "r", "m"))));
       }},
      {"nothing", Mode::sync, [](Call&) { return dispatch::answer(CommandResult<void>()); }},
      {"maybe", Mode::sync,
       [](Call&) { return dispatch::answer(CommandResult<std::optional<int>>(std::nullopt)); }},
      {"image", Mode::sync,
       [](Call&) {
         // The length is given because the third byte is zero; built from the bare literal, the
         // string would end after two bytes.
         return dispatch::answer(CommandResult<dispatch::Bytes>(
             dispatch::Bytes{std::string("\xff\xd8\x00\x01", 4), "image/jpeg"}));
       }},
      {"boom", Mode::sync,
       [](Call&) -> Answer { brenvolta_desktop_lib::diagnostics::panic("boom"); }},
      {"echo_async", Mode::async,
       [](Call& call) {
         auto text = BRV_ARG(call.required<std::string>("text"));
         return dispatch::answer(CommandResult<std::string>(
             text + " from " + (std::this_thread::get_id() == main_thread() ? "main" : "worker")));
       }},
      {"boom_async", Mode::async, [](Call&) -> Answer { throw std::runtime_error("async boom"); }},
      {"database", Mode::sync,
       [](Call& call) {
         return dispatch::answer(call.state().with(
             [](brenvolta_store::Store&) -> CommandResult<std::string> { return "open"; }));
       }},
  };
}

class DispatcherTest : public ::testing::Test {
 protected:
  static std::thread::id main_thread_id;

  void SetUp() override { main_thread_id = std::this_thread::get_id(); }

  // Dispatches one command and returns its answer, whether the command is synchronous or not. It
  // counts the answers beforehand and waits for one more, so back() is the right one only if no
  // earlier command is still unanswered. A second answer that has arrived by then fails the test.
  Answer call(const std::string& command, dispatch::Payload payload) {
    const std::size_t before = log.answers().size();
    dispatcher.dispatch({command, std::move(payload), log.responder(command)});
    auto answers = log.wait_for(before + 1);
    EXPECT_EQ(answers.size(), before + 1) << command;
    return answers.back();
  }
  // Parsing keeps the kinds of number apart: `1.0` and `1e3` reach the command as floating point,
  // `0` as an integer.
  Answer call_json(const std::string& command, const std::string& args) {
    return call(command, json::parse(args));
  }

  TempDir dir;
  std::unique_ptr<brenvolta_desktop_lib::state::AppState> state =
      brenvolta_desktop_lib::state::AppState::open(dir.file("kestrulan.db"),
                                                   memory_email_services());
  brenvolta_desktop_lib::platform::ScriptedPlatform platform;
  AnswerLog log;
  dispatch::Dispatcher dispatcher{test_commands(), {*state, platform}, runtime};
  // Declared last, so it shuts down first: a task still running when the
  // test ends finishes while the dispatcher and the log it answers into are
  // still there. The dispatcher, built before it, only keeps a reference.
  brenvolta_desktop_lib::Runtime runtime{2};

 public:
  static std::thread::id main_thread() { return main_thread_id; }
};

std::thread::id DispatcherTest::main_thread_id;

}  // namespace

std::thread::id main_thread() {
  return DispatcherTest::main_thread();
}

TEST_F(DispatcherTest, AnswersArgumentsAndResults) {
  struct Case {
    std::string command;
    std::string args;
    Answer answer;
  };
  // Each row pins the exact answer. 18446744073709551615 is the largest 64-bit unsigned value and
  // must survive, while -1, 1.0 and 1e3 are refused, the last one reported as 1000.0 because it
  // was parsed as floating point. A count of 0 stays 0, but a missing or null one becomes null. An
  // unknown key such as `foo` is ignored, and `pair` without arguments names `a`, the first one
  // read.
  const Case cases[] = {
      {"echo", R"({"text":"hi"})", Answer::json(R"({"text":"hi","count":null})")},
      {"echo", R"({"text":"hi","count":null})", Answer::json(R"({"text":"hi","count":null})")},
      {"echo", R"({"text":"hi","count":0,"foo":1})", Answer::json(R"({"text":"hi","count":0})")},
      {"echo", R"({"text":"hi","count":18446744073709551615})",
       Answer::json(R"({"text":"hi","count":18446744073709551615})")},
      {"echo", R"({})",
       Answer::rejected("invalid args `text` for command `echo`: command echo missing required key "
                        "text")},
      {"echo", R"({"Text":"hi"})",
       Answer::rejected("invalid args `text` for command `echo`: command echo missing required key "
                        "text")},
      {"echo", R"({"text":null})",
       Answer::rejected("invalid args `text` for command `echo`: invalid type: null, expected a "
                        "string")},
      {"echo", R"({"text":5})",
       Answer::rejected("invalid args `text` for command `echo`: invalid type: integer `5`, "
                        "expected a string")},
      {"echo", R"({"text":"x","count":-1})",
       Answer::rejected("invalid args `count` for command `echo`: invalid value: integer `-1`, "
                        "expected u64")},
      {"echo", R"({"text":"x","count":1.0})",
       Answer::rejected("invalid args `count` for command `echo`: invalid type: floating point "
                        "`1.0`, expected u64")},
      {"echo", R"({"text":"x","count":1e3})",
       Answer::rejected("invalid args `count` for command `echo`: invalid type: floating point "
                        "`1000.0`, expected u64")},
      {"echo", R"({"text":"x","count":"5"})",
       Answer::rejected("invalid args `count` for command `echo`: invalid type: string \"5\", "
                        "expected u64")},
      {"pair", R"({})",
       Answer::rejected(
           "invalid args `a` for command `pair`: command pair missing required key a")},
      {"pair", R"({"a":true,"b":false})", Answer::json("false")},
      {"no_args", R"([1,2])", Answer::json(R"("ok")")},
      {"no_args", R"(null)", Answer::json(R"("ok")")},
      {"fails", R"({})",
       Answer{Answer::Kind::error, R"({"code":"r","fields":[],"kind":"rule","message":"m"})", {}}},
      {"nothing", R"({})", Answer::null()},
      {"maybe", R"({})", Answer::null()},
      {"database", R"({})", Answer::json(R"("open")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    EXPECT_EQ(call_json(c.command, c.args), c.answer);
  }
}

TEST_F(DispatcherTest, RefusedArgumentsNeverRunTheHandler) {
  handler_runs = 0;
  call_json("echo", R"({"count":3})");
  call_json("pair", R"({"a":true})");
  call_json("echo", R"({"text":"x","count":-1})");
  EXPECT_EQ(handler_runs.load(), 0);
}

TEST_F(DispatcherTest, UnknownNamesAreAnsweredNotFound) {
  // Near misses in case, trailing blank, spelling and length: a name has to match exactly, and
  // neither the empty name nor the prefix `ech` finds a command.
  for (const std::string name : {"Echo", "echo ", "Echo_async", "echoAsync", "", "ech"}) {
    SCOPED_TRACE(name);
    const std::size_t before = log.answers().size();
    EXPECT_FALSE(dispatcher.dispatch({name, json::object(), log.responder(name)}));
    // Read without waiting, because an unknown name is answered before dispatch returns, even when
    // it resembles an asynchronous command.
    const auto answers = log.answers();
    ASSERT_EQ(answers.size(), before + 1);
    EXPECT_EQ(answers.back(), Answer::rejected("Command " + name + " not found"));
  }
}

TEST_F(DispatcherTest, RawBodies) {
  EXPECT_EQ(call("no_args", dispatch::RawBody{"\x01\x02"}), Answer::json(R"("ok")"));
  EXPECT_EQ(call("echo", dispatch::RawBody{"\x01\x02"}),
            Answer::rejected("invalid args `text` for command `echo`: command echo expected a "
                             "value for key text but the IPC call used a bytes payload"));
  EXPECT_EQ(call("image", json::object()),
            Answer::bytes(std::string("\xff\xd8\x00\x01", 4), "image/jpeg"));
}

TEST_F(DispatcherTest, AsynchronousCommandsRunOnTheRuntime) {
  EXPECT_EQ(call_json("echo_async", R"({"text":"hi"})"), Answer::json(R"("hi from worker")"));
  // Refused arguments of an asynchronous command are answered by its task.
  EXPECT_TRUE(dispatcher.dispatch({"echo_async", json::object(), log.responder("echo_async")}));
  // The log still holds the answer of the first call, so the refusal is the second entry. Dispatch
  // returned true for it because the command exists.
  const auto answers = log.wait_for(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], Answer::rejected("invalid args `text` for command `echo_async`: command "
                                         "echo_async missing required key text"));
}

// One handler panics and the other throws a plain exception on the runtime; both give the same
// `internal` answer, which names the command but not the exception's text.
TEST_F(DispatcherTest, AThrowingHandlerIsAnsweredOnceWithInternal) {
  EXPECT_EQ(call_json("boom", "{}"),
            Answer::error(CommandError::make("internal", "internal", "command boom panicked")));
  EXPECT_EQ(
      call_json("boom_async", "{}"),
      Answer::error(CommandError::make("internal", "internal", "command boom_async panicked")));
  // The dispatcher is still usable afterwards, and nothing answered twice.
  EXPECT_EQ(call_json("echo", R"({"text":"after"})"),
            Answer::json(R"({"text":"after","count":null})"));
  EXPECT_EQ(log.answers().size(), 3u);
}

// When the runtime shuts down, a running asynchronous command sees the stop
// through its call and answers; those whose tasks had not started are
// dropped unanswered, never as panicked.
TEST(DispatcherShutdown, StartedCommandsSeeTheStopAndDroppedOnesGoUnanswered) {
  TempDir dir;
  auto state = brenvolta_desktop_lib::state::AppState::open(dir.file("kestrulan.db"),
                                                            memory_email_services());
  brenvolta_desktop_lib::platform::ScriptedPlatform platform;
  std::promise<void> started;
  const std::vector<dispatch::Command> commands = {
      {"waits", Mode::async,
       [&started](Call& call) {
         started.set_value();
         const std::stop_token& stop = call.stop_token();
         // Gives up after 3000 rounds of 10 ms, about 30 seconds, so a stop that never comes
         // yields `false` instead of a hang.
         for (int i = 0; i < 3000 && !stop.stop_requested(); ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         return dispatch::answer(CommandResult<bool>(stop.stop_requested()));
       }},
      {"queued", Mode::async,
       [](Call&) { return dispatch::answer(CommandResult<std::string>("ran")); }},
      {"queued_waiting", Mode::async,
       [](Call&) { return dispatch::answer(CommandResult<std::string>("ran")); },
       dispatch::Waits::on_network},
  };
  // Declared outside the block, so it is still there for answers given while the runtime and the
  // dispatcher are torn down.
  AnswerLog log;
  {
    brenvolta_desktop_lib::Runtime runtime{1};
    dispatch::Dispatcher dispatcher{commands, {*state, platform}, runtime};
    dispatcher.dispatch({"waits", json::object(), log.responder("waits")});
    // Without this wait the shutdown could come before `waits` has started, and it would be
    // dropped like the others.
    started.get_future().wait();
    dispatcher.dispatch({"queued", json::object(), log.responder("queued")});
    // `queued` is still pending behind `waits` here, and `queued_waiting` is dispatched after the
    // shutdown, so the two cover both ways in which a command can go without an answer.
    runtime.shut_down();
    dispatcher.dispatch({"queued_waiting", json::object(), log.responder("queued_waiting")});
  }
  EXPECT_EQ(log.answers(), std::vector<Answer>{Answer::json("true")});
}

// Runs a throwing command in a process whose log folder is `folder`; exits 0
// when it was answered exactly once.
[[noreturn]] void run_boom_with_log(const std::filesystem::path& folder) {
  brenvolta_desktop_lib::diagnostics::init(folder);
  auto state = brenvolta_desktop_lib::state::AppState::open(folder / "kestrulan.db",
                                                            memory_email_services());
  brenvolta_desktop_lib::platform::ScriptedPlatform platform;
  brenvolta_desktop_lib::Runtime runtime{1};
  AnswerLog log;
  dispatch::Dispatcher dispatcher{test_commands(), {*state, platform}, runtime};
  dispatcher.dispatch({"boom", json::object(), log.responder("boom")});
  // `boom` is synchronous, so its answer is already in the log. _Exit skips destructors, which
  // keeps teardown from affecting the exit code.
  std::_Exit(log.answers().size() == 1 ? 0 : 1);
}

// The command runs in a child process, whose error output must match the pattern. The log file is
// read afterwards by the parent, which works because both use the same folder.
TEST(DispatcherPanicDeathTest, AThrowingHandlerLogsOnePanicLine) {
  TempDir dir;
  EXPECT_EXIT(run_boom_with_log(dir.path()), ::testing::ExitedWithCode(0),
              "panicked: boom at .*dispatcher_test.cpp");
  const std::string content = read_file(dir.file("kestrulan.log"));
  EXPECT_NE(content.find(" PANIC boom at "), std::string::npos) << content;
}

TEST(ResponderTest, AnswersOnceAndAnswersInternalWhenDropped) {
  AnswerLog log;
  {
    auto responder = log.responder("first");
    responder.respond(Answer::null());
    responder.respond(Answer::json("1"));
  }
  { auto dropped = log.responder("second"); }
  {
    // Moving hands over the duty to answer: `moved_to` is destroyed first and answers, then the
    // emptied `moved_from` stays silent. Otherwise the log would hold four entries instead of
    // three.
    auto moved_from = log.responder("third");
    auto moved_to = std::move(moved_from);
  }
  const auto answers = log.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], Answer::null());
  EXPECT_EQ(answers[1],
            Answer::error(CommandError::make("internal", "internal", "command second panicked")));
  EXPECT_EQ(answers[2],
            Answer::error(CommandError::make("internal", "internal", "command third panicked")));
}
