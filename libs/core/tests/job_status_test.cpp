/*
 * Pins the job status rules: the allowed status changes, the text and number of each status, its
 * open and frozen flags, and strict parsing. Both tables follow the order of JobStatus::all(), and
 * the loops pair row i with status i, so a new or moved status needs the same place in each.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/job.hpp>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

// Every status with the targets a status change may move it to, in status
// order; every pair not listed is refused.
TEST(JobStatus, TransitionTable) {
  // No row names abgerechnet or bezahlt as a target, so can_transition_to refuses both from every
  // status; staying in the same status is refused too.
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"anfrage", {"besichtigung", "kalkulation", "abgeschlossen", "storniert"}},
      {"besichtigung", {"kalkulation", "abgeschlossen", "storniert"}},
      {"kalkulation", {"angebot_erstellt", "abgeschlossen", "storniert"}},
      {"angebot_erstellt", {"kalkulation", "freigegeben", "abgeschlossen", "storniert"}},
      {"freigegeben", {"eingeplant", "in_bearbeitung", "abgeschlossen", "storniert"}},
      {"eingeplant", {"in_bearbeitung", "abgeschlossen", "storniert"}},
      {"in_bearbeitung", {"qualitaetskontrolle", "abgeschlossen", "storniert"}},
      {"qualitaetskontrolle", {"in_bearbeitung", "abgeschlossen", "storniert"}},
      {"abgeschlossen", {"storniert"}},
      {"abgerechnet", {}},
      {"bezahlt", {}},
      {"storniert", {}},
  };
  // Stops here on a differing count, since the loop indexes all() by table row.
  ASSERT_EQ(table.size(), JobStatus::count);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& [from_text, targets] = table[i];
    auto from = JobStatus::parse(from_text);
    ASSERT_TRUE(from.has_value()) << from_text;
    EXPECT_EQ(*from, JobStatus::all()[i]);
    std::vector<std::string> allowed;
    // Targets are collected in all() order and compared as a list, so a row in another order fails
    // too.
    for (JobStatus to : JobStatus::all()) {
      if (from->can_transition_to(to)) allowed.emplace_back(to.as_str());
    }
    EXPECT_EQ(allowed, targets) << "from " << from_text;
  }
}

TEST(JobStatus, TextsOpenAndFrozen) {
  struct Row {
    const char* text;
    bool open;
    bool frozen;
  };
  const Row rows[] = {
      {"anfrage", true, false},        {"besichtigung", true, false},
      {"kalkulation", true, false},    {"angebot_erstellt", true, false},
      {"freigegeben", true, false},    {"eingeplant", true, false},
      {"in_bearbeitung", true, false}, {"qualitaetskontrolle", true, false},
      {"abgeschlossen", true, false},  {"abgerechnet", true, true},
      {"bezahlt", false, true},        {"storniert", false, true},
  };
  // The loop runs to JobStatus::count, so rows needs one entry for each status.
  for (std::size_t i = 0; i < JobStatus::count; ++i) {
    JobStatus status = JobStatus::all()[i];
    EXPECT_EQ(status.as_str(), rows[i].text);
    EXPECT_EQ(static_cast<std::size_t>(static_cast<JobStatus::Value>(status)), i);
    EXPECT_EQ(status.is_open(), rows[i].open) << rows[i].text;
    // The flags are not opposites: abgerechnet is open and frozen at once.
    EXPECT_EQ(status.is_frozen(), rows[i].frozen) << rows[i].text;
  }
}

TEST(JobStatus, ParseIsExact) {
  EXPECT_EQ(JobStatus::parse("in_bearbeitung"), JobStatus::InBearbeitung);
  EXPECT_EQ(JobStatus::parse("anfrage "), std::nullopt);
  EXPECT_EQ(JobStatus::parse(" anfrage"), std::nullopt);
  EXPECT_EQ(JobStatus::parse("ANFRAGE"), std::nullopt);
  EXPECT_EQ(JobStatus::parse("Anfrage"), std::nullopt);
  EXPECT_EQ(JobStatus::parse(""), std::nullopt);
}

}  // namespace
}  // namespace brenvolta_core
