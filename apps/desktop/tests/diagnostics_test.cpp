/*
 * Tests for the diagnostics log: how a line is formatted, how it is appended to a file, how full
 * files are rotated, and what is logged when an exception ends the process. Most tests pass a
 * folder and a fixed time to append, then compare the bytes on disk with literal text or with
 * format_line's own result. The formatting tests therefore carry the file tests that build their
 * expectation through line_of. The last two tests need init, which changes the whole process, so
 * they run it in a child and read the log from the parent.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <brenvolta_desktop/diagnostics.hpp>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace diagnostics = brenvolta_desktop_lib::diagnostics;
using std::chrono::system_clock;

namespace {

// 2025-03-07T14:05:09.750Z
const system_clock::time_point kSomeTime =
    system_clock::time_point(std::chrono::milliseconds(1741356309750));

// The fixed time ends in .750, yet the expected text says 14:05:09, so fractions of a second are
// cut off and not rounded up.
std::string line_of(std::string_view level, std::string_view message) {
  return diagnostics::format_line(kSomeTime, level, message);
}

}  // namespace

TEST(DiagnosticsLine, HasTimeLevelAndMessageWithLineBreaksBlanked) {
  EXPECT_EQ(line_of("INFO", "Kestrulan 0.4.0 started (linux x86_64)"),
            "2025-03-07T14:05:09Z INFO Kestrulan 0.4.0 started (linux x86_64)\n");
  // CR LF gives two blanks, a lone LF or CR one each.
  EXPECT_EQ(line_of("ERROR", "first\r\nsecond\nthird\rfourth"),
            "2025-03-07T14:05:09Z ERROR first  second third fourth\n");
  // An empty message still keeps the blank after the level.
  EXPECT_EQ(line_of("PANIC", ""), "2025-03-07T14:05:09Z PANIC \n");
}

TEST(DiagnosticsLine, WritesControlCharactersEscaped) {
  // The explicit length 12 keeps the bytes after the embedded NUL, where a plain literal would end
  // at "nul". The csi literal is split because \x takes every hex digit that follows and would
  // swallow "31". U+009B and U+0085 are the byte pairs c2 9b and c2 85, so c2 must be judged with
  // its next byte: c2 a0 is already printable.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\x1b]0;owned\x07\x1b[2J", "\\u001b]0;owned\\u0007\\u001b[2J"},
      {std::string_view("nul\0tab\tdel\x7f", 12), "nul\\u0000tab\\u0009del\\u007f"},
      {"csi \xc2\x9b"
       "31m, nel \xc2\x85",
       "csi \\u009b31m, nel \\u0085"},
      // Printable text, other UTF-8 and a lone 0xc2 stay as they are.
      {"Kr\xc3\xa4mer \xc2\xa0\xe2\x82\xac \\u0041 \xc2",
       "Kr\xc3\xa4mer \xc2\xa0\xe2\x82\xac \\u0041 \xc2"},
  };
  for (const auto& [message, written] : cases) {
    EXPECT_EQ(line_of("ERROR", message),
              "2025-03-07T14:05:09Z ERROR " + std::string(written) + "\n");
  }
}

TEST(DiagnosticsAppend, CreatesTheFileAndAppendsLines) {
  TempDir dir;
  diagnostics::append(dir.path(), "INFO", "one", kSomeTime);
  diagnostics::append(dir.path(), "ERROR", "two\nlines", kSomeTime);
  EXPECT_EQ(read_file(dir.file("kestrulan.log")),
            "2025-03-07T14:05:09Z INFO one\n2025-03-07T14:05:09Z ERROR two lines\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("kestrulan.1.log")));
}

TEST(DiagnosticsAppend, TheLogIsReadableByItsOwnerOnly) {
  TempDir dir;
  // With a zero umask the mode comes from append alone; a strict umask could hide a file created
  // too open. The old mask is restored before the assertions, since a failing ASSERT returns at
  // once.
  const mode_t before = ::umask(0);
  diagnostics::append(dir.path(), "INFO", "new file", kSomeTime);
  ::umask(before);
  struct stat created {};
  ASSERT_EQ(::stat(dir.file("kestrulan.log").c_str(), &created), 0);
  EXPECT_EQ(created.st_mode & 0777, 0600u);

  // A file an earlier version left readable by others is closed too.
  TempDir old;
  write_file(old.file("kestrulan.log"), "2025-03-07T14:05:09Z INFO old\n");
  ::chmod(old.file("kestrulan.log").c_str(), 0644);
  diagnostics::append(old.path(), "INFO", "next", kSomeTime);
  struct stat kept {};
  ASSERT_EQ(::stat(old.file("kestrulan.log").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0600u);
}

TEST(DiagnosticsAppend, RotatesFromExactlyOneMebibyte) {
  struct Case {
    std::size_t size;
    bool rotated;
  };
  // The size is tested before the new line is added: at 1,048,575 bytes the line takes the file
  // past one mebibyte and it still stays in place. Literal sizes pin the limit independently of
  // kRotateAtBytes.
  for (const Case c : {Case{1'048'575, false}, Case{1'048'576, true}, Case{2'000'000, true}}) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    const std::string old(c.size, 'x');
    write_file(dir.file("kestrulan.log"), old);
    diagnostics::append(dir.path(), "INFO", "next", kSomeTime);
    if (c.rotated) {
      EXPECT_EQ(read_file(dir.file("kestrulan.1.log")), old);
      EXPECT_EQ(read_file(dir.file("kestrulan.log")), line_of("INFO", "next"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("kestrulan.1.log")));
      EXPECT_EQ(read_file(dir.file("kestrulan.log")), old + line_of("INFO", "next"));
    }
  }
}

TEST(DiagnosticsAppend, RotationShiftsOlderFilesAndDropsTheOldest) {
  TempDir dir;
  const std::string big(diagnostics::kRotateAtBytes, 'c');
  write_file(dir.file("kestrulan.log"), big);
  // Distinct contents reveal a shift done in the wrong order: moving 1 to 2 before 2 to 3 would
  // lose "old2". "old4" has no next slot and is dropped.
  for (int n = 1; n <= 4; ++n)
    write_file(dir.file(fmt::format("kestrulan.{}.log", n)), "old" + std::to_string(n));
  diagnostics::append(dir.path(), "INFO", "fresh", kSomeTime);

  EXPECT_EQ(read_file(dir.file("kestrulan.log")), line_of("INFO", "fresh"));
  EXPECT_EQ(read_file(dir.file("kestrulan.1.log")), big);
  EXPECT_EQ(read_file(dir.file("kestrulan.2.log")), "old1");
  EXPECT_EQ(read_file(dir.file("kestrulan.3.log")), "old2");
  EXPECT_EQ(read_file(dir.file("kestrulan.4.log")), "old3");
  EXPECT_FALSE(std::filesystem::exists(dir.file("kestrulan.5.log")));
}

TEST(DiagnosticsAppend, RotationGoesOnOverAGap) {
  TempDir dir;
  const std::string big(diagnostics::kRotateAtBytes, 'c');
  write_file(dir.file("kestrulan.log"), big);
  write_file(dir.file("kestrulan.1.log"), "old1");
  write_file(dir.file("kestrulan.3.log"), "old3");
  diagnostics::append(dir.path(), "INFO", "fresh", kSomeTime);

  EXPECT_EQ(read_file(dir.file("kestrulan.1.log")), big);
  // Number 2 was missing, so nothing moves into 3, while 1 and 3 each still move up by one.
  EXPECT_EQ(read_file(dir.file("kestrulan.2.log")), "old1");
  EXPECT_FALSE(std::filesystem::exists(dir.file("kestrulan.3.log")));
  EXPECT_EQ(read_file(dir.file("kestrulan.4.log")), "old3");
  EXPECT_EQ(read_file(dir.file("kestrulan.log")), line_of("INFO", "fresh"));
}

TEST(DiagnosticsAppend, FailuresAreIgnored) {
  TempDir dir;
  // The log folder does not exist: the line is lost and nothing throws.
  diagnostics::append(dir.file("missing"), "INFO", "lost", kSomeTime);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  // The current file is a folder: no line, no exception.
  std::filesystem::create_directory(dir.file("kestrulan.log"));
  diagnostics::append(dir.path(), "INFO", "lost", kSomeTime);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("kestrulan.log")));
}

TEST(DiagnosticsAppend, ConcurrentWritersNeverInterleaveLines) {
  TempDir dir;
  const std::string message(200, 'm');
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&] {
      // All 8 threads share the folder and message by reference, so both must outlive the joins
      // below.
      for (int i = 0; i < 50; ++i) diagnostics::append(dir.path(), "INFO", message, kSomeTime);
    });
  }
  for (auto& w : writers) w.join();
  const std::string content = read_file(dir.file("kestrulan.log"));
  const std::string line = line_of("INFO", message);
  // 8 threads times 50 lines gives 400. A line is 227 bytes, 90,800 in total, which stays below
  // the rotation limit, so one file holds them all. Equal lines let the loop step by a fixed
  // length whatever the thread order.
  ASSERT_EQ(content.size(), line.size() * 400);
  for (std::size_t at = 0; at < content.size(); at += line.size()) {
    ASSERT_EQ(content.compare(at, line.size(), line), 0) << "at byte " << at;
  }
}

TEST(DiagnosticsPanicText, NamesMessageAndPosition) {
  try {
    diagnostics::panic("index 3 out of range");
  } catch (...) {
    const std::string text = diagnostics::panic_text(std::current_exception());
    EXPECT_TRUE(text.starts_with("index 3 out of range at ")) << text;
    // The position names this file, so it is that of the caller of panic.
    EXPECT_NE(text.find("diagnostics_test.cpp:"), std::string::npos) << text;
  }
  try {
    throw std::runtime_error("plain");
  } catch (...) {
    // Other exceptions carry no position and get unknown:0 in its place.
    EXPECT_EQ(diagnostics::panic_text(std::current_exception()), "plain at unknown:0");
  }
  try {
    throw 42;
  } catch (...) {
    // A thrown value that is not a std::exception has no message either, which leaves the text
    // before " at " empty.
    EXPECT_EQ(diagnostics::panic_text(std::current_exception()), " at unknown:0");
  }
}

// init() sets process-wide state, so these run in child processes.
using DiagnosticsProcessDeathTest = ::testing::Test;

TEST_F(DiagnosticsProcessDeathTest, LogBeforeInitWritesNothingAndInitHoldsOnce) {
  TempDir dir;
  const auto first = dir.file("first");
  const auto second = dir.file("second");
  std::filesystem::create_directory(first);
  std::filesystem::create_directory(second);
  // Exit codes 2 to 4 tell which step failed in the child. The folders are made beforehand, so the
  // parent can read them after the child has ended.
  EXPECT_EXIT(
      {
        diagnostics::log("INFO", "before");
        if (diagnostics::log_dir()) std::_Exit(2);
        if (!diagnostics::init(first)) std::_Exit(3);
        if (diagnostics::init(second)) std::_Exit(4);
        diagnostics::log("INFO", "after");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string content = read_file(first / "kestrulan.log");
  EXPECT_EQ(content.find("before"), std::string::npos);
  EXPECT_NE(content.find(" INFO after\n"), std::string::npos) << content;
  EXPECT_TRUE(std::filesystem::is_empty(second));
}

TEST_F(DiagnosticsProcessDeathTest, UncaughtExceptionLogsPanicThenPreviousHandlerReports) {
  TempDir dir;
  // The expected text is what the standard library's default terminate handler prints to stderr,
  // which shows that the handler set by init passes control on to the one before it.
  EXPECT_DEATH(
      {
        diagnostics::init(dir.path());
        // An exception leaving a thread's function ends the process.
        std::thread([] { diagnostics::panic("stock\nbroken"); }).join();
      },
      "terminate called after throwing");
  const std::string content = read_file(dir.file("kestrulan.log"));
  EXPECT_NE(content.find(" PANIC stock broken at "), std::string::npos) << content;
  EXPECT_NE(content.find("diagnostics_test.cpp:"), std::string::npos) << content;
  // One line break in total: the panic is logged once, its own line break is blanked, and init
  // adds no line.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1);
}
