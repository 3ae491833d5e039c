#include "../headless/line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits `pause`, the short ones without sleeping.
void wait_for(std::chrono::microseconds pause) {
  if (pause > std::chrono::milliseconds(1)) return std::this_thread::sleep_for(pause);
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Every line the reader gives for `writes`, written to a pipe one after the
// other with `pause` before each, the pipe closed after the last.
std::vector<std::string> lines_of(const std::vector<std::string>& writes,
                                  std::chrono::microseconds pause) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::thread writer([&] {
    for (const auto& text : writes) {
      wait_for(pause);
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fds[1], text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    }
    ::close(fds[1]);
  });
  kestrulan_headless::LineReader reader(fds[0]);
  std::vector<std::string> lines;
  while (const auto line = reader.next()) lines.emplace_back(*line);
  // The end stays the end.
  EXPECT_FALSE(reader.next());
  writer.join();
  ::close(fds[0]);
  return lines;
}

}  // namespace

// Lines come out whole and in order however the writer cuts them, whether
// they are there at once, come while the reader polls (a pause shorter than
// its polling) or after it slept (a far longer one).
TEST(LineReader, GivesEveryLineHoweverTheWritesCutThem) {
  const std::string long_line(200'000, 'x');
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a\nb\n"}, {"a", "b"}},
      {{"a", "b\nc", "\n", "d\n"}, {"ab", "c", "d"}},
      {{"\n\nx\r\n"}, {"", "", "x\r"}},
      {{"first\nlast without newline"}, {"first", "last without newline"}},
      {{long_line.substr(0, 70'000), long_line.substr(70'000) + "\nafter\n"}, {long_line, "after"}},
      {{}, {}},
  };
  using std::chrono::microseconds;
  for (const auto pause : {microseconds(0), microseconds(10), microseconds(5'000)}) {
    for (const Case& c : cases) {
      EXPECT_EQ(lines_of(c.writes, pause), c.lines)
          << c.writes.size() << " writes, pause " << pause.count() << " us";
    }
  }
}
