/*
 * Exercises how the store keeps a job's calculation: one current row per job, one revision row per
 * saved version, and beside that the count of a job's photos. The fixture creates a workspace, a
 * customer and a job; the tests build calculations in memory, write them inside store transactions
 * and compare what reads, queries and raw SQL give back. A calculation carries its own version, so
 * a later one is derived from its predecessor with saved() before it is stored. Two tests drop the
 * update trigger so that raw SQL can plant data that does not decode.
 */
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_store/calculation_rows.hpp>
#include <brenvolta_store/queries/calculations.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/store.hpp>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::CustomerId;
using brenvolta_core::Error;
using brenvolta_core::Job;
using brenvolta_core::JobId;
using brenvolta_core::JobStatus;
using brenvolta_core::Money;
using brenvolta_core::OperationContext;
using brenvolta_core::OrganizationId;
using brenvolta_core::RecordMeta;
using brenvolta_core::Result;
using brenvolta_core::Timestamp;
using brenvolta_core::pdr::CalculationData;
using brenvolta_core::pdr::JobCalculation;
using brenvolta_core::pdr::Panel;
using brenvolta_core::pdr::PanelEntry;
using brenvolta_core::pdr::PanelPrice;
using brenvolta_store::SqliteTx;
namespace queries = brenvolta_store::queries;

class CalculationStorage : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal assertion only returns from the function it is in, so a failed base set-up has to be
    // noticed here before `store` is used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store->initialize_workspace({"Dellenwerk", "PC", "Mia"}));
    // The context belongs to the workspace just initialized, so it can only be fetched after that
    // step; its organization and actor ids go into the rows below.
    ctx = *store->local_context();
    auto customer_id = CustomerId::new_id();
    // The customer goes in before the job because the job row refers to it by id.
    exec(fmt::format(
        "INSERT INTO customer (id, organization_id, kind, last_name, country_code, version, "
        "created_at, updated_at, created_by, updated_by) VALUES ('{0}', '{1}', 'individual', "
        "'Huber', 'DE', 1, '2025-01-02T00:00:00.000Z', '2025-01-02T00:00:00.000Z', '{2}', '{2}')",
        customer_id.to_string(), ctx.organization_id.to_string(), ctx.actor_id.to_string()));
    job_id = JobId::new_id();
    exec(fmt::format(
        "INSERT INTO job (id, organization_id, job_number, customer_id, status, version, "
        "created_at, updated_at, created_by, updated_by) VALUES ('{0}', '{1}', 'A-00001', '{2}', "
        "'anfrage', 1, '2025-01-02T00:00:00.000Z', '2025-01-02T00:00:00.000Z', '{3}', '{3}')",
        job_id.to_string(), ctx.organization_id.to_string(), customer_id.to_string(),
        ctx.actor_id.to_string()));
  }

  // Builds a calculation with a single priced panel, where `price` is in cents: data(4500) prices
  // the panel at 45.00. Nothing else varies, so two calls with different prices give data that
  // differs in that one value.
  static CalculationData data(std::int64_t price) {
    CalculationData d;
    d.hourly_rate = Money::from_cents(8500);
    PanelEntry e;
    e.panel = Panel::Dach;
    e.pricing = PanelPrice{Money::from_cents(price)};
    d.panels = {e};
    return d;
  }

  // Changes only the time of a copied context, so saves can carry distinct, ordered timestamps
  // under the same organization and actor. `time` must parse, as the result is dereferenced
  // directly.
  OperationContext at(const char* time) const {
    auto c = ctx;
    c.now = *Timestamp::parse(time);
    return c;
  }

  // The data text the store is handed with a calculation.
  static std::string data_text(const JobCalculation& calc) {
    return brenvolta_core::json::written_text(calc.data).value();
  }

  // Stores `calc` (insert when version 1, else update) with its revision.
  Result<void> save(const JobCalculation& calc, std::int64_t net) {
    // The row and its revision share one transaction and the same text. If the row write fails,
    // the revision is not attempted; if the revision fails, the row is undone with it.
    return store->write([&](SqliteTx& tx) -> Result<void> {
      const auto text = data_text(calc);
      // create() yields version 1 and saved() the next number, so the version alone tells whether
      // a row should already exist.
      if (calc.meta.version == 1) {
        BRV_TRY(tx.insert_job_calculation(calc, text));
      } else {
        BRV_TRY(tx.update_job_calculation(calc, text));
      }
      return tx.append_calculation_revision(calc, Money::from_cents(net), text);
    });
  }

  Result<std::optional<JobCalculation>> read_back() {
    // The result has two layers: the outer one fails when the read fails, the inner one is empty
    // when the job has no calculation. Tests therefore check `stored` first and `*stored` second.
    return store->read(
        [&](SqliteTx& tx) { return tx.get_job_calculation(ctx.organization_id, job_id); });
  }

  OperationContext ctx;
  JobId job_id;
};

