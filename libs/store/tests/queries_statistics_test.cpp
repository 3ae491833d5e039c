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

// Jobs go through records::create_job and change_job_status, so they carry what those services
// write; issued documents are planted with plain SQL below.
class StatisticsQueriesTest : public ServicesTest {
 protected:
  // A job of `customer` created at `at` and moved to `status` unless that
  // is "anfrage".
  JobId job_at(const brenvolta_core::Customer& customer, std::string_view at, JobStatus status) {
    // The creation time is taken from the context's clock, so a copy with another `now` backdates
    // the job while the fixture's ctx keeps its own time for later calls.
    auto then = ctx;
    then.now = *Timestamp::parse(at);
    auto made = write([&](brenvolta_store::SqliteTx& tx) -> brenvolta_core::Result<JobId> {
      brenvolta_core::JobData data;
      data.customer_id = customer.id;
      auto job = BRV_TRY(records::create_job(tx, then, OperationId::new_id(), data));
      // The status change must name the version that create_job returned; a job wanted as Anfrage
      // is left as created. BRV_TRY hands the first error out of the lambda.
      if (status != JobStatus::Anfrage) {
        BRV_TRY(records::change_job_status(tx, then, OperationId::new_id(), job.id,
                                           job.meta.version, status));
      }
      return job.id;
    });
    // EXPECT_TRUE is needed because gtest's ASSERT macros return without a value and do not
    // compile in a function returning JobId.
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }
};

TEST_F(StatisticsQueriesTest, UnbilledJobsAreTheOpenOnesCreatedOnTheDaysOfThePeriodInUtc) {
  const auto customer = make_customer();
  // At UTC+2 this instant is already 01:30 on 1 April, so a query that went by local dates there
  // would miss the job.
  const auto last_evening = job_at(customer, "2026-03-31T23:30:00.000Z", JobStatus::Anfrage);
  // Midnight of the first day is inside the period, and Kalkulation counts as open just as Anfrage
  // does.
  const auto first_morning = job_at(customer, "2026-03-01T00:00:00.000Z", JobStatus::Kalkulation);
  // The next two jobs lie just outside: the first instant after 31 March and the last millisecond
  // before 1 March. The Storniert one lies inside and is left out for its status alone.
  job_at(customer, "2026-04-01T00:00:00.000Z", JobStatus::Anfrage);
  job_at(customer, "2026-02-28T23:59:59.999Z", JobStatus::Anfrage);
  job_at(customer, "2026-03-10T12:00:00.000Z", JobStatus::Storniert);

  const auto from = *brenvolta_core::CalendarDate::parse("2026-03-01");
  const auto to = *brenvolta_core::CalendarDate::parse("2026-03-31");
  auto found = brenvolta_store::queries::unbilled_jobs(*store, ctx.organization_id, from, to);
  ASSERT_TRUE(found) << found.error().message();
  // Comparing sets leaves the order of the result open; only membership is checked here.
  EXPECT_EQ(std::set<JobId>(found->begin(), found->end()),
            (std::set<JobId>{last_evening, first_morning}));
  // An organization without jobs gets an empty list, not an error.
  auto other = brenvolta_store::queries::unbilled_jobs(
      *store, brenvolta_core::OrganizationId::new_id(), from, to);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());
}

}  // namespace

