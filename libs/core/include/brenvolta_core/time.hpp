#pragma once

// Time: the one `Timestamp` type (a UTC instant in whole milliseconds) and the
// calendar date, with their text and JSON forms.
//
//   Timestamp now = Timestamp::now();                 // or Timestamp::now(clock)
//   now.to_string();                                  // "2025-03-07T14:05:09.042Z"
//   auto t = Timestamp::parse("2025-03-07T16:05:09.0429+02:00");   // 14:05:09.042Z
//   CalendarDate today = now.date();                  // UTC date
//   auto d = CalendarDate::parse("2025-02-28");       // real days only
//
// There is no time zone other than UTC inside the system.

#include <fmt/format.h>

#include <brenvolta_core/clock.hpp>
#include <brenvolta_core/result.hpp>
#include <chrono>
#include <compare>
#include <cstdint>
#include <ctime>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvolta_core::time {

// Why a text is not a timestamp or date. text() gives the fixed wording.
struct TimeParseError {
  enum class Kind {
    OutOfRange,     // "input is out of range": a field outside its range
    Invalid,        // "input contains invalid characters"
    TooShort,       // "premature end of input"
    TrailingInput,  // "trailing input"
  };
  Kind kind;

  std::string_view text() const;
  friend bool operator==(const TimeParseError&, const TimeParseError&) = default;
};

class Timestamp;

// A day of the proleptic Gregorian calendar, years -32767 to 32767 (the range
// of std::chrono::year). The text form is "YYYY-MM-DD".
class CalendarDate {
 public:
  // 1970-01-01.
  constexpr CalendarDate() = default;

  // The date, or none when it does not exist (month 13, 30 February, a year
  // outside the range).
  static std::optional<CalendarDate> from_ymd(int year, unsigned month, unsigned day);
  static std::optional<CalendarDate> from_chrono(std::chrono::year_month_day ymd);
  // The date `days` days after 1970-01-01 (negative: before), if in range.
  static std::optional<CalendarDate> from_days_since_epoch(std::int64_t days);

  // Exactly "YYYY-MM-DD": four digits, "-", two digits, "-", two digits, a day
  // that exists, nothing after it.
  static std::expected<CalendarDate, TimeParseError> parse(std::string_view text);

  int year() const { return year_; }
  unsigned month() const { return month_; }
  unsigned day() const { return day_; }
  std::chrono::year_month_day to_chrono() const;
  std::int64_t days_since_epoch() const;

  // The date `days` later (earlier when negative), or none beyond the range.
  std::optional<CalendarDate> add_days(std::int64_t days) const;

  // "YYYY-MM-DD" for years 0000 to 9999; other years with a sign and at
  // least four digits ("-0001-12-31").
  std::string to_string() const;
  // The 10 characters of to_string() into `out` for years 0000 to 9999;
  // false, writing nothing, for other years.
  bool to_chars(std::span<char, 10> out) const;

  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;

 private:
  constexpr CalendarDate(int year, unsigned month, unsigned day)
      : year_(year), month_(month), day_(day) {}

  int year_ = 1970;
  unsigned month_ = 1;
  unsigned day_ = 1;
};

// A UTC instant with millisecond precision. Held as whole seconds since the
// Unix epoch plus milliseconds 0-999, or 1000-1999 during a leap second (which
// is kept as second 60 of its minute, so it displays again as ":60").
// Timestamps compare chronologically.
class Timestamp {
 public:
  // 1970-01-01T00:00:00.000Z.
  constexpr Timestamp() = default;

  // The current time of the system clock, truncated down to a millisecond.
  static Timestamp now();
  // The current time of `clock`, truncated down to a millisecond.
  static Timestamp now(const Clock& clock);
  // Truncated down to a millisecond.
  static Timestamp from_time_point(Clock::TimePoint point);
  // The instant `millis` milliseconds after the Unix epoch (negative: before).
  static constexpr Timestamp from_unix_millis(std::int64_t millis) {
    std::int64_t seconds = millis / 1000;
    std::int64_t rest = millis % 1000;
    if (rest < 0) {
      rest += 1000;
      seconds -= 1;
    }
    return Timestamp(seconds, static_cast<std::uint32_t>(rest));
  }
  // Midnight UTC at the start of `date`.
  static Timestamp start_of_day(CalendarDate date);

