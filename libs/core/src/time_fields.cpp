// The broken-down UTC fields of a timestamp, for strftime-style text.
#include <brenvolta_core/time.hpp>

namespace brenvolta_core::time {

std::tm Timestamp::utc_tm() const {
  constexpr std::int64_t kSecondsPerDay = 86'400;
  const CalendarDate day = date();
  const std::int64_t days = day.days_since_epoch();
  const std::int64_t second_of_day = unix_seconds() - days * kSecondsPerDay;
  std::tm out{};
  out.tm_year = day.year() - 1900;
  out.tm_mon = static_cast<int>(day.month()) - 1;
  out.tm_mday = static_cast<int>(day.day());
  out.tm_hour = static_cast<int>(second_of_day / 3600);
  out.tm_min = static_cast<int>(second_of_day / 60 % 60);
  // A leap second is second 60 of its minute.
  out.tm_sec = static_cast<int>(second_of_day % 60) + (subsecond_millis() >= 1000 ? 1 : 0);
  // 1970-01-01 was a Thursday (weekday 4, Sunday being 0).
  out.tm_wday = static_cast<int>((days % 7 + 11) % 7);
  out.tm_yday =
      static_cast<int>(days - CalendarDate::from_ymd(day.year(), 1, 1)->days_since_epoch());
  return out;
}

}  // namespace brenvolta_core::time
