// The reads behind the statistics: the open jobs of a period by the UTC
// date of their creation.
#include <gtest/gtest.h>

#include <brenvolta_store/queries/statistics.hpp>
#include <set>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::JobId;
using brenvolta_core::JobStatus;
using brenvolta_core::OperationId;
using brenvolta_core::Timestamp;
namespace records = brenvolta_core::services::records;

class StatisticsQueriesTest : public ServicesTest {
 protected:
  // A job of `customer` created at `at` and moved to `status` unless that
  // is "anfrage".
  JobId job_at(const brenvolta_core::Customer& customer, std::string_view at, JobStatus status) {
    auto then = ctx;
    then.now = *Timestamp::parse(at);
    auto made = write([&](brenvolta_store::SqliteTx& tx) -> brenvolta_core::Result<JobId> {
      brenvolta_core::JobData data;
      data.customer_id = customer.id;
      auto job = BRV_TRY(records::create_job(tx, then, OperationId::new_id(), data));
      if (status != JobStatus::Anfrage) {
        BRV_TRY(records::change_job_status(tx, then, OperationId::new_id(), job.id,
                                           job.meta.version, status));
      }
      return job.id;
    });
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }
};

TEST_F(StatisticsQueriesTest, UnbilledJobsAreTheOpenOnesCreatedOnTheDaysOfThePeriodInUtc) {
  const auto customer = make_customer();
  const auto last_evening = job_at(customer, "2026-03-31T23:30:00.000Z", JobStatus::Anfrage);
  const auto first_morning = job_at(customer, "2026-03-01T00:00:00.000Z", JobStatus::Kalkulation);
  job_at(customer, "2026-04-01T00:00:00.000Z", JobStatus::Anfrage);
  job_at(customer, "2026-02-28T23:59:59.999Z", JobStatus::Anfrage);
  job_at(customer, "2026-03-10T12:00:00.000Z", JobStatus::Storniert);

  const auto from = *brenvolta_core::CalendarDate::parse("2026-03-01");
  const auto to = *brenvolta_core::CalendarDate::parse("2026-03-31");
  auto found = brenvolta_store::queries::unbilled_jobs(*store, ctx.organization_id, from, to);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(std::set<JobId>(found->begin(), found->end()),
            (std::set<JobId>{last_evening, first_morning}));
  auto other = brenvolta_store::queries::unbilled_jobs(
      *store, brenvolta_core::OrganizationId::new_id(), from, to);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());
}

}  // namespace
