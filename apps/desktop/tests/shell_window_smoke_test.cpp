// The real window programs under a virtual X display (Xvfb), each on an
// application folder of its own: kestrulan-smoke (the window program with a
// test page that reports what it sees through log_frontend_error) and
// kestrulan itself with the real page. Screenshots are kept in the build's
// test-artifacts folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <brenvolta_desktop/shell/page_recovery.hpp>
#include <chrono>
#include <ctime>
#include <functional>
#include <kestrulan_testing/wait_until.hpp>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell_smoke_support.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

// One window program's world: a display, private XDG folders, its output.
class WindowWorld {
 public:
  WindowWorld() : display_(temp_.path(), kScreenWidth, kScreenHeight) {
    for (const char* name : {"config", "data", "cache", "runtime"}) {
      std::filesystem::create_directories(temp_.path() / name);
    }
    ::chmod((temp_.path() / "runtime").c_str(), 0700);
  }

  const std::optional<std::string>& display() const { return display_.display(); }

  smoke::Environment environment() const {
    return smoke::environment_with({
        {"DISPLAY", display_.display().value_or("")},
        {"WAYLAND_DISPLAY", ""},
        {"GDK_BACKEND", "x11"},
        {"XDG_CONFIG_HOME", (temp_.path() / "config").string()},
        {"XDG_DATA_HOME", (temp_.path() / "data").string()},
        {"XDG_CACHE_HOME", (temp_.path() / "cache").string()},
        {"XDG_RUNTIME_DIR", (temp_.path() / "runtime").string()},
    });
  }

  std::unique_ptr<smoke::Program> start(const std::string& program,
                                        std::vector<std::string> args = {}) {
    args.insert(args.begin(), program);
    return std::make_unique<smoke::Program>(args, environment(),
                                            temp_.path() / "program-output.txt");
  }

  std::filesystem::path app_folder() const {
    return temp_.path() / "config" / "de.kestrulan.desktop";
  }
  std::filesystem::path log_file() const { return app_folder() / "logs" / "kestrulan.log"; }
  std::string program_output() const {
    return smoke::read_text(temp_.path() / "program-output.txt");
  }

  std::optional<smoke::Picture> screen() const { return smoke::read_xwd(display_.screen_file()); }

  // Writes the screen to the artifacts folder as `name`.
  void keep_screenshot(const std::string& name) const {
    const auto picture = screen();
    ASSERT_TRUE(picture.has_value()) << "no screen file";
    const std::filesystem::path folder = KESTRULAN_ARTIFACT_DIR;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(smoke::write_png(*picture, folder / name)) << (folder / name);
  }

 private:
  TempDir temp_;
  smoke::VirtualDisplay display_;
};

std::vector<std::string> smoke_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while ((at = log.find("ERROR frontend: smoke ", at)) != std::string::npos) {
    at += std::string_view("ERROR frontend: smoke ").size();
    const auto end = log.find('\n', at);
    lines.push_back(log.substr(at, end - at));
  }
  return lines;
}

// How often `part` occurs in `text`.
std::size_t count_in(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool any_starts_with(const std::vector<std::string>& lines, std::string_view prefix) {
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

std::string line_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  for (const auto& line : lines) {
    if (line.starts_with(prefix)) return line;
  }
  return {};
}

// The number of distinct colours in the window's area of the screen.
std::size_t colours_in_window(const smoke::Picture& picture) {
  std::set<std::uint32_t> colours;
  for (int y = 0; y < 860 && y < picture.height; y += 4) {
    for (int x = 0; x < 1320 && x < picture.width; x += 4) colours.insert(picture.pixel(x, y));
  }
  return colours.size();
}

// Waits for the window to show more than a flat colour.
bool wait_for_drawn_page(const WindowWorld& world) {
  return wait_until(
      "a page drawn in the window",
      [&] {
        const auto picture = world.screen();
        return picture && colours_in_window(*picture) > 8;
      },
      200ms);
}

}  // namespace

