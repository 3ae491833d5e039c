/*
 * Checks two operations on job data: normalization, and the test whether a job belongs in a
 * calendar range. Both are table-driven, with a default job filled in per case before the
 * operation runs. Normalization either yields a whole job to compare or an ordered list of field
 * errors. The calendar part combines a scheduled instant with an optional repair period and
 * expects a plain yes or no. Dates and timestamps are written as text and parsed by small helpers.
 */
#include <gtest/gtest.h>

// g++ 12 reports a false -Wrestrict when short literals are assigned to
// optional strings inside the inlined table lambdas.
#pragma GCC diagnostic ignored "-Wrestrict"

#include <brenvolta_core/job.hpp>
#include <functional>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Takes the parsed value without a check of its own, as does the timestamp helper below, so table
// texts must be well formed.
CalendarDate date(std::string_view text) {
  return CalendarDate::parse(text).value();
}
Timestamp at(std::string_view text) {
  return Timestamp::parse(text).value();
}

// One row of the normalization table. The input function edits a default JobData, so a row names
// only the fields it is about. An empty errors list marks a row that must succeed.
struct Case {
  const char* name;
  std::function<void(JobData&)> input;
  std::function<void(JobData&)> expected;  // applied to JobData{}; unused on errors
  std::vector<FieldError> errors;
};

