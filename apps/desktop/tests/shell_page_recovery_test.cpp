/*
 * Checks what happens when the page's web process ends: load the page again, or tell the user if
 * the previous end was less than a minute ago. The decision takes the time as an argument and
 * keeps its memory in a PageEnds value, so the tests need no waiting. The wording of the log line
 * and of the German notice is checked separately.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brenvolta_desktop/shell/page_recovery.hpp>
#include <vector>

namespace recovery = brenvolta_desktop_lib::page_recovery;

namespace {

using namespace std::chrono_literals;
using recovery::Response;

// The responses to page ends at the given seconds after a start.
std::vector<Response> responses_at(const std::vector<int>& seconds) {
  // An arbitrary start well away from the clock's zero; the cases count their seconds from here.
  const recovery::Clock::time_point start{10'000s};
  // One value for the whole sequence: each call sees the ends recorded by the calls before it.
  recovery::PageEnds ends;
  std::vector<Response> out;
  for (const int at : seconds) {
    out.push_back(recovery::on_page_end(ends, start + std::chrono::seconds(at)));
  }
  return out;
}

}  // namespace

TEST(PageRecoveryTest, AnEndWithinAMinuteOfThePreviousOneIsToldNotReloaded) {
  const struct {
    std::vector<int> seconds;
    std::vector<Response> expected;
  } cases[] = {
      {{0}, {Response::reload}},
      {{0, 0}, {Response::reload, Response::tell}},
      {{0, 59}, {Response::reload, Response::tell}},
      {{0, 60}, {Response::reload, Response::reload}},
      {{0, 3600}, {Response::reload, Response::reload}},
      // The minute counts from the latest end, not from the first one.
      {{0, 70, 100}, {Response::reload, Response::reload, Response::tell}},
      {{0, 61, 122}, {Response::reload, Response::reload, Response::reload}},
  };
  // The limit itself is outside the minute: 59 s after the last end tells, 60 s reloads. In {0,
  // 70, 100} the third end is 100 s after the first but 30 s after the second, so it tells.
  for (const auto& c : cases) {
    EXPECT_EQ(responses_at(c.seconds), c.expected) << testing::PrintToString(c.seconds);
  }
}

TEST(PageRecoveryTest, TheLogLineNamesTheReasonAndWhatTheWindowDoes) {
  EXPECT_EQ(recovery::log_message(recovery::Reason::crashed, Response::reload),
            "window: the page's web process crashed; the page is loaded again");
  // With tell, the reason is followed by "again within a minute", which explains why no reload
  // comes.
  EXPECT_EQ(recovery::log_message(recovery::Reason::exceeded_memory_limit, Response::tell),
            "window: the page's web process exceeded its memory limit again within a minute; the "
            "page is not loaded again");
  EXPECT_EQ(recovery::log_message(recovery::Reason::terminated_by_api, Response::reload),
            "window: the page's web process was ended by the program; the page is loaded again");
}

TEST(PageRecoveryTest, TheNoticeNamesTheLogFolderOrSaysThereIsNoLog) {
  const auto with_log =
      recovery::notice(std::filesystem::path("/home/werkstatt/.config/de.kestrulan.desktop/logs"));
  EXPECT_EQ(with_log.headline, "Die Seite von Kestrulan ist erneut abgestürzt.");
  EXPECT_THAT(with_log.text,
              testing::HasSubstr("im Ordner „/home/werkstatt/.config/de.kestrulan.desktop/logs“"));
  EXPECT_EQ(with_log.close_label, "Fenster schließen");

  const auto without_log = recovery::notice(std::nullopt);
  EXPECT_THAT(without_log.text, testing::HasSubstr("Ein Protokoll gibt es nicht"));
  // The opening quotation mark is part of the search, so the text may mention a folder but must
  // not begin to name one.
  EXPECT_THAT(without_log.text, testing::Not(testing::HasSubstr("Ordner „")));
}