TEST(WindowSmokeTest, PageReachesTheCommandsThroughTheWindowsTransport) {
  WindowWorld world;
  ASSERT_TRUE(world.display().has_value()) << "Xvfb did not start: run scripts/install-deps";
  auto program = world.start(KESTRULAN_SMOKE_PROGRAM);
  ASSERT_TRUE(program->started());

  const auto log = smoke::wait_for_text(world.log_file(), "smoke done");
  ASSERT_THAT(log, testing::HasSubstr("smoke done")) << world.program_output();
  const auto lines = smoke_lines(log);

  // app_status went through the scheme handler to the dispatcher and back.
  const auto status = line_starting(lines, "app_status ");
  EXPECT_THAT(status,
              testing::StartsWith("app_status 200 application/json {\"state\":\"needs_setup\""));
  EXPECT_THAT(status, testing::HasSubstr("\"app_version\":\"0.4.0\""));
  EXPECT_THAT(lines, testing::Contains("unknown 400 Command no_such_command not found"));
  EXPECT_THAT(lines, testing::Contains("missing 404"));

  // The served page carries the policy with the hash of its one script.
  const auto policy = line_starting(lines, "policy ");
  EXPECT_THAT(policy,
              testing::MatchesRegex(
                  "policy default-src 'self'; img-src 'self' data: blob:; style-src 'self' "
                  "'unsafe-inline'; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; connect-src "
                  "ipc: kestrulan://localhost"));
  // The inline script of the page is not among the embedded scripts: it never ran.
  EXPECT_FALSE(any_starts_with(lines, "inline script ran"));

  // The main window opened at its configured inner size.
  EXPECT_THAT(lines, testing::Contains("size 1320x860"));
  // The page's language became the view's; a text that is no language did not.
  EXPECT_THAT(lines, testing::Contains("language true de-DE"));
  EXPECT_THAT(lines, testing::Contains("language false de-DE"));
  // The navigation to another origin was refused; the page stayed.
  EXPECT_THAT(lines, testing::Contains("after navigation kestrulan://localhost/index.html"));
  EXPECT_FALSE(any_starts_with(lines, "failed"));

  // The page painted its own background into the window.
  std::optional<smoke::Picture> picture;
  wait_until(
      "the page's background on the screen",
      [&] {
        picture = world.screen();
        return picture && picture->pixel(600, 600) == 0x1d4ed8;
      },
      200ms);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->pixel(600, 600), 0x1d4ed8u);
  world.keep_screenshot("kestrulan-smoke-page.png");

  EXPECT_TRUE(program->running());
  EXPECT_THAT(lines, testing::Contains("storage null"));
  program->stop();

  // The next start of the program finds what the page kept in local storage.
  auto next = world.start(KESTRULAN_SMOKE_PROGRAM);
  const auto both = smoke::wait_for_text(world.log_file(), "storage hr");
  EXPECT_THAT(smoke_lines(both), testing::Contains("storage hr")) << world.program_output();
  next->stop();
}

TEST(WindowSmokeTest, RealProgramShowsItsPageAndASecondLaunchHandsOver) {
  WindowWorld world;
  ASSERT_TRUE(world.display().has_value()) << "Xvfb did not start: run scripts/install-deps";
  auto first = world.start(KESTRULAN_PROGRAM);
  ASSERT_TRUE(first->started());

  // Set-up has run: the start line is in the log and the database exists.
  const auto log = smoke::wait_for_text(world.log_file(), "started (linux");
  ASSERT_THAT(log, testing::HasSubstr("INFO Kestrulan 0.4.0 started (linux x86_64)"))
      << world.program_output();
  const auto database = world.app_folder() / "kestrulan.db";
  EXPECT_TRUE(wait_until("the database", [&] { return std::filesystem::exists(database); }));

  // The embedded page is drawn: the window is more than one flat colour.
  EXPECT_TRUE(wait_for_drawn_page(world)) << world.program_output();
  world.keep_screenshot("kestrulan-window.png");

  // A second launch hands over to the first and ends with status 0; the
  // first keeps running, and the second touched neither log nor database.
  auto second = world.start(KESTRULAN_PROGRAM, {"--ignored", "extra"});
  ASSERT_TRUE(second->started());
  EXPECT_EQ(second->wait_for_end("the second launch's end"), std::optional<int>(0))
      << world.program_output();
  EXPECT_TRUE(first->running());
  const auto after = smoke::read_text(world.log_file());
  EXPECT_EQ(count_in(after, "started (linux"), 1u) << after;

  first->stop();
}