TEST(JobNormalized, Table) {
  // Leaves the default job untouched. In a successful row it therefore means that every field ends
  // up absent; in an error row it is just a filler.
  const auto same = [](JobData&) {};
  const Case cases[] = {
      {"blank texts become absent",
       [](auto& d) {
         d.damage_description = "   ";
         d.internal_notes = "";
         d.case_details.damage_type = " \t";
         // Blank goes beyond ASCII: the no-break space here and the ideographic space in
         // repair_location below must be trimmed away as well.
         d.case_details.insurance_company = "\u00a0";
         d.case_details.insurance_policy_number = " ";
         d.case_details.claim_number = "\n";
         d.case_details.custom_reference = " ";
         d.case_details.repair_location = "\u3000";
       },
       same,
       {}},
      {"texts trimmed, other values unchanged",
       [](auto& d) {
         d.damage_description = " Hagel \n";
         d.case_details.insurance_company = " Allianz ";
         d.scheduled_start = at("2025-03-10T08:00:00.000Z");
         // Zero is the lowest deductible allowed and must stay set rather than become absent; -1
         // cent fails further down.
         d.case_details.deductible = Money::from_cents(0);
       },
       [](auto& d) {
         d.damage_description = "Hagel";
         d.case_details.insurance_company = "Allianz";
         d.scheduled_start = at("2025-03-10T08:00:00.000Z");
         d.case_details.deductible = Money::from_cents(0);
       },
       {}},
      {"200 characters with blanks around them",
       [](auto& d) {
         // 204 characters in all, four of them blanks. The row passes only if trimming comes
         // before the length check against 200.
         d.case_details.claim_number = std::string(2, ' ').append(200, 'c').append(2, ' ');
       },
       [](auto& d) { d.case_details.claim_number = std::string(200, 'c'); },
       {}},
      {"200 two-byte characters",
       [](auto& d) { d.case_details.damage_type = repeat("\u00fc", 200); },
       [](auto& d) { d.case_details.damage_type = repeat("\u00fc", 200); },
       {}},
      {"10,000 characters of notes",
       [](auto& d) { d.internal_notes = std::string(10'000, 'n'); },
       [](auto& d) { d.internal_notes = std::string(10'000, 'n'); },
       {}},
      {"repair end on the start day",
       [](auto& d) {
         // Start and end may fall on the same day; the end is an error only when it lies before
         // the start.
         d.case_details.repair_start = date("2025-03-10");
         d.case_details.repair_end = date("2025-03-10");
       },
       [](auto& d) {
         d.case_details.repair_start = date("2025-03-10");
         d.case_details.repair_end = date("2025-03-10");
       },
       {}},
      {"repair end alone",
       [](auto& d) { d.case_details.repair_end = date("2020-01-01"); },
       [](auto& d) { d.case_details.repair_end = date("2020-01-01"); },
       {}},
      {"negative deductible",
       [](auto& d) { d.case_details.deductible = Money::from_cents(-1); },
       same,
       {{"deductible", "must_not_be_negative"}}},
      {"repair end a day before start",
       [](auto& d) {
         d.case_details.repair_start = date("2025-03-10");
         d.case_details.repair_end = date("2025-03-09");
       },
       same,
       {{"repair_end", "before_repair_start"}}},
      {"201 two-byte characters",
       [](auto& d) { d.case_details.repair_location = repeat("\u00fc", 201); },
       same,
       {{"repair_location", "too_long"}}},
      {"several checks in order",
       [](auto& d) {
         // Fields are set in a different order from the expected errors, which shows that the
         // order of the checks decides and that one failure does not stop the later ones.
         d.internal_notes = std::string(10'001, 'n');
         d.case_details.deductible = Money::from_cents(-500);
         d.case_details.damage_type = std::string(201, 't');
       },
       same,
       {{"damage_type", "too_long"},
        {"deductible", "must_not_be_negative"},
        {"internal_notes", "too_long"}}},
      {"every check at once",
       [](auto& d) {
         auto& c = d.case_details;
         // Breaks all ten rules, set in exactly the reverse of the reporting order. Reported names
         // leave out case_details, so damage_type stands alone, and a limit is exceeded by a
         // single character: 201 for the short texts, 10,001 for the two long ones.
         d.internal_notes = std::string(10'001, 'n');
         d.damage_description = std::string(10'001, 'd');
         c.repair_start = date("2025-03-10");
         c.repair_end = date("2025-02-10");
         c.deductible = Money::from_cents(-1);
         c.repair_location = std::string(201, 'l');
         c.custom_reference = std::string(201, 'r');
         c.claim_number = std::string(201, 'c');
         c.insurance_policy_number = std::string(201, 'p');
         c.insurance_company = std::string(201, 'i');
         c.damage_type = std::string(201, 't');
       },
       same,
       {{"damage_type", "too_long"},
        {"insurance_company", "too_long"},
        {"insurance_policy_number", "too_long"},
        {"claim_number", "too_long"},
        {"custom_reference", "too_long"},
        {"repair_location", "too_long"},
        {"deductible", "must_not_be_negative"},
        {"repair_end", "before_repair_start"},
        {"damage_description", "too_long"},
        {"internal_notes", "too_long"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobData input;
    c.input(input);
    // Normalization is called on an rvalue, so input counts as moved from and must not be read
    // afterwards.
    auto result = std::move(input).normalized();
    if (c.errors.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().text();
      // The expected job also starts from the default and is compared as a whole, so a change to a
      // field the row does not mention fails too.
      JobData expected;
      c.expected(expected);
      EXPECT_EQ(*result, expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().items(), c.errors) << result.error().text();
    }
  }
}

TEST(JobData, InCalendar) {
  // Hides the Case of the normalization table within this test. An empty optional means that the
  // field stays unset on the job.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::optional<const char*> scheduled;
    std::optional<const char*> repair_start;
    std::optional<const char*> repair_end;
    bool included;
  };
  // Both range ends are inclusive. A scheduled start is judged by its UTC date with one day of
  // tolerance on each side: for March 10 to 16, the 9th and 17th count, the 8th and 18th do not.
  // So 00:30 at +02:00 on the 18th is 22:30 UTC on the 17th and is included. A repair period gets
  // no tolerance and must overlap the range itself; ending on the 9th is too early. Either of the
  // two is enough to include the job.
  const Case cases[] = {
      {"scheduled the evening before",
       "2025-03-10",
       "2025-03-16",
       "2025-03-09T23:30:00Z",
       {},
       {},
       true},
      {"scheduled just after the last day",
       "2025-03-10",
       "2025-03-16",
       "2025-03-17T00:10:00Z",
       {},
       {},
       true},
      {"scheduled two days before",
       "2025-03-10",
       "2025-03-16",
       "2025-03-08T12:00:00Z",
       {},
       {},
       false},
      {"scheduled two days after",
       "2025-03-10",
       "2025-03-16",
       "2025-03-18T00:00:00Z",
       {},
       {},
       false},
      {"scheduled in local time, UTC date counts",
       "2025-03-10",
       "2025-03-16",
       "2025-03-18T00:30:00+02:00",
       {},
       {},
       true},
      {"repair period overlapping the start",
       "2025-03-10",
       "2025-03-16",
       {},
       "2025-03-05",
       "2025-03-10",
       true},
      {"repair period ending before",
       "2025-03-10",
       "2025-03-16",
       {},
       "2025-03-05",
       "2025-03-09",
       false},
      {"repair period around the range",
       "2025-03-10",
       "2025-03-16",
       {},
       "2025-03-01",
       "2025-03-31",
       true},
      {"only repair end the day before", "2025-03-10", "2025-03-16", {}, {}, "2025-03-09", false},
      {"only repair start on the last day", "2025-03-10", "2025-03-16", {}, "2025-03-16", {}, true},
      {"only repair start the day after", "2025-03-10", "2025-03-16", {}, "2025-03-17", {}, false},
      {"scheduled far off, repair period inside", "2025-03-10", "2025-03-16",
       "2025-01-01T00:00:00Z", "2025-03-12", "2025-03-13", true},
      {"nothing set", "2025-03-10", "2025-03-16", {}, {}, {}, false},
      {"new year's eve before January",
       "2025-01-01",
       "2025-01-31",
       "2024-12-31T10:00:00Z",
       {},
       {},
       true},
      {"new year's day after December",
       "2024-12-01",
       "2024-12-31",
       "2025-01-01T22:00:00Z",
       {},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JobData d;
    // Only the dates a row gives are set, so rows with just a repair start or just an end exercise
    // half-open input.
    if (c.scheduled) d.scheduled_start = at(*c.scheduled);
    if (c.repair_start) d.case_details.repair_start = date(*c.repair_start);
    if (c.repair_end) d.case_details.repair_end = date(*c.repair_end);
    EXPECT_EQ(d.in_calendar(date(c.from), date(c.to)), c.included);
  }
}

}  // namespace
}  // namespace brenvolta_core