TEST_F(CalculationStorage, SavedVersionsReadBackWithTheirRevisionsNewestFirst) {
  auto none = read_back();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  auto first = JobCalculation::create(at("2025-03-01T08:00:00Z"), job_id, data(4500));
  ASSERT_TRUE(save(first, 4500));
  auto second = first.saved(at("2025-03-02T08:00:00Z"), data(5000));
  ASSERT_TRUE(save(second, 5000));
  auto third = second.saved(at("2025-03-03T08:00:00Z"), data(7000));
  ASSERT_TRUE(save(third, 7000));

  auto stored = read_back();
  ASSERT_TRUE(stored) << stored.error().message();
  ASSERT_TRUE(*stored);
  EXPECT_EQ(**stored, third);
  auto queried = queries::job_calculation(*store, ctx.organization_id, job_id);
  ASSERT_TRUE(queried);
  EXPECT_EQ(*queried, *stored);
  // A job looked up under a foreign organization is an empty success, not an error.
  auto other_org = queries::job_calculation(*store, OrganizationId::new_id(), job_id);
  ASSERT_TRUE(other_org);
  EXPECT_FALSE(*other_org);

  // saved() keeps the id, so the id of the first version finds the revisions of all three.
  auto revisions = queries::calculation_revisions(*store, first.id);
  ASSERT_TRUE(revisions) << revisions.error().message();
  ASSERT_EQ(revisions->size(), 3u);
  const std::int64_t nets[] = {7000, 5000, 4500};
  const char* times[] = {"2025-03-03T08:00:00.000Z", "2025-03-02T08:00:00.000Z",
                         "2025-03-01T08:00:00.000Z"};
  // Index 0 is the newest: i = 0 expects version 3 with 7000 cents, i = 2 expects version 1 with
  // 4500. The times were given without fractions and come back with milliseconds.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*revisions)[i].version, 3 - i);
    EXPECT_EQ((*revisions)[i].net_total, Money::from_cents(nets[i]));
    EXPECT_EQ((*revisions)[i].saved_at.to_string(), times[i]);
    EXPECT_EQ((*revisions)[i].display_name, "Mia");
  }
  // The revision repeats the data text of the calculation row.
  EXPECT_EQ(scalar("SELECT data FROM job_calculation_revision WHERE version = 3"),
            scalar("SELECT data FROM job_calculation"));
}

TEST_F(CalculationStorage, RevisionsAreAppendOnly) {
  auto first = JobCalculation::create(at("2025-03-01T08:00:00Z"), job_id, data(4500));
  ASSERT_TRUE(save(first, 4500));
  // Version 1 already has its revision. The different net total of 1 cent would show in the final
  // check if the second append replaced the first.
  auto again = store->write([&](SqliteTx& tx) {
    return tx.append_calculation_revision(first, Money::from_cents(1), data_text(first));
  });
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().get_if<Error::Storage>());
  // These statements bypass the store's own methods, so the refusal has to come from the database
  // itself. The save above gives each of them a row to hit.
  for (const char* sql : {"UPDATE job_calculation_revision SET net_total = 1",
                          "DELETE FROM job_calculation_revision", "DELETE FROM job_calculation"}) {
    EXPECT_FALSE(conn().execute_batch(sql)) << sql;
  }
  EXPECT_EQ(scalar("SELECT net_total FROM job_calculation_revision"), "4500");
}

TEST_F(CalculationStorage, StaleOrMissingUpdatesAreRefused) {
  auto first = JobCalculation::create(at("2025-03-01T08:00:00Z"), job_id, data(4500));
  // `first` was never stored, so its successor is a version 2 without a row to update. The error
  // names the calculation's id, not the job's.
  auto missing = store->write([&](SqliteTx& tx) {
    const auto saved = first.saved(ctx, data(1));
    return tx.update_job_calculation(saved, data_text(saved));
  });
  ASSERT_FALSE(missing);
  const auto* not_found = missing.error().get_if<Error::NotFound>();
  ASSERT_TRUE(not_found);
  EXPECT_EQ(not_found->entity, "job_calculation");
  EXPECT_EQ(not_found->id, first.id.to_string());

  ASSERT_TRUE(save(first, 4500));
  ASSERT_TRUE(save(first.saved(ctx, data(5000)), 5000));
  // The row is at version 2 by now, but `first` is still version 1, so its successor claims
  // version 2 again. An update expects the stored version to be one below the one it writes: here
  // it expects 1 and finds 2, which is a conflict.
  auto stale = store->write([&](SqliteTx& tx) {
    const auto saved = first.saved(ctx, data(6000));
    return tx.update_job_calculation(saved, data_text(saved));
  });
  ASSERT_FALSE(stale);
  const auto* conflict = stale.error().get_if<Error::Conflict>();
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->entity, "job_calculation");
  EXPECT_EQ(conflict->expected_version, 1u);
  EXPECT_EQ(conflict->current_version, 2u);

  // A second calculation for the same job is refused by the schema.
  auto duplicate = store->write([&](SqliteTx& tx) {
    const auto created = JobCalculation::create(ctx, job_id, data(1));
    return tx.insert_job_calculation(created, data_text(created));
  });
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().get_if<Error::Storage>());
}

