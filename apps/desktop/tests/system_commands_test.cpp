/*
 * Runs the commands for the update status, the log folder, the third-party notices and page errors
 * through the command table, then calls two text helpers directly. The log folder belongs to the
 * whole process once diagnostics::init has set it, so the tests that need one run in a child
 * process and report through its exit code, while the test of the missing folder relies on the
 * parent having none. The log file itself carries the written line back to the parent.
 */
#include <gtest/gtest.h>

#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/text.hpp>
#include <string>

#include "command_harness.hpp"

using brenvolta_desktop_lib::dispatch::Answer;
using nlohmann::json;

namespace {

json io_error(const std::string& code, const std::string& message) {
  return {{"code", code}, {"fields", json::array()}, {"kind", "io"}, {"message", message}};
}

// Runs log_frontend_error with `message` in a process whose log folder is
// `folder`.
[[noreturn]] void log_from_page(const std::filesystem::path& folder, const std::string& message) {
  brenvolta_desktop_lib::diagnostics::init(folder);
  CommandHarness h;
  const json args = {{"message", message}};
  // _Exit ends the child at once, without running destructors; code 0 tells the parent that the
  // answer was null.
  std::_Exit(h.call("log_frontend_error", args.dump()) == Answer::null() ? 0 : 1);
}

std::string logged_message(const std::filesystem::path& folder) {
  const std::string line = read_file(folder / "kestrulan.log");
  // Expects a log of exactly one line; substr throws when the file has fewer than 21 bytes.
  return line.substr(21, line.size() - 22);  // between time stamp and line feed
}

}  // namespace

TEST(SystemCommands, UpdateStatus) {
  CommandHarness h;
  EXPECT_EQ(h.call("update_status").body, R"({"configured":false,"current_version":"0.4.0"})");
  h.platform.set_updater_config({.endpoint = "https://updates.example/kestrulan.json"});
  EXPECT_EQ(h.call("update_status").body, R"({"configured":true,"current_version":"0.4.0"})");
}

TEST(SystemCommands, OpenLogFolderWithoutLogFolder) {
  CommandHarness h;
  EXPECT_EQ(h.json("open_log_folder"), io_error("log_unavailable", "no log folder"));
  EXPECT_TRUE(h.platform.opened().empty());
}

TEST(SystemCommands, OpenThirdPartyNotices) {
  TempDir resources;
  CommandHarness h(resources.path());
  const auto notices = resources.file("THIRD_PARTY_NOTICES.txt");
  EXPECT_EQ(h.json("open_third_party_notices"), io_error("notices_missing", notices.string()));

  write_file(notices, "notices");
  EXPECT_EQ(h.call("open_third_party_notices"), Answer::null());
  EXPECT_EQ(h.platform.opened(), std::vector<std::string>{notices.string()});

  h.platform.fail_opener("no application for text/plain");
  EXPECT_EQ(h.json("open_third_party_notices"),
            io_error("open_failed", "no application for text/plain"));
}

TEST(SystemCommands, LogFrontendErrorNeedsItsMessage) {
  CommandHarness h;
  EXPECT_EQ(h.json("log_frontend_error"),
            "invalid args `message` for command `log_frontend_error`: command log_frontend_error "
            "missing required key message");
  EXPECT_EQ(h.call("log_frontend_error", R"({"message":""})"), Answer::null());
}

TEST(SystemCommandsDeathTest, LogFrontendErrorKeepsTheFirst500Characters) {
  struct Case {
    std::string message;
    std::string logged;
  };
  std::string umlauts;
  // Each "ä" takes two bytes, so 500 of them are 1000 bytes; the limit counts characters and cuts
  // none in half.
  for (int i = 0; i < 500; ++i) umlauts += "ä";
  const Case cases[] = {
      {std::string(600, 'x'), "ERROR frontend: " + std::string(500, 'x')},
      {umlauts + "öö", "ERROR frontend: " + umlauts},
      {"", "ERROR frontend: "},
      {"line one\nline two", "ERROR frontend: line one line two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged.substr(0, 40));
    // A new folder for each case keeps the log at one line, as `logged_message` needs.
    TempDir dir;
    EXPECT_EXIT(log_from_page(dir.path(), c.message), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(logged_message(dir.path()), c.logged);
  }
}

TEST(SystemCommandsDeathTest, OpenLogFolderOpensTheRegisteredFolder) {
  TempDir dir;
  EXPECT_EXIT(
      {
        brenvolta_desktop_lib::diagnostics::init(dir.path());
        CommandHarness h;
        const bool ok = h.call("open_log_folder") == Answer::null() &&
                        h.platform.opened() == std::vector<std::string>{dir.path().string()};
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TextHelpers, LossyUtf8AndFirstChars) {
  namespace text = brenvolta_desktop_lib::text;
  EXPECT_EQ(text::lossy_utf8("Straße"), "Straße");
  // The literal is split because "\xffb" would be read as one hex escape, b being a hex digit.
  EXPECT_EQ(text::lossy_utf8("a\xff"
                             "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A lead byte without its continuation gives one replacement character.
  EXPECT_EQ(text::lossy_utf8("\xC3"), "\xEF\xBF\xBD");
  // These bytes would encode a surrogate, which UTF-8 forbids; each of the three is replaced
  // separately.
  EXPECT_EQ(text::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(text::first_chars("äöü", 2), "äö");
  EXPECT_EQ(text::first_chars("ab", 5), "ab");
  EXPECT_EQ(text::first_chars("€uro", 1), "€");
}