namespace {

// The snapshot members a revenue document carries are those SQLite's
// json_extract finds (first member of a name, escapes decoded; a key
// written with an escape is matched as written by older SQLite, as decoded
// by newer), whatever the spacing, member order or look-alikes elsewhere in
// the text; and the documents come by issue date, then document number.
TEST_F(StatisticsQueriesTest, RevenueDocumentsCarryTheSnapshotMembersJsonExtractFinds) {
  const auto customer = make_customer();
  // Document 0 has a second "name" under issuer and "totals" inside a line, so the path counts:
  // net is 13500, not 2. Document 3 has a string ending in an escaped backslash and one holding a
  // quote and a brace, which a careless scan would take for structure. Document 4 repeats its
  // members and yields Erst, 7 and 9. Document 6 has a net that fits 64 bits but would lose digits
  // in a double.
  const std::vector<std::string> snapshots = {
      R"({"schema_version":1,"issuer":{"name":"Dellenwerk","x":[1,{"name":"nein"}]},)"
      R"("recipient":{"customer_id":"c","name":"Müller & Söhne"},)"
      R"("lines":[{"net":1,"totals":{"net":2}}],"totals":{"net":13500,"tax":2565,"gross":16065}})",
      "{ \"recipient\" : { \"name\" : \"Anna\" } ,\n \"totals\" :\t{ \"gross\" : 119 , "
      "\"net\" : 100 } }",
      R"({"recipient":{"name":"Kfz \"Blitz\" \\ Co\/ \u00e4\ud83d\ude00\n"},"totals":{"net":1,"gross":2}})",
      R"({"issuer":{"name":"a\\","b":"\"}"},"recipient":{"name":"Z"},"totals":{"net":5,"gross":6}})",
      R"({"recipient":{"name":"Erst","name":"Zweit"},"recipient":{"name":"Dritt"},)"
      R"("totals":{"net":7,"net":8,"gross":9},"totals":{"net":1,"gross":1}})",
      R"({"recipient":{"na\u006de":"Versteckt","name":"Sichtbar"},"totals":{"net":3,"gross":4}})",
      R"({"recipient":{"name":""},"totals":{"net":1234567890123456789,"gross":-0}})",
      R"({"totals":{"net":-13500,"gross":-16065},"recipient":{"name":"Storno"}})",
      R"({"note":"\"recipient\":{\"name\":\"falsch\"}","\u0074otals":{"net":70,"gross":84},)"
      R"("recipient":{"name":"richtig"},)"
      R"("totals":{"net":10,"gross":12}})",
  };
  // Numbers fall while dates cycle over three days: i = 0, 3, 6 give RE-100, RE-97, RE-94 on
  // 2025-01-10. Insertion order therefore differs from the order the query must return.
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    // The total columns hold 100, 19 and 119 in every row, so amounts read from them instead of
    // the snapshot would show up as wrong.
    auto inserted = conn().execute(
        "INSERT INTO issued_document (id, organization_id, kind, document_number, issue_date, "
        "service_date, customer_id, currency, net_total, tax_total, gross_total, snapshot, "
        "snapshot_sha256, config_version, issued_at, issued_by, device_id) VALUES (?1, ?2, "
        "'invoice', ?3, ?4, ?4, ?5, 'EUR', 100, 19, 119, ?6, ?7, 1, '2025-01-03T00:00:00.000Z', "
        "?8, ?9)",
        {brenvolta_core::IssuedDocumentId::new_id().to_string(), ctx.organization_id.to_string(),
         "RE-" + std::to_string(100 - i), "2025-01-1" + std::to_string(i % 3),
         customer.id.to_string(), snapshots[i], std::string(64, 'a'), ctx.actor_id.to_string(),
         ctx.device_id.to_string()});
    ASSERT_TRUE(inserted) << inserted.error().message << "\n" << snapshots[i];
  }

  const auto from = *brenvolta_core::CalendarDate::parse("2025-01-01");
  const auto to = *brenvolta_core::CalendarDate::parse("2025-01-31");
  auto documents =
      brenvolta_store::queries::revenue_documents(*store, ctx.organization_id, from, to);
  ASSERT_TRUE(documents) << documents.error().message();
  // SQLite itself supplies the expected values, so the comparison follows whichever library
  // version is linked. The statement has no filter, so a document that the query drops shows up as
  // well.
  auto expected = conn().prepare(
      "SELECT id, json_extract(snapshot, '$.recipient.name'), json_extract(snapshot, "
      "'$.totals.net'), json_extract(snapshot, '$.totals.gross') FROM issued_document "
      "ORDER BY issue_date, document_number");
  ASSERT_TRUE(expected);
  std::size_t n = 0;
  while (*expected->step()) {
    const auto row = expected->row();
    // This stops the test before the index below can run past a result that is too short; the
    // count after the loop catches one that is too long.
    ASSERT_LT(n, documents->size());
    const auto& document = (*documents)[n++];
    EXPECT_EQ(document.id.to_string(), *row.text(0));
    EXPECT_EQ(document.recipient_name, *row.text(1));
    EXPECT_EQ(document.net.cents(), *row.integer(2)) << document.recipient_name;
    EXPECT_EQ(document.gross.cents(), *row.integer(3)) << document.recipient_name;
  }
  EXPECT_EQ(n, documents->size());
  // 2025-01-10 holds RE-100, RE-97 and RE-94, in the order of their texts.
  EXPECT_EQ((*documents)[0].recipient_name, "Müller & Söhne");
  // As text "RE-100" comes before "RE-94" because '1' sorts before '9'; by number it would come
  // last. Index 1 is thus snapshot 6 with its empty name, and index 2 is snapshot 3.
  EXPECT_EQ((*documents)[1].recipient_name, "");
  EXPECT_EQ((*documents)[2].recipient_name, "Z");
}

}  // namespace
