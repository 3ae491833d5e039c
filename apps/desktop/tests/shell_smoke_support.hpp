#pragma once

// Support of the window smoke tests: programs started with an environment
// of their own, a virtual X display (Xvfb) whose screen is kept in a file,
// that screen written as a PNG picture, and the processes a program started.

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kestrulan_testing/wait_until.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace smoke {

using Environment = std::map<std::string, std::string>;

// This process's environment with `changes` applied (an empty value removes
// the variable).
inline Environment environment_with(const Environment& changes) {
  Environment out;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) out[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      out.erase(name);
    } else {
      out[name] = value;
    }
  }
  return out;
}

// A started program; killed when the object goes unless it has ended.
class Program {
 public:
  // Starts argv[0] (searched in PATH) with `env`, standard output and error
  // going to `output`; `keep_fd` stays open in the child.
  Program(std::vector<std::string> argv, const Environment& env,
          const std::filesystem::path& output, int keep_fd = -1) {
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (keep_fd >= 0) {
      // dup2 onto itself clears close-on-exec in the child.
      posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
    }
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Whether the program still runs.
  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }

  // Its exit status (-1 after a signal), waiting at most `limit`; none when
  // it still runs then.
  std::optional<int> wait_for(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status_;
  }

  // Waits for the program's end, named `what` should the wait give up;
  // answers its exit status as wait_for() does, none when it still runs.
  std::optional<int> wait_for_end(std::string_view what) {
    wait_until(
        what, [&] { return !running(); }, std::chrono::milliseconds(50));
    return status_;
  }

  // Ends the program: SIGTERM, and SIGKILL when it has not ended 10 s later.
  void stop() {
    if (running()) {
      ::kill(pid_, SIGTERM);
      if (!wait_for(std::chrono::seconds(10))) ::kill(pid_, SIGKILL);
      wait_for(std::chrono::seconds(10));
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A virtual X display with its screen kept as an XWD file in `folder`.
class VirtualDisplay {
 public:
  VirtualDisplay(const std::filesystem::path& folder, int width, int height)
      : screen_file_(folder / "Xvfb_screen0") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    server_.emplace(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24",
                                 "-fbdir", folder.string(), "-nolisten", "tcp", "-noreset"},
        environment_with({}), folder / "xvfb.log", fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    while (wait_readable("the virtual display's number", fds[0]) && ::read(fds[0], &c, 1) == 1 &&
           c != '\n') {
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  // ":<n>", none when the server did not start.
  const std::optional<std::string>& display() const { return display_; }
  const std::filesystem::path& screen_file() const { return screen_file_; }

 private:
  std::filesystem::path screen_file_;
  std::optional<Program> server_;
  std::optional<std::string> display_;
};

// A screen picture: 8-bit RGB rows.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t pixel(int x, int y) const {
    const auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
};

// Reads the 24-bit-depth, 32-bits-per-pixel XWD file that Xvfb keeps.
inline std::optional<Picture> read_xwd(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 100) return std::nullopt;
  const auto field = [&](int index) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
  };
  const std::uint32_t header_size = field(0);
  const std::uint32_t width = field(4);
  const std::uint32_t height = field(5);
  const std::uint32_t byte_order = field(7);
  const std::uint32_t bits_per_pixel = field(11);
  const std::uint32_t bytes_per_line = field(12);
  const std::uint32_t colours = field(19);
  const std::size_t data = header_size + std::size_t{colours} * 12;
  if (bits_per_pixel != 32 || data + std::size_t{bytes_per_line} * height > bytes.size()) {
    return std::nullopt;
  }
  Picture picture{static_cast<int>(width), static_cast<int>(height), {}};
  picture.rgb.reserve(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(bytes.data()) + data +
                      std::size_t{y} * bytes_per_line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = row + x * 4;
      const bool lsb = byte_order == 0;  // B G R X in memory
      picture.rgb.push_back(lsb ? p[2] : p[1]);
      picture.rgb.push_back(lsb ? p[1] : p[2]);
      picture.rgb.push_back(lsb ? p[0] : p[3]);
    }
  }
  return picture;
}

inline bool write_png(const Picture& picture, const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits for `path` to contain `text`; answers the file.
inline std::string wait_for_text(const std::filesystem::path& path, const std::string& text) {
  std::string content;
  wait_until(
      "\"" + text + "\" in " + path.filename().string(),
      [&] {
        content = read_text(path);
        return content.find(text) != std::string::npos;
      },
      std::chrono::milliseconds(100));
  return content;
}

// The number of top-level windows shown on X display `display` (":<n>");
// none when the display cannot be reached.
std::optional<int> shown_windows(const std::string& display);

// An X window's identifier, and where it lies on the screen.
using WindowId = unsigned long;
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The shown top-level window on `display` that belongs to another one (a
// message over its main window), with its area; none when there is none.
std::optional<std::pair<WindowId, Area>> shown_message_window(const std::string& display);

// Asks `window` to close as a window manager does when its title bar's close
// button is pressed (WM_DELETE_WINDOW); answers whether the request was sent.
bool ask_to_close(const std::string& display, WindowId window);

// A file of /proc, read with plain calls: a process that ends meanwhile
// fails the read, which a stream would throw for. Empty when it cannot be read.
inline std::string read_proc_text(const std::filesystem::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The live processes below `root` (its children, theirs, and so on) whose
// command name is `name` as /proc keeps it: the first 15 bytes of the
// program's name. A process that has ended but is not reaped yet is left out.
inline std::vector<pid_t> processes_below(pid_t root, std::string_view name) {
  struct Child {
    pid_t pid;
    std::string name;
    bool ended;
  };
  std::multimap<pid_t, Child> children;  // by parent
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string folder = entry.path().filename().string();
    if (folder.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_proc_text(entry.path() / "stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    children.emplace(parent, Child{static_cast<pid_t>(std::atoi(stat.c_str())),
                                   stat.substr(open + 1, close - open - 1), state == 'Z'});
  }
  std::vector<pid_t> found;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    for (auto [at, end] = children.equal_range(parent); at != end; ++at) {
      const Child& child = at->second;
      if (!child.ended && child.name == name.substr(0, 15)) found.push_back(child.pid);
      pending.push_back(child.pid);
    }
  }
  return found;
}

}  // namespace smoke