TEST_F(CalculationStorage, UndecodableDataFailsTheRead) {
  auto first = JobCalculation::create(ctx, job_id, data(4500));
  ASSERT_TRUE(save(first, 4500));
  // With the trigger gone, raw SQL can replace the data. The planted text is valid JSON, so the
  // read fails on turning it into calculation data, not on JSON syntax.
  exec("DROP TRIGGER job_calculation_guard_update");
  exec("UPDATE job_calculation SET data = '{\"labour_unit\":\"days\"}'");
  auto stored = read_back();
  ASSERT_FALSE(stored);
  const auto* storage = stored.error().get_if<Error::Storage>();
  ASSERT_TRUE(storage);
  EXPECT_NE(storage->message.find("Conversion error"), std::string::npos) << storage->message;
}

// A save reads the stored calculation without its data; data that does not
// read still refuses the save, also when it replaced what this store wrote.
TEST_F(CalculationStorage, ReadToReplaceLeavesOutOnlyTheData) {
  auto to_replace = [&] {
    return store->read([&](SqliteTx& tx) {
      return tx.get_job_calculation_to_replace(ctx.organization_id, job_id);
    });
  };
  auto none = to_replace();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto first = JobCalculation::create(ctx, job_id, data(4500));
  ASSERT_TRUE(save(first, 4500));
  auto second = first.saved(at("2025-03-02T08:00:00Z"), data(5000));
  ASSERT_TRUE(save(second, 5000));
  // Round 0 reads right after this thread wrote the text. The call at the end of the round makes
  // the remembered text differ from the stored one, and round 1 must still give the same answer.
  for (int round = 0; round < 2; ++round) {
    auto stored = to_replace();
    ASSERT_TRUE(stored) << stored.error().message();
    ASSERT_TRUE(*stored);
    // Emptying only the data keeps id, version and the other fields in the comparison, so a wrong
    // one among them still fails the test.
    auto expected = second;
    expected.data = {};
    EXPECT_EQ(**stored, expected);
    // Then as by a thread that did not write this text.
    brenvolta_store::rows::remember_written_data("{}");
  }

  exec("DROP TRIGGER job_calculation_guard_update");
  exec("UPDATE job_calculation SET data = '{\"labour_unit\":\"days\"}'");
  auto spoiled = to_replace();
  ASSERT_FALSE(spoiled);
  ASSERT_TRUE(spoiled.error().get_if<Error::Storage>());
  // Both ways of reading must report bad data with the same message, although one of them does not
  // return the data.
  EXPECT_EQ(spoiled.error().message(), read_back().error().message());
}

TEST_F(CalculationStorage, PhotoCountLeavesOutArchivedPhotos) {
  auto count = [&] { return queries::active_photo_count(*store, ctx.organization_id, job_id); };
  ASSERT_TRUE(count());
  EXPECT_EQ(*count(), 0u);
  // Photos 1 and 2 have no archive time and photo 3 has one, so the count is 2. All three share
  // one hash, which shows that equal content is not merged in the count.
  for (int n = 1; n <= 3; ++n) {
    exec(fmt::format(
        "INSERT INTO attachment (id, organization_id, job_id, kind, original_name, media_type, "
        "size_bytes, sha256, version, created_at, updated_at, created_by, updated_by, "
        "archived_at) VALUES ('{0}', '{1}', '{2}', 'photo', 'p.jpg', 'image/jpeg', 10, '{3}', 1, "
        "'2025-01-02T00:00:00.000Z', '2025-01-02T00:00:00.000Z', '{4}', '{4}', {5})",
        fixed_id(100 + n), ctx.organization_id.to_string(), job_id.to_string(),
        std::string(64, 'a'), ctx.actor_id.to_string(),
        n == 3 ? "'2025-01-03T00:00:00.000Z'" : "NULL"));
  }
  ASSERT_TRUE(count());
  EXPECT_EQ(*count(), 2u);
  auto other = queries::active_photo_count(*store, OrganizationId::new_id(), job_id);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, 0u);
}

}  // namespace