namespace {

constexpr std::string_view kWebProcess = "WebKitWebProcess";

// Whether the program has taken web process `pid` into service: it loads
// WebKit's injected bundle once the program has initialized it, after the
// launch hand-shake (a web process killed before that ends the program
// with it, in WebKit's own code).
bool in_service(pid_t pid) {
  return smoke::read_proc_text(std::filesystem::path("/proc") / std::to_string(pid) / "maps")
             .find("injected-bundle") != std::string::npos;
}

// Waits for a web process in service below `program`, other than `gone`;
// answers it, or none.
std::optional<pid_t> wait_for_web_process(const smoke::Program& program,
                                          std::optional<pid_t> gone) {
  std::optional<pid_t> found;
  wait_until(
      "a web process in service",
      [&] {
        for (const pid_t pid : smoke::processes_below(program.pid(), kWebProcess)) {
          if (pid != gone && in_service(pid)) {
            found = pid;
            break;
          }
        }
        return found.has_value();
      },
      100ms);
  return found;
}

// Waits for `count` top-level windows to be shown.
bool wait_for_shown_windows(const WindowWorld& world, int count) {
  return wait_until(
      std::to_string(count) + " shown windows",
      [&] { return smoke::shown_windows(world.display().value_or("")) == count; }, 200ms);
}

// The log lines of the window's answers to an end of its page.
constexpr std::string_view kPageEnded = "ERROR window: the page's web process ";
constexpr std::string_view kReloaded =
    "ERROR window: the page's web process crashed; the page is loaded again";
constexpr std::string_view kTold =
    "ERROR window: the page's web process crashed again within a minute; the page is not loaded "
    "again";

// Kills the program's web process `pid`, then waits for the program to log
// its answer; answers the log. `killed` becomes the instant of the kill.
std::string end_page(const WindowWorld& world, pid_t pid,
                     std::chrono::steady_clock::time_point& killed) {
  const std::size_t answers = count_in(smoke::read_text(world.log_file()), kPageEnded);
  killed = std::chrono::steady_clock::now();
  if (::kill(pid, SIGKILL) != 0) return smoke::read_text(world.log_file());
  std::string log;
  wait_until(
      "the log line of the page's end",
      [&] {
        log = smoke::read_text(world.log_file());
        return count_in(log, kPageEnded) > answers;
      },
      200ms);
  return log;
}

// The instants of the program's log lines of a page's end, in order, as
// their stamps give them (whole seconds).
std::vector<std::chrono::sys_seconds> page_end_stamps(const std::string& log) {
  std::vector<std::chrono::sys_seconds> stamps;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(log.data() + start, end - start);
    if (line.find(kPageEnded) == std::string_view::npos) continue;
    std::tm utc{};
    if (::strptime(std::string(line.substr(0, 20)).c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc)) {
      stamps.emplace_back(std::chrono::seconds(::timegm(&utc)));
    }
  }
  return stamps;
}

// Waits for the started real program to draw its page, then ends the page's
// web process: the first end is logged and the page loaded again by a new web
// process; a further end within the minute is logged and told by the
// message, which is shown beside the main window, and no web process is
// started again. With `screenshots`, the page before the first end and the
// message are kept.
//
// Each web process is ended as soon as it is in service. A machine that
// takes a minute to start one sees the next end over a minute after the
// previous one, which is loaded again by right; then the next one is ended,
// until the program tells.
//
// Whether the program was right is judged on the span between two ends as
// the program saw them: the stamps of its two log lines (whole seconds, so
// the span lies less than a second from their difference), and at most the
// time from the earlier kill to the reading of the later line.
void crash_the_page_twice(WindowWorld& world, smoke::Program& program, bool screenshots) {
  using brenvolta_desktop_lib::page_recovery::kRepeatWindow;
  ASSERT_THAT(smoke::wait_for_text(world.log_file(), "started (linux"),
              testing::HasSubstr("started (linux"))
      << world.program_output();
  ASSERT_TRUE(wait_for_drawn_page(world)) << world.program_output();
  auto process = wait_for_web_process(program, std::nullopt);
  ASSERT_TRUE(process.has_value());
  if (screenshots) world.keep_screenshot("kestrulan-page-before-crash.png");

  std::chrono::steady_clock::time_point killed;
  std::string log = end_page(world, *process, killed);
  ASSERT_EQ(count_in(log, kPageEnded), 1u) << world.program_output();
  EXPECT_THAT(log, testing::HasSubstr(kReloaded));
  auto next = wait_for_web_process(program, process);
  ASSERT_TRUE(next.has_value()) << world.program_output();
  EXPECT_EQ(smoke::shown_windows(*world.display()), std::optional<int>(1));

  for (std::size_t ends = 2;; ++ends) {
    ASSERT_LE(ends, 6u) << "every end was loaded again: " << log;
    process = next;
    const auto previous_kill = killed;
    log = end_page(world, *process, killed);
    const auto read_at = std::chrono::steady_clock::now();
    ASSERT_EQ(count_in(log, kPageEnded), ends) << world.program_output();
    const auto stamps = page_end_stamps(log);
    ASSERT_EQ(stamps.size(), ends) << log;
    const auto stamped = stamps[ends - 1] - stamps[ends - 2];
    if (count_in(log, kTold) > 0) {
      // Told: right only when the previous end lies less than a minute back.
      EXPECT_LE(stamped, kRepeatWindow) << log;
      break;
    }
    // Loaded again: right only when the previous end lies a minute back.
    ASSERT_GE(stamped, kRepeatWindow) << log;
    ASSERT_GE(read_at - previous_kill, kRepeatWindow) << log;
    next = wait_for_web_process(program, process);
    ASSERT_TRUE(next.has_value()) << world.program_output();
  }
  ASSERT_TRUE(wait_for_shown_windows(world, 2));
  EXPECT_TRUE(program.running());
  EXPECT_THAT(smoke::processes_below(program.pid(), kWebProcess), testing::IsEmpty());
  if (screenshots) {
    // The message over the main window, which no longer shows the page.
    EXPECT_TRUE(wait_for_drawn_page(world));
    world.keep_screenshot("kestrulan-page-crash-notice.png");
  }
}

