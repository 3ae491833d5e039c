// The instants that become text (the backup label, the mail Date header, the
// log stamp, the UTC date) are written in UTC whatever time zone the process
// runs in: checked around midnight and around both changes of daylight
// saving time, in UTC and in Berlin.
#include <gtest/gtest.h>

#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/mail_message.hpp>
#include <brenvolta_store/backup.hpp>
#include <chrono>
#include <ctime>
#include <kestrulan_testing/scoped_env.hpp>
#include <string>

namespace {

using brenvolta_core::Timestamp;

// The process runs in `zone` for the life of the object.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : env_("TZ", zone) { ::tzset(); }

 private:
  // Destroyed last, once TZ is back: the library reads it again.
  struct Reread {
    ~Reread() { ::tzset(); }
  } reread_;
  ScopedEnv env_;
};

// The local hour of `at` in the zone the process runs in.
int local_hour(Timestamp at) {
  const std::time_t seconds = at.unix_seconds();
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local.tm_hour;
}

struct Instant {
  const char* utc;  // the instant, in the text form
  const char* label;
  const char* mail_date;
  const char* log_stamp;
  const char* date;
  int berlin_hour;  // what a local clock in Berlin shows
};

constexpr Instant kInstants[] = {
    // Midnight in Berlin, still the day before in UTC; the year ends in UTC only later.
    {"2026-12-31T23:30:05.250Z", "20261231-233005-250", "Thu, 31 Dec 2026 23:30:05 +0000",
     "2026-12-31T23:30:05Z", "2026-12-31", 0},
    {"2027-01-01T00:00:00.000Z", "20270101-000000-000", "Fri, 01 Jan 2027 00:00:00 +0000",
     "2027-01-01T00:00:00Z", "2027-01-01", 1},
    {"2026-06-30T22:15:00.007Z", "20260630-221500-007", "Tue, 30 Jun 2026 22:15:00 +0000",
     "2026-06-30T22:15:00Z", "2026-06-30", 0},
    // Summer time begins: 01:59:59 CET is followed by 03:00:00 CEST.
    {"2026-03-29T00:59:59.999Z", "20260329-005959-999", "Sun, 29 Mar 2026 00:59:59 +0000",
     "2026-03-29T00:59:59Z", "2026-03-29", 1},
    {"2026-03-29T01:00:00.000Z", "20260329-010000-000", "Sun, 29 Mar 2026 01:00:00 +0000",
     "2026-03-29T01:00:00Z", "2026-03-29", 3},
    // Summer time ends: 02:30 is shown twice in Berlin, an hour apart.
    {"2026-10-25T00:30:00.000Z", "20261025-003000-000", "Sun, 25 Oct 2026 00:30:00 +0000",
     "2026-10-25T00:30:00Z", "2026-10-25", 2},
    {"2026-10-25T01:30:00.000Z", "20261025-013000-000", "Sun, 25 Oct 2026 01:30:00 +0000",
     "2026-10-25T01:30:00Z", "2026-10-25", 2},
};

TEST(UtcTexts, InstantsAreWrittenInUtcInEveryZone) {
  for (const char* zone : {"UTC", "Europe/Berlin"}) {
    const ScopedZone in_zone(zone);
    const bool berlin = std::string(zone) != "UTC";
    for (const Instant& instant : kInstants) {
      SCOPED_TRACE(std::string(zone) + " " + instant.utc);
      const Timestamp at = Timestamp::parse(instant.utc).value();
      // The zone is really in force: without its data, Berlin would be UTC
      // and the test would prove nothing.
      const int utc_hour = at.utc_tm().tm_hour;
      ASSERT_EQ(local_hour(at), berlin ? instant.berlin_hour : utc_hour);

      EXPECT_EQ(brenvolta_store::backup::timestamp_label(at), instant.label);
      EXPECT_EQ(brenvolta_desktop_lib::mail::rfc5322_date(at), instant.mail_date);
      const std::chrono::system_clock::time_point point{
          std::chrono::milliseconds(at.unix_millis())};
      EXPECT_EQ(brenvolta_desktop_lib::diagnostics::format_line(point, "INFO", "x"),
                std::string(instant.log_stamp) + " INFO x\n");
      EXPECT_EQ(at.date().to_string(), instant.date);
    }
  }
}

}  // namespace