  // An RFC 3339 date-time with any offset, converted to UTC and truncated down
  // to a millisecond. Grammar: YYYY-MM-DD, then "T", "t" or one blank, then
  // HH:MM:SS (second 60 allowed as a leap second), an optional "." with one or
  // more digits (those after the ninth ignored), then "Z", "z" or a sign ("+",
  // "-" or U+2212) with HH:MM below 24 hours, and nothing else. An instant
  // that the offset carries out of the years 0000 to 9999 is out of range, so
  // every parsed stamp has the 24-character text form.
  static std::expected<Timestamp, TimeParseError> parse(std::string_view text);

  // Whole seconds since the Unix epoch (a leap second counts as the second
  // before it).
  constexpr std::int64_t unix_seconds() const { return seconds_; }
  // 0-999, or 1000-1999 during a leap second.
  constexpr std::uint32_t subsecond_millis() const { return millis_; }
  // Milliseconds since the Unix epoch (during a leap second this overlaps the
  // following second).
  constexpr std::int64_t unix_millis() const { return seconds_ * 1000 + millis_; }
  // The UTC date and time of day as a std::tm (with tm_wday and tm_yday; a
  // leap second as second 60; years of CalendarDate's range), for
  // strftime-style formatting:
  // fmt::format("{:%d %b %Y %H:%M}", t.utc_tm()). fmt's own formatting of a
  // std::chrono::system_clock time point writes local time instead.
  std::tm utc_tm() const;

  // The UTC calendar date ("today" of the business rules when taken from the
  // operation context's time).
  CalendarDate date() const;

  // "YYYY-MM-DDTHH:MM:SS.mmmZ", 24 characters for years 0000 to 9999 (other
  // years with a sign and at least four digits). Text order is chronological
  // order.
  std::string to_string() const;
  // The 24 characters of to_string() into `out` for years 0000 to 9999;
  // false, writing nothing, for other years.
  bool to_chars(std::span<char, 24> out) const;

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;

 private:
  constexpr Timestamp(std::int64_t seconds, std::uint32_t millis)
      : seconds_(seconds), millis_(millis) {}

  std::int64_t seconds_ = 0;
  std::uint32_t millis_ = 0;
};

// Reads a JSON string as a timestamp. Errors are the reading texts:
// "invalid type: <value>, expected a string" for any other JSON type, the
// TimeParseError text for a string that does not parse.
std::expected<Timestamp, std::string> read_timestamp(const nlohmann::json& value);
std::expected<Timestamp, std::string> read_timestamp(const nlohmann::ordered_json& value);

// Reads a JSON string "YYYY-MM-DD" as a date. Errors: "invalid type: <value>,
// expected a formatted date string" for any other JSON type, the
// TimeParseError text for a string that does not parse.
std::expected<CalendarDate, std::string> read_date(const nlohmann::json& value);
std::expected<CalendarDate, std::string> read_date(const nlohmann::ordered_json& value);

// nlohmann hooks: a timestamp or a date is a JSON string in its text form.
// from_json throws only nlohmann::json::type_error (id 302), whose text after
// the "[json.exception.type_error.302] " prefix is the read_timestamp or
// read_date error.
void to_json(nlohmann::json& out, const Timestamp& timestamp);
void to_json(nlohmann::ordered_json& out, const Timestamp& timestamp);
void from_json(const nlohmann::json& in, Timestamp& timestamp);
void from_json(const nlohmann::ordered_json& in, Timestamp& timestamp);
void to_json(nlohmann::json& out, const CalendarDate& date);
void to_json(nlohmann::ordered_json& out, const CalendarDate& date);
void from_json(const nlohmann::json& in, CalendarDate& date);
void from_json(const nlohmann::ordered_json& in, CalendarDate& date);

}  // namespace brenvolta_core::time

namespace brenvolta_core {
using time::CalendarDate;
using time::Timestamp;
}  // namespace brenvolta_core

// fmt::format("{}", t) writes the text form.
template <>
struct fmt::formatter<brenvolta_core::time::Timestamp> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const brenvolta_core::time::Timestamp& t, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(t.to_string(), ctx);
  }
};

template <>
struct fmt::formatter<brenvolta_core::time::CalendarDate> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const brenvolta_core::time::CalendarDate& d, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
  }
};
