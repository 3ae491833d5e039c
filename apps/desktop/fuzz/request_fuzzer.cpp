// libFuzzer target of the request path: one input is one request line of the
// JSON-lines transport, decoded, dispatched through the whole command table
// (without the driver's test commands, so every dialog stays closed and no
// path of the input is ever written) over one workspace in a temporary
// folder, and answered. A crash, a sanitizer report, a lost or doubled
// answer, or an answer line that is no JSON object naming the request's id
// is a finding.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../headless/driver.hpp"

namespace {

struct Harness {
  Harness() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrulan-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto started = kestrulan_headless::Driver::start(pattern, /*test_commands=*/false);
    if (!started) {
      std::fprintf(stderr, "cannot start: %s\n", started.error().c_str());
      std::abort();
    }
    driver = std::move(started).value();
  }
  std::unique_ptr<kestrulan_headless::Driver> driver;
};

// Answer lines of the current input, collected from whatever thread answers.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness& harness = *new Harness();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, input.find('\n'));
  if (input.find_first_not_of(" \t\r") == std::string_view::npos) return 0;

  Answers answers;
  kestrulan_headless::handle_line(
      input,
      [&](brenvolta_desktop_lib::dispatch::Invocation invocation) {
        harness.driver->deliver(std::move(invocation));
      },
      [&](std::span<const std::string_view> parts) {
        std::string line;
        for (const auto part : parts) line.append(part);
        std::lock_guard guard(answers.mutex);
        answers.lines.push_back(std::move(line));
        answers.changed.notify_all();
      });
  std::unique_lock lock(answers.mutex);
  answers.changed.wait(lock, [&] { return !answers.lines.empty(); });
  if (answers.lines.size() != 1 || !answers.lines[0].ends_with("\n")) std::abort();
  const auto answer = nlohmann::json::parse(answers.lines[0], nullptr, false);
  if (!answer.is_object() || !answer.contains("id") || answer.size() != 2) std::abort();
  return 0;
}
