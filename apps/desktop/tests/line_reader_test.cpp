#include "../headless/line_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <kestrulan_testing/temp_dir.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

// The two ends of an anonymous pipe, or of a named one (which refuses reads
// that do not wait, so the reader polls with poll).
struct Channel {
  int read = -1;
  int write = -1;
};

Channel anonymous_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  return {fds[0], fds[1]};
}

Channel named_pipe(const TempDir& dir) {
  const std::string path = dir.file("requests").string();
  if (::mkfifo(path.c_str(), 0600) != 0) return {};
  // Opening the reading end alone waits for a writer unless it does not block.
  const int read = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  const int write = ::open(path.c_str(), O_WRONLY);
  ::fcntl(read, F_SETFL, 0);
  return {read, write};
}

// Waits `pause`, the short ones without sleeping.
void wait_for(std::chrono::microseconds pause) {
  if (pause > std::chrono::milliseconds(1)) return std::this_thread::sleep_for(pause);
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Every line the reader gives for `writes`, written to `channel` one after
// the other with `pause` before each, the writing end closed after the last.
std::vector<std::string> lines_of(Channel channel, const std::vector<std::string>& writes,
                                  std::chrono::microseconds pause) {
  if (channel.read < 0 || channel.write < 0) {
    ADD_FAILURE() << "no channel";
    return {};
  }
  // Room for all of a case's bytes, so that they can lie there before the
  // reader's first look and every later block is read while it polls.
  ::fcntl(channel.write, F_SETPIPE_SZ, 1 << 20);
  std::thread writer([&] {
    for (const auto& text : writes) {
      wait_for(pause);
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(channel.write, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    }
    ::close(channel.write);
  });
  if (pause == std::chrono::microseconds(0)) writer.join();
  kestrulan_headless::LineReader reader(channel.read);
  std::vector<std::string> lines;
  while (const auto line = reader.next()) lines.emplace_back(*line);
  // The end stays the end.
  EXPECT_FALSE(reader.next());
  if (writer.joinable()) writer.join();
  ::close(channel.read);
  return lines;
}

}  // namespace

// Lines come out whole and in order however the writer cuts them, whether
// they lie there at once (the reader polls for every block after the first,
// with part of a line kept), come soon (a pause shorter than its polling) or
// after it slept (a far longer one); through an anonymous pipe and a named
// one.
TEST(LineReader, GivesEveryLineHoweverTheWritesCutThem) {
  const std::string long_line(200'000, 'x');
  std::string many;
  std::vector<std::string> many_lines;
  for (int i = 0; i < 30'000; ++i) {
    many_lines.push_back("request " + std::to_string(i));
    many += many_lines.back() + "\n";
  }
  many += "the end";
  many_lines.emplace_back("the end");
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
      {{many}, many_lines},
      {{}, {}},
  };
  using std::chrono::microseconds;
  TempDir dir;
  for (const bool named : {false, true}) {
    for (const auto pause : {microseconds(0), microseconds(10), microseconds(5'000)}) {
      for (const Case& c : cases) {
        const Channel channel = named ? named_pipe(dir) : anonymous_pipe();
        EXPECT_EQ(lines_of(channel, c.writes, pause), c.lines)
            << (named ? "named" : "anonymous") << " pipe, " << c.writes.size() << " writes, pause "
            << pause.count() << " us";
        if (named) std::filesystem::remove(dir.file("requests"));
      }
    }
  }
}

// A terminal ends its input once for each end-of-file character: the reader
// stops at the first end, after the last line, without waiting for another.
TEST(LineReader, StopsAtATerminalsFirstEnd) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const int input = ::open(::ptsname(terminal), O_RDONLY | O_NOCTTY);
  ASSERT_GE(input, 0);
  // "last" without a newline, then two ends: the first gives the line, the
  // second the end.
  const std::string typed = "first\nlast\x04\x04";
  ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // Should the reader read on, it gets this line and a third end a while later
  // instead of waiting for ever.
  std::thread late([terminal] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string more = "late\n\x04";
    EXPECT_EQ(::write(terminal, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  });
  kestrulan_headless::LineReader reader(input);
  std::vector<std::string> lines;
  while (const auto line = reader.next()) lines.emplace_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "last"}));
  late.join();
  ::close(input);
  ::close(terminal);
}