// Runs `command` (a program and its arguments) on the world's display;
// answers whether it ended with status 0.
bool run_on_display(const WindowWorld& world, std::vector<std::string> command) {
  const std::string tool_name = command.at(0);
  smoke::Program tool(std::move(command), world.environment(), "/dev/null");
  return tool.started() && tool.wait_for_end("the end of " + tool_name) == std::optional<int>(0);
}

}  // namespace

TEST(WindowSmokeTest, RealProgramLoadsItsPageAgainAfterItsWebProcessEndsButNotASecondTime) {
  WindowWorld world;
  ASSERT_TRUE(world.display().has_value()) << "Xvfb did not start: run scripts/install-deps";
  auto program = world.start(KESTRULAN_PROGRAM);
  ASSERT_TRUE(program->started());
  crash_the_page_twice(world, *program, true);
  program->stop();
}

// Behind the message the window holds no page: whichever way the user
// closes the message, the window closes with it and the program ends.
TEST(WindowSmokeTest, ClosingTheMessageOfASecondEndInAnyWayClosesTheWindow) {
  using Close = std::function<bool(const WindowWorld&, smoke::WindowId, const smoke::Area&)>;
  const struct {
    const char* way;
    Close close;
  } ways[] = {
      {"its button",
       [](const WindowWorld& world, smoke::WindowId, const smoke::Area& area) {
         // The button fills the message's bottom edge.
         return run_on_display(
             world, {"xdotool", "mousemove", "--sync", std::to_string(area.x + area.width / 2),
                     std::to_string(area.y + area.height - 12), "click", "1"});
       }},
      {"Escape",
       [](const WindowWorld& world, smoke::WindowId window, const smoke::Area&) {
         return run_on_display(
             world, {"xdotool", "windowfocus", "--sync", std::to_string(window), "key", "Escape"});
       }},
      {"the window manager's close, as from the title bar's button",
       [](const WindowWorld& world, smoke::WindowId window, const smoke::Area&) {
         return smoke::ask_to_close(world.display().value_or(""), window);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    WindowWorld world;
    ASSERT_TRUE(world.display().has_value()) << "Xvfb did not start: run scripts/install-deps";
    auto program = world.start(KESTRULAN_PROGRAM);
    ASSERT_TRUE(program->started());
    crash_the_page_twice(world, *program, false);
    if (HasFatalFailure()) return;
    const auto message = smoke::shown_message_window(*world.display());
    ASSERT_TRUE(message.has_value());

    ASSERT_TRUE(way.close(world, message->first, message->second));
    EXPECT_EQ(program->wait_for_end("the program's end"), std::optional<int>(0))
        << world.program_output();
    EXPECT_EQ(smoke::shown_windows(*world.display()), std::optional<int>(0));
  }
}
