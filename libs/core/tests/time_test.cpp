/*
 * Checks the two time types: an instant in UTC with millisecond precision and a plain calendar
 * day. Parsing accepts several spellings but the text written has one fixed form, so most tests
 * parse a text and compare what comes out again. Failures are sorted into four kinds whose texts
 * reappear in the JSON error messages. Further tests cover the flooring of times before 1970, leap
 * seconds, the limits of the date range and agreement with the C library, and the JSON tests run
 * for both the sorted and the ordered JSON type.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>

namespace brenvolta_core::time {
namespace {

using Kind = TimeParseError::Kind;

// A text that doesn't parse is recorded as a failure and replaced by the epoch, so the calling
// test goes on without dereferencing an empty result.
Timestamp ts(std::string_view text) {
  auto parsed = Timestamp::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Timestamp{});
}

TEST(TimestampParse, ReadsRfc3339InAnyOffsetAsUtcMilliseconds) {
  struct Row {
    const char* text;
    const char* utc;
  };
  // The offset is subtracted to reach UTC: 16:05 at +02:00 is 14:05, and noon at +23:59 falls on
  // 12:01 of the day before. Besides the hyphen, the minus sign U+2212 is accepted. The expected
  // text always has three decimals and a Z, whatever the input had.
  const Row rows[] = {
      {"2025-03-07T16:05:09.0429+02:00", "2025-03-07T14:05:09.042Z"},
      {"2025-03-07T14:05:09.042Z", "2025-03-07T14:05:09.042Z"},
      {"2025-03-07 14:05:09Z", "2025-03-07T14:05:09.000Z"},
      {"2025-03-07t14:05:09z", "2025-03-07T14:05:09.000Z"},
      {"2025-03-07T00:30:00+01:00", "2025-03-06T23:30:00.000Z"},
      {"2025-03-07T23:30:00-01:00", "2025-03-08T00:30:00.000Z"},
      {"2025-03-07T23:30:00\u221201:00", "2025-03-08T00:30:00.000Z"},
      {"2025-03-07T12:00:00-00:00", "2025-03-07T12:00:00.000Z"},
      {"2025-03-07T12:00:00+23:59", "2025-03-06T12:01:00.000Z"},
      {"2025-03-07T14:05:09.9Z", "2025-03-07T14:05:09.900Z"},
      {"2025-03-07T14:05:09.99Z", "2025-03-07T14:05:09.990Z"},
      // Truncated, never rounded; digits after the ninth are read and ignored.
      {"2025-03-07T14:05:09.9999999999999Z", "2025-03-07T14:05:09.999Z"},
      {"2025-03-07T14:05:09.000999Z", "2025-03-07T14:05:09.000Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
      {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
      // Offsets up to the edges of the four-digit years.
      {"0000-01-01T00:01:00+00:01", "0000-01-01T00:00:00.000Z"},
      {"0000-01-01T00:00:00-23:59", "0000-01-01T23:59:00.000Z"},
      {"9999-12-31T23:59:59.999+00:00", "9999-12-31T23:59:59.999Z"},
      {"9999-12-31T23:59:60.5Z", "9999-12-31T23:59:60.500Z"},
      {"9999-12-31T22:59:59-01:00", "9999-12-31T23:59:59.000Z"},
      // A leap second is kept and shown again as second 60.
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60.000Z"},
      {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.500Z"},
      {"2017-01-01T01:59:60.25+02:00", "2016-12-31T23:59:60.250Z"},
  };
  for (const auto& row : rows) EXPECT_EQ(ts(row.text).to_string(), row.utc) << row.text;
}

TEST(TimestampParse, FailsWithTheFourErrorTexts) {
  struct Row {
    const char* text;
    Kind kind;
  };
  // The kind depends on what stops the parser: the text ends early, something follows a complete
  // timestamp, a well-formed number is impossible, or a character doesn't fit. The ten umlauts
  // take twenty bytes, as many as the shortest valid text, yet count as too short. The en dash
  // U+2013 isn't accepted as a minus, and an offset needs its colon.
  const Row rows[] = {
      {"", Kind::TooShort},
      {"2025-03-07T14:05", Kind::TooShort},
      {"2025-03-07T14:05:0", Kind::TooShort},
      {"2025-03-07T14:05:09", Kind::TooShort},
      {"2025-03-07T14:05:09.", Kind::TooShort},
      {"2025-03-07T14:05:09.123", Kind::TooShort},
      {"2025-03-07T14:05:09+02", Kind::TooShort},
      {"2025-03-07T14:05:09+02:0", Kind::TooShort},
      {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", Kind::TooShort},
      {"2025-03-07T14:05:09Z ", Kind::TrailingInput},
      {"2025-03-07T14:05:09+02:00Z", Kind::TrailingInput},
      {"2025-03-07T14:05:09.5ZZ", Kind::TrailingInput},
      {"2025-02-30T00:00:00Z", Kind::OutOfRange},
      {"2025-02-29T00:00:00Z", Kind::OutOfRange},
      {"1900-02-29T00:00:00Z", Kind::OutOfRange},
      {"2025-13-01T00:00:00Z", Kind::OutOfRange},
      {"2025-00-01T00:00:00Z", Kind::OutOfRange},
      {"2025-04-31T00:00:00Z", Kind::OutOfRange},
      {"2025-03-00T00:00:00Z", Kind::OutOfRange},
      {"2025-03-07T24:00:00Z", Kind::OutOfRange},
      {"2025-03-07T14:60:00Z", Kind::OutOfRange},
      {"2025-03-07T14:05:61Z", Kind::OutOfRange},
      {"2025-03-07T14:05:09+24:00", Kind::OutOfRange},
      {"2025-03-07T14:05:09+01:60", Kind::OutOfRange},
      // An offset that carries the instant out of the four-digit years.
      {"9999-12-31T23:59:59-01:00", Kind::OutOfRange},
      {"9999-12-31T23:30:00-01:00", Kind::OutOfRange},
      {"9999-12-31T23:59:60-00:01", Kind::OutOfRange},
      {"0000-01-01T00:00:00+00:01", Kind::OutOfRange},
      {"0000-01-01T00:30:00+01:00", Kind::OutOfRange},
      {"2025-03-07X14:05:09Z", Kind::Invalid},
      {"2025-03-07  14:05:09Z", Kind::Invalid},
      {"2025/03/07T14:05:09Z", Kind::Invalid},
      {"20a5-03-07T14:05:09Z", Kind::Invalid},
      {"+2025-03-07T14:05:09Z", Kind::Invalid},
      {"2025-03-07T14.05:09Z", Kind::Invalid},
      {"2025-03-07T14:05:09.Z", Kind::Invalid},
      {"2025-03-07T14:05:09,5Z", Kind::Invalid},
      {"2025-03-07T14:05:09 Z", Kind::Invalid},
      {"2025-03-07T14:05:09+0200", Kind::Invalid},
      {"2025-03-07T14:05:09UTC", Kind::Invalid},
      {"2025-03-07T14:05:09\u201302:00", Kind::Invalid},
      {" 2025-03-07T14:05:09Z", Kind::Invalid},
  };
  for (const auto& row : rows) {
    auto parsed = Timestamp::parse(row.text);
    // Must stop the test here, since the next line reads the error, which exists only if parsing
    // failed.
    ASSERT_FALSE(parsed.has_value()) << row.text;
    EXPECT_EQ(parsed.error().kind, row.kind) << row.text << ": " << parsed.error().text();
  }
  // These texts are passed on unchanged by the JSON readers tested below, so changing one changes
  // those messages too.
  EXPECT_EQ(TimeParseError{Kind::OutOfRange}.text(), "input is out of range");
  EXPECT_EQ(TimeParseError{Kind::Invalid}.text(), "input contains invalid characters");
  EXPECT_EQ(TimeParseError{Kind::TooShort}.text(), "premature end of input");
  EXPECT_EQ(TimeParseError{Kind::TrailingInput}.text(), "trailing input");
}

TEST(Timestamp, NowIsTruncatedToAMillisecond) {
  using namespace std::chrono;
  // One nanosecond short of the next millisecond: rounding would give 043, truncation gives 042.
  ManualClock clock(Clock::TimePoint(milliseconds(1'741'356'309'042) + nanoseconds(999'999)));
  const Timestamp t = Timestamp::now(clock);
  EXPECT_EQ(t.unix_millis(), 1'741'356'309'042);
  EXPECT_EQ(t.to_string(), "2025-03-07T14:05:09.042Z");

  // Before the epoch, truncation still goes down.
  clock.set(Clock::TimePoint(-nanoseconds(1)));
  // One nanosecond before the epoch belongs to millisecond -1. A division that rounds toward zero
  // would give 1970-01-01 instead.
  EXPECT_EQ(Timestamp::now(clock).to_string(), "1969-12-31T23:59:59.999Z");

  // The real time can't be predicted, so only the shape of the text is checked, and that parsing
  // it gives the same instant back. That works only because now() has already dropped anything
  // finer than a millisecond.
  const Timestamp real = Timestamp::now();
  const std::string text = real.to_string();
  EXPECT_EQ(text.size(), 24u);
  EXPECT_EQ(text.back(), 'Z');
  EXPECT_EQ(text[19], '.');
  EXPECT_EQ(ts(text), real);
}

TEST(Timestamp, OrderIsChronologicalAndMatchesTextOrder) {
  // The leap second lies between 23:59:59.999 and the following midnight and must not compare
  // equal to either. Text order matches time order because the form has a fixed width and ends in
  // Z.
  const char* ascending[] = {
      "1969-12-31T23:59:59.999Z", "1970-01-01T00:00:00.000Z", "2016-12-31T23:59:59.999Z",
      "2016-12-31T23:59:60.000Z", "2016-12-31T23:59:60.999Z", "2017-01-01T00:00:00.000Z",
      "2025-03-07T14:05:09.042Z", "2025-03-07T14:05:09.043Z", "9999-12-31T23:59:59.999Z",
  };
  // Comparing neighbours is enough, as both orders are transitive.
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LT(ts(ascending[i - 1]), ts(ascending[i])) << ascending[i];
    EXPECT_LT(std::string(ascending[i - 1]), std::string(ascending[i]));
  }
  // The offset isn't kept: two spellings of the same instant are equal.
  EXPECT_EQ(ts("2025-03-07T16:05:09.042+02:00"), ts("2025-03-07T14:05:09.042Z"));
}

TEST(Timestamp, UnixMillisRoundTripAndDate) {
  EXPECT_EQ(Timestamp::from_unix_millis(0).to_string(), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(Timestamp::from_unix_millis(-1).to_string(), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(Timestamp::from_unix_millis(-1).unix_millis(), -1);
  EXPECT_EQ(ts("2025-03-07T14:05:09.042Z").unix_millis(), 1'741'356'309'042);
  // The day is taken in UTC, so half past midnight at +01:00 belongs to the previous day.
  EXPECT_EQ(ts("2025-03-07T00:30:00+01:00").date().to_string(), "2025-03-06");
  // Days before 1970 have to be floored as well: millisecond -1 belongs to day -1, not day 0.
  EXPECT_EQ(ts("1969-12-31T23:59:59.999Z").date().to_string(), "1969-12-31");
  EXPECT_EQ(Timestamp::start_of_day(CalendarDate::parse("2025-03-07").value()),
            ts("2025-03-07T00:00:00Z"));
  // A default Timestamp is the epoch, and formatting with fmt gives the same text as to_string().
  EXPECT_EQ(fmt::format("at {}", Timestamp{}), "at 1970-01-01T00:00:00.000Z");
}

TEST(Timestamp, UtcFieldsAreTheCLibrarysUtcFields) {
  // Before and after the epoch, leap days, the turn of a century and far years.
  for (const std::int64_t seconds :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-86'401}, std::int64_t{951'782'400},
        std::int64_t{951'868'799}, std::int64_t{1'774'746'000}, std::int64_t{4'107'542'399},
        std::int64_t{-62'135'596'800}, std::int64_t{253'402'300'799}}) {
    const std::time_t t = seconds;
    std::tm expected{};
    // gmtime_r fills the caller's struct and returns null when the year doesn't fit; without this
    // check the comparison could run against zeros.
    ASSERT_NE(::gmtime_r(&t, &expected), nullptr);
    const std::tm got = Timestamp::from_unix_millis(seconds * 1000).utc_tm();
    SCOPED_TRACE(seconds);
    EXPECT_EQ(got.tm_year, expected.tm_year);
    EXPECT_EQ(got.tm_mon, expected.tm_mon);
    EXPECT_EQ(got.tm_mday, expected.tm_mday);
    EXPECT_EQ(got.tm_hour, expected.tm_hour);
    EXPECT_EQ(got.tm_min, expected.tm_min);
    EXPECT_EQ(got.tm_sec, expected.tm_sec);
    EXPECT_EQ(got.tm_wday, expected.tm_wday);
    EXPECT_EQ(got.tm_yday, expected.tm_yday);
    EXPECT_EQ(got.tm_isdst, 0);
  }
  // Checked apart from the loop because Unix seconds have no value of their own for a leap second,
  // so gmtime_r can't supply the expected fields.
  EXPECT_EQ(ts("2016-12-31T23:59:60.500Z").utc_tm().tm_sec, 60);
}

TEST(CalendarDate, ParsesOnlyRealDaysInTheFixedForm) {
  // 2000 has a leap day because it is divisible by 400; 2100, in the table below, is divisible by
  // 100 only and has none.
  const char* good[] = {"2025-03-07", "2024-02-29", "2000-02-29",
                        "0000-01-01", "9999-12-31", "1970-01-01"};
  for (const char* text : good) {
    auto date = CalendarDate::parse(text);
    ASSERT_TRUE(date.has_value()) << text;
    EXPECT_EQ(date->to_string(), text);
  }
  struct Row {
    const char* text;
    Kind kind;
  };
  // "2025-03-0" fits as far as it goes and is too short, while "2025-3-7" is invalid although it
  // is shorter still: the hyphen stands where the second digit of the month belongs. A full
  // timestamp isn't cut down to its day but refused for the rest that follows.
  const Row bad[] = {
      {"", Kind::TooShort},
      {"2025-03-0", Kind::TooShort},
      {"2025-3-7", Kind::Invalid},
      {"2025-03-07 ", Kind::TrailingInput},
      {"2025-03-07T00:00:00Z", Kind::TrailingInput},
      {"2025-02-29", Kind::OutOfRange},
      {"2100-02-29", Kind::OutOfRange},
      {"2025-13-01", Kind::OutOfRange},
      {"2025-06-31", Kind::OutOfRange},
      {"2025-06-00", Kind::OutOfRange},
      {"2025/06/01", Kind::Invalid},
      {"-2025-06-01", Kind::Invalid},
  };
  for (const auto& row : bad) {
    auto date = CalendarDate::parse(row.text);
    ASSERT_FALSE(date.has_value()) << row.text;
    EXPECT_EQ(date.error().kind, row.kind) << row.text;
  }
}

TEST(CalendarDate, ArithmeticAndLimits) {
  const auto d = CalendarDate::from_ymd(2024, 12, 31).value();
  // add_days gives an empty result when the day would leave the supported range, so its value is
  // reached through a dereference.
  EXPECT_EQ(d.add_days(1)->to_string(), "2025-01-01");
  EXPECT_EQ(CalendarDate::from_ymd(2025, 1, 1)->add_days(-1)->to_string(), "2024-12-31");
  EXPECT_EQ(CalendarDate::from_ymd(2024, 2, 28)->add_days(1)->to_string(), "2024-02-29");
  EXPECT_EQ(CalendarDate{}.days_since_epoch(), 0);
  // From 1970 to the end of 2024 there are 55 × 365 + 14 leap days = 20089 days; the last of them
  // has number 20088 because counting starts at zero.
  EXPECT_EQ(d.days_since_epoch(), 20088);
  EXPECT_EQ(CalendarDate::from_days_since_epoch(20088), d);
  EXPECT_LT(d, *d.add_days(1));
  EXPECT_EQ(CalendarDate::from_chrono(d.to_chrono()), d);
  EXPECT_FALSE(CalendarDate::from_ymd(2025, 2, 29).has_value());
  EXPECT_FALSE(CalendarDate::from_ymd(2025, 0, 1).has_value());

  // Years run from -32767 to 32767, the range of std::chrono::year. A step past either end gives
  // no value instead of wrapping around.
  const auto last = CalendarDate::from_ymd(32767, 12, 31).value();
  const auto first = CalendarDate::from_ymd(-32767, 1, 1).value();
  EXPECT_FALSE(last.add_days(1).has_value());
  EXPECT_FALSE(first.add_days(-1).has_value());
  // Such a date can be written, but it can't be read back by parse(), which takes four-digit years
  // without a sign.
  EXPECT_EQ(first.to_string(), "-32767-01-01");
  EXPECT_EQ(CalendarDate::from_days_since_epoch(first.days_since_epoch()), first);
  // 64-bit milliseconds reach far beyond these years, so date() is held at the last or first
  // supported day.
  EXPECT_EQ(Timestamp::from_unix_millis(INT64_MAX).date(), last);
  EXPECT_EQ(Timestamp::from_unix_millis(INT64_MIN).date(), first);
}

template <typename Json>
class TimeJson : public ::testing::Test {};
using JsonKinds = ::testing::Types<nlohmann::json, nlohmann::ordered_json>;
// Each typed test below runs once per JSON type, so the conversions have to work for both.
TYPED_TEST_SUITE(TimeJson, JsonKinds);

TYPED_TEST(TimeJson, TimestampIsAStringInTheTextForm) {
  using Json = TypeParam;
  const Timestamp t = ts("2025-03-07T14:05:09.042Z");
  EXPECT_EQ(Json(t).dump(), "\"2025-03-07T14:05:09.042Z\"");
  // Reading accepts the same spellings as parse(), here an offset and a fourth decimal that is
  // dropped.
  EXPECT_EQ(Json("2025-03-07T16:05:09.0429+02:00").template get<Timestamp>(), t);
  EXPECT_EQ(read_timestamp(Json("2025-03-07 14:05:09.042z")).value(), t);

  struct Row {
    Json value;
    std::string message;
  };
  // A value that isn't a string is described by its JSON type, with the number itself for an
  // integer; a string that doesn't parse gives the parser's own text.
  const Row rows[] = {
      {Json(nullptr), "invalid type: null, expected a string"},
      {Json(1741356309042), "invalid type: integer `1741356309042`, expected a string"},
      {Json::object(), "invalid type: map, expected a string"},
      {Json("2025-03-07T14:05:09"), "premature end of input"},
      {Json("2025-03-07T14:05:09Z "), "trailing input"},
      {Json("2025-02-30T00:00:00Z"), "input is out of range"},
      {Json("yesterday at noon, 12 sharp"), "input contains invalid characters"},
  };
  for (const auto& row : rows) {
    auto read = read_timestamp(row.value);
    ASSERT_FALSE(read.has_value()) << row.value.dump();
    EXPECT_EQ(read.error(), row.message);
    // read_timestamp() returns its message as a value, whereas get() has to throw. Both must carry
    // the same message, behind the library's prefix for type errors with id 302.
    try {
      (void)row.value.template get<Timestamp>();
      // Reached only if get() didn't throw; without it such a row would pass unnoticed.
      ADD_FAILURE() << "read " << row.value.dump();
    } catch (const nlohmann::json::type_error& e) {
      EXPECT_EQ(std::string(e.what()), "[json.exception.type_error.302] " + row.message);
    }
  }
}

TYPED_TEST(TimeJson, DateIsAStringYyyyMmDd) {
  using Json = TypeParam;
  const auto d = CalendarDate::from_ymd(2025, 3, 7).value();
  EXPECT_EQ(Json(d).dump(), "\"2025-03-07\"");
  EXPECT_EQ(Json("2025-03-07").template get<CalendarDate>(), d);

  struct Row {
    Json value;
    std::string message;
  };
  // The wording differs from that for timestamps: "a formatted date string" is expected.
  // "07.03.2025" has the right length but fails at its third character, where a digit of the year
  // belongs.
  const Row rows[] = {
      {Json(20250307), "invalid type: integer `20250307`, expected a formatted date string"},
      {Json(false), "invalid type: boolean `false`, expected a formatted date string"},
      {Json("2025-02-30"), "input is out of range"},
      {Json("07.03.2025"), "input contains invalid characters"},
  };
  for (const auto& row : rows) {
    auto read = read_date(row.value);
    ASSERT_FALSE(read.has_value()) << row.value.dump();
    EXPECT_EQ(read.error(), row.message);
    EXPECT_THROW((void)row.value.template get<CalendarDate>(), nlohmann::json::type_error);
  }
}

}  // namespace
}  // namespace brenvolta_core::time
