/*
 * Converts calendar dates and UTC instants to and from text, day counts and JSON. Reader moves
 * through the input and reports the first failure as a TimeParseError kind. Dates become day
 * numbers through days_from_civil and come back through civil_from_days, on which date arithmetic
 * and stamp output both rest. An instant is whole seconds since 1970 plus milliseconds, where 1000
 * or more milliseconds mark a leap second: parse sets this up and stamp_fields undoes it. The JSON
 * functions wrap the same parse and to_string for both JSON flavours.
 */
#include <algorithm>
#include <brenvolta_core/time.hpp>

#include "value_json.hpp"

namespace brenvolta_core::time {

namespace {

// Bounds that from_ymd and from_days_since_epoch enforce; they equal the limits of
// std::chrono::year, so to_chrono can represent each date within them.
constexpr int kMinYear = -32767;
constexpr int kMaxYear = 32767;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Plain date fields with no check of their own. The year is 64 bits wide so that day arithmetic
// can land outside the CalendarDate range and be tested before it is narrowed to int.
struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Expects a month from 1 to 12, since month - 1 indexes the table unchecked; callers test the
// month first. Century years are leap only when divisible by 400, so February has 28 days in 1900
// and 29 in 2000.
unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (valid month and day).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the end of the year: January and
  // February belong to the year before. 1970-01-01 is thus handled as day 306 of year 1969.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years, so that year_of_era stays within 0-399: year -1 gives era -1
  // and year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // The factor 153 / 5 spreads the 153 days of five months from March (31, 30, 31, 30, 31) without
  // a table. With March as 0, April 1 gives (153 + 2) / 5 = 31.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // For 1970-01-01, era 4 times 146,097 days plus day 135,080 of the era makes 719,468, which the
  // shift brings to 0.
  return era * 146'097 + day_of_era - 719'468;
}

// Inverse of days_from_civil, through the same eras and March-based years. Day 0 becomes day
// 135,080 of era 4, then year_of_era 369, day_of_year 306 and mp 10, and so January 1 of 369 +
// 1600 + 1 = 1970.
Civil civil_from_days(std::int64_t days) {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  // Removes the leap days before dividing by 365; the last term keeps the final day of an era,
  // number 146,096, in year 399 instead of 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Rounds toward negative infinity where C++ division truncates toward zero. Second -1 divided by
// 86,400 gives day -1, not 0, so it falls on 1969-12-31.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Writes `value` as exactly `width` decimal digits (leading zeros) at `out`.
void put_digits(char* out, std::int64_t value, int width) {
  // Fills from the right, so 7 with width 2 gives "07". The value must not be negative, and digits
  // beyond the width are dropped, which is why callers check is_four_digit_year first.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Years written as four plain digits; others take year_text's sign.
bool is_four_digit_year(std::int64_t year) {
  return year >= 0 && year <= 9999;
}

// "YYYY" for 0-9999, otherwise a sign and at least four digits.
std::string year_text(std::int64_t year) {
  if (year >= 0 && year <= 9999) return fmt::format("{:04}", year);
  return fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

// A reader over the text that knows the four ways of failing.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  // Needs at_end() to be false, as the index is unchecked.
  char peek() const { return text_[pos_]; }
  bool next_is(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
  // Does not check the end; callers skip only what peek or next_is has just matched.
  void skip(std::size_t n) { pos_ += n; }

  // `count` decimal digits as a number.
  std::expected<unsigned, TimeParseError> digits(int count) {
    // Takes exactly `count` digits, with no sign or space: for two digits, "7" is TooShort and
    // "7x" is Invalid. The counts in use are 2 and 4, so the value cannot overflow.
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return std::unexpected(TimeParseError{TimeParseError::Kind::TooShort});
      const char c = text_[pos_];
      if (c < '0' || c > '9') {
        return std::unexpected(TimeParseError{TimeParseError::Kind::Invalid});
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
      ++pos_;
    }
    return value;
  }

  std::expected<void, TimeParseError> literal(char expected) {
    if (at_end()) return std::unexpected(TimeParseError{TimeParseError::Kind::TooShort});
    if (text_[pos_] != expected) {
      return std::unexpected(TimeParseError{TimeParseError::Kind::Invalid});
    }
    ++pos_;
    return {};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::unexpected<TimeParseError> failure(TimeParseError::Kind kind) {
  return std::unexpected(TimeParseError{kind});
}

// YYYY-MM-DD, checked to be a day that exists.
std::expected<Civil, TimeParseError> read_date_fields(Reader& in) {
  const unsigned year = BRV_TRY(in.digits(4));
  BRV_TRY(in.literal('-'));
  const unsigned month = BRV_TRY(in.digits(2));
  // The month is tested before the day, because days_in_month may index its table only with 1-12.
  // 2023-02-29 then fails below as OutOfRange, while 2024-02-29 passes.
  if (month < 1 || month > 12) return failure(TimeParseError::Kind::OutOfRange);
  BRV_TRY(in.literal('-'));
  const unsigned day = BRV_TRY(in.digits(2));
  if (day < 1 || day > days_in_month(year, month)) {
    return failure(TimeParseError::Kind::OutOfRange);
  }
  return Civil{year, month, day};
}

std::size_t count_characters(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

template <typename BasicJson>
std::expected<Timestamp, std::string> read_timestamp_impl(const BasicJson& value) {
  // The type test must come first: get_ref throws on a value that is not a string.
  if (!value.is_string()) return std::unexpected(value_json::invalid_type(value, "a string"));
  auto parsed = Timestamp::parse(value.template get_ref<const std::string&>());
  if (!parsed) return std::unexpected(std::string(parsed.error().text()));
  return *parsed;
}

template <typename BasicJson>
std::expected<CalendarDate, std::string> read_date_impl(const BasicJson& value) {
  if (!value.is_string()) {
    return std::unexpected(value_json::invalid_type(value, "a formatted date string"));
  }
  auto parsed = CalendarDate::parse(value.template get_ref<const std::string&>());
  if (!parsed) return std::unexpected(std::string(parsed.error().text()));
  return *parsed;
}

template <typename T, typename Read>
void from_json_with(Read read, T& out) {
  // The from_json hooks return nothing, so a failed read leaves as an exception. The target is
  // assigned only after a successful read and keeps its old value otherwise.
  auto result = read();
  if (!result) value_json::throw_read_error(result.error());
  out = *result;
}

}  // namespace

std::string_view TimeParseError::text() const {
  switch (kind) {
    case Kind::OutOfRange:
      return "input is out of range";
    case Kind::Invalid:
      return "input contains invalid characters";
    case Kind::TooShort:
      return "premature end of input";
    case Kind::TrailingInput:
      return "trailing input";
  }
  return "input contains invalid characters";
}

// ---- CalendarDate ----

std::optional<CalendarDate> CalendarDate::from_ymd(int year, unsigned month, unsigned day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return CalendarDate(year, month, day);
}

std::optional<CalendarDate> CalendarDate::from_chrono(std::chrono::year_month_day ymd) {
  if (!ymd.ok()) return std::nullopt;
  return from_ymd(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
}

std::optional<CalendarDate> CalendarDate::from_days_since_epoch(std::int64_t days) {
  // Far beyond the year range either way: refuse before the arithmetic.
  constexpr std::int64_t kLimit = std::int64_t{40'000} * 366;
  if (days < -kLimit || days > kLimit) return std::nullopt;
  const Civil civil = civil_from_days(days);
  // The day limit lets through some years beyond the range (day 14,000,000 is in about year
  // 40,300), so the year is tested too before it is narrowed to int.
  if (civil.year < kMinYear || civil.year > kMaxYear) return std::nullopt;
  return CalendarDate(static_cast<int>(civil.year), civil.month, civil.day);
}

std::expected<CalendarDate, TimeParseError> CalendarDate::parse(std::string_view text) {
  Reader in(text);
  const Civil civil = BRV_TRY(read_date_fields(in));
  if (!in.at_end()) return failure(TimeParseError::Kind::TrailingInput);
  return CalendarDate(static_cast<int>(civil.year), civil.month, civil.day);
}

std::chrono::year_month_day CalendarDate::to_chrono() const {
  return std::chrono::year_month_day(std::chrono::year(year_), std::chrono::month(month_),
                                     std::chrono::day(day_));
}

std::int64_t CalendarDate::days_since_epoch() const {
  return days_from_civil(year_, month_, day_);
}

std::optional<CalendarDate> CalendarDate::add_days(std::int64_t days) const {
  constexpr std::int64_t kLimit = std::int64_t{100'000} * 366;
  // Bounds the shift so that the sum cannot overflow. The limit of 36.6 million days is wider than
  // the whole year range of about 23.9 million, so no reachable date is refused;
  // from_days_since_epoch judges the result.
  if (days < -kLimit || days > kLimit) return std::nullopt;
  return from_days_since_epoch(days_since_epoch() + days);
}

bool CalendarDate::to_chars(std::span<char, 10> out) const {
  if (!is_four_digit_year(year_)) return false;
  char text[] = "YYYY-MM-DD";
  put_digits(text, year_, 4);
  put_digits(text + 5, month_, 2);
  put_digits(text + 8, day_, 2);
  // Copies 10 characters and leaves the terminator of `text` behind, so callers must pass the
  // length along, as to_string does.
  std::copy_n(text, out.size(), out.data());
  return true;
}

std::string CalendarDate::to_string() const {
  if (!is_four_digit_year(year_)) {
    return fmt::format("{}-{:02}-{:02}", year_text(year_), month_, day_);
  }
  char text[10];
  to_chars(text);
  return std::string(text, sizeof text);
}

// ---- Timestamp ----

Timestamp Timestamp::now() {
  return now(system_clock());
}

Timestamp Timestamp::now(const Clock& clock) {
  return from_time_point(clock.now());
}

Timestamp Timestamp::from_time_point(Clock::TimePoint point) {
  // Floors instead of truncating, so half a millisecond before 1970 becomes -1 rather than 0.
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(point.time_since_epoch());
  return from_unix_millis(millis.count());
}

Timestamp Timestamp::start_of_day(CalendarDate date) {
  return Timestamp(date.days_since_epoch() * kSecondsPerDay, 0);
}

std::expected<Timestamp, TimeParseError> Timestamp::parse(std::string_view text) {
  // 19 is the length of "YYYY-MM-DDTHH:MM:SS". Anything shorter is TooShort whatever it contains,
  // so "hello" is not reported as Invalid.
  if (count_characters(text) < 19) return failure(TimeParseError::Kind::TooShort);
  Reader in(text);
  const Civil date = BRV_TRY(read_date_fields(in));

  if (in.at_end()) return failure(TimeParseError::Kind::TooShort);
  if (const char c = in.peek(); c == 'T' || c == 't' || c == ' ') {
    in.skip(1);
  } else {
    return failure(TimeParseError::Kind::Invalid);
  }

  const unsigned hour = BRV_TRY(in.digits(2));
  if (hour > 23) return failure(TimeParseError::Kind::OutOfRange);
  BRV_TRY(in.literal(':'));
  const unsigned minute = BRV_TRY(in.digits(2));
  if (minute > 59) return failure(TimeParseError::Kind::OutOfRange);
  BRV_TRY(in.literal(':'));
  const unsigned second = BRV_TRY(in.digits(2));
  if (second > 60) return failure(TimeParseError::Kind::OutOfRange);

  unsigned millis = 0;
  if (!in.at_end() && in.peek() == '.') {
    in.skip(1);
    int count = 0;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
      // Digits past the third are read but dropped, not rounded: .1239 gives 123. The loop after
      // this one pads short fractions, so .5 becomes 500.
      if (count < 3) millis = millis * 10 + static_cast<unsigned>(in.peek() - '0');
      ++count;
      in.skip(1);
    }
    if (count == 0) {
      return failure(in.at_end() ? TimeParseError::Kind::TooShort : TimeParseError::Kind::Invalid);
    }
    for (; count < 3; ++count) millis *= 10;
  }

  std::int64_t offset_seconds = 0;
  if (in.at_end()) return failure(TimeParseError::Kind::TooShort);
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.skip(1);
  } else {
    int sign = 0;
    if (in.peek() == '+') {
      sign = 1;
      in.skip(1);
    } else if (in.peek() == '-') {
      sign = -1;
      in.skip(1);
    } else if (in.next_is("\u2212")) {
      sign = -1;
      in.skip(std::string_view("\u2212").size());
    } else {
      return failure(TimeParseError::Kind::Invalid);
    }
    const unsigned offset_hours = BRV_TRY(in.digits(2));
    BRV_TRY(in.literal(':'));
    const unsigned offset_minutes = BRV_TRY(in.digits(2));
    if (offset_hours > 23 || offset_minutes > 59) {
      return failure(TimeParseError::Kind::OutOfRange);
    }
    offset_seconds = sign * static_cast<std::int64_t>(offset_hours * 3600 + offset_minutes * 60);
  }
  if (!in.at_end()) return failure(TimeParseError::Kind::TrailingInput);

  // A leap second stands as second 59 with its milliseconds raised by 1000.
  const unsigned whole_second = second == 60 ? 59 : second;
  // 23:59:60.250 is kept as second 59 with 1250 milliseconds, which lets stamp_fields show it as
  // second 60 again.
  if (second == 60) millis += 1000;
  const std::int64_t local = days_from_civil(date.year, date.month, date.day) * kSecondsPerDay +
                             hour * 3600 + minute * 60 + whole_second;
  // An offset can carry the instant out of the four-digit years, which the
  // text form (and so every stored stamp) cannot hold.
  constexpr std::int64_t kFirst = days_from_civil(0, 1, 1) * kSecondsPerDay;
  constexpr std::int64_t kLast = days_from_civil(9999, 12, 31) * kSecondsPerDay + 86'399;
  // Local time is ahead of UTC for a positive offset, so 12:00+02:00 becomes 10:00.
  // 0000-01-01T00:00:00+01:00 lands in year -1 and is refused.
  const std::int64_t utc = local - offset_seconds;
  if (utc < kFirst || utc > kLast) return failure(TimeParseError::Kind::OutOfRange);
  return Timestamp(utc, millis);
}

// Seconds before 1970 need floor_div to land on the right day. A day outside the CalendarDate
// range is clamped to the first or last date instead of failing.
CalendarDate Timestamp::date() const {
  const auto date = CalendarDate::from_days_since_epoch(floor_div(seconds_, kSecondsPerDay));
  if (date) return *date;
  return seconds_ < 0 ? *CalendarDate::from_ymd(kMinYear, 1, 1)
                      : *CalendarDate::from_ymd(kMaxYear, 12, 31);
}

namespace {

// A stamp's fields as its text shows them.
struct StampFields {
  Civil civil;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
  std::uint32_t millis = 0;
};

StampFields stamp_fields(std::int64_t seconds, std::uint32_t millis) {
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t second_of_day = seconds - days * kSecondsPerDay;
  StampFields fields{civil_from_days(days), second_of_day / 3600, second_of_day / 60 % 60,
                     second_of_day % 60, millis};
  if (fields.millis >= 1000) {
    ++fields.second;  // the leap second shows as second 60
    fields.millis -= 1000;
  }
  return fields;
}

}  // namespace

bool Timestamp::to_chars(std::span<char, 24> out) const {
  const StampFields f = stamp_fields(seconds_, millis_);
  if (!is_four_digit_year(f.civil.year)) return false;
  // Written often (every stamp stored, every record answered): digit by
  // digit into the fixed layout.
  constexpr std::string_view kLayout = "YYYY-MM-DDTHH:MM:SS.mmmZ";
  char* text = out.data();
  std::copy(kLayout.begin(), kLayout.end(), text);
  put_digits(text, f.civil.year, 4);
  put_digits(text + 5, f.civil.month, 2);
  put_digits(text + 8, f.civil.day, 2);
  put_digits(text + 11, f.hour, 2);
  put_digits(text + 14, f.minute, 2);
  put_digits(text + 17, f.second, 2);
  put_digits(text + 20, f.millis, 3);
  return true;
}

std::string Timestamp::to_string() const {
  char text[24];
  if (to_chars(text)) return std::string(text, sizeof text);
  const StampFields f = stamp_fields(seconds_, millis_);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year_text(f.civil.year),
                     f.civil.month, f.civil.day, f.hour, f.minute, f.second, f.millis);
}

// ---- JSON ----

std::expected<Timestamp, std::string> read_timestamp(const nlohmann::json& value) {
  // Returns a message instead of throwing; the from_json overloads below raise the same message as
  // an exception.
  return read_timestamp_impl(value);
}
std::expected<Timestamp, std::string> read_timestamp(const nlohmann::ordered_json& value) {
  return read_timestamp_impl(value);
}
std::expected<CalendarDate, std::string> read_date(const nlohmann::json& value) {
  return read_date_impl(value);
}
std::expected<CalendarDate, std::string> read_date(const nlohmann::ordered_json& value) {
  return read_date_impl(value);
}

void to_json(nlohmann::json& out, const Timestamp& timestamp) {
  out = timestamp.to_string();
}
void to_json(nlohmann::ordered_json& out, const Timestamp& timestamp) {
  out = timestamp.to_string();
}
void from_json(const nlohmann::json& in, Timestamp& timestamp) {
  from_json_with([&] { return read_timestamp_impl(in); }, timestamp);
}
void from_json(const nlohmann::ordered_json& in, Timestamp& timestamp) {
  from_json_with([&] { return read_timestamp_impl(in); }, timestamp);
}
void to_json(nlohmann::json& out, const CalendarDate& date) {
  out = date.to_string();
}
void to_json(nlohmann::ordered_json& out, const CalendarDate& date) {
  out = date.to_string();
}
void from_json(const nlohmann::json& in, CalendarDate& date) {
  from_json_with([&] { return read_date_impl(in); }, date);
}
void from_json(const nlohmann::ordered_json& in, CalendarDate& date) {
  from_json_with([&] { return read_date_impl(in); }, date);
}

}  // namespace brenvolta_core::time
