/*
 * Stores customers, vehicles, employees and jobs through SqliteTx and checks what comes back, both
 * as records and as raw column values. The fixture sets up a workspace and keeps its context, from
 * which the builder methods fill records in memory; a test then inserts them with write. Updates
 * follow one protocol: the caller raises the version by one first, and the store accepts the
 * record if the row still has the version before it. Other tests cover the counting of open jobs,
 * a version too large for SQLite, and stored values that cannot be decoded.
 */
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/store.hpp>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::ActorId;
using brenvolta_core::CalendarDate;
using brenvolta_core::Customer;
using brenvolta_core::CustomerData;
using brenvolta_core::CustomerId;
using brenvolta_core::CustomerKind;
using brenvolta_core::Employee;
using brenvolta_core::EmployeeId;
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
using brenvolta_core::Vehicle;
using brenvolta_core::VehicleId;
using brenvolta_store::SqliteTx;

class RecordStorage : public StoreTest {
 protected:
  // The workspace must exist before local_context is read, since the builders take the
  // organization and the actor from ctx.
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before the store is used.
    if (HasFatalFailure()) return;
    auto workspace = store->initialize_workspace({"Dellenwerk", "PC", "Mia"});
    ASSERT_TRUE(workspace);
    ctx = *store->local_context();
  }

  // Forwards to the store and returns its result unchanged, so a test can look at the error of a
  // refused write.
  template <typename Op>
  auto write(Op op) {
    return store->write(op);
  }

  // Builds the record without storing it. Each call draws a new id, so two customers from here
  // never collide on it.
  Customer customer() const {
    Customer c;
    c.id = CustomerId::new_id();
    c.organization_id = ctx.organization_id;
    c.data.kind = CustomerKind::Business;
    c.data.company_name = "Autohaus Huber GmbH";
    c.data.city = "Graz";
    c.data.country_code = "AT";
    c.data.vat_id = "ATU12345678";
    c.meta = RecordMeta::created(ctx);
    return c;
  }

  // The mileage is the largest value 32 unsigned bits can hold, which makes a round trip check the
  // upper bound too. The last test of this fixture plants 4294967296, one more, and expects the
  // read to fail. Without an owner the vehicle belongs to no customer.
  Vehicle vehicle(std::optional<CustomerId> owner) const {
    Vehicle v;
    v.id = VehicleId::new_id();
    v.organization_id = ctx.organization_id;
    v.data.customer_id = owner;
    v.data.make = "VW";
    v.data.model = "Golf";
    v.data.vin = "WVWZZZ1JZXW000001";
    v.data.first_registration = *CalendarDate::parse("2019-04-01");
    v.data.mileage_km = 4294967295u;
    v.meta = RecordMeta::created(ctx);
    return v;
  }

  // The owner is only referred to by id, so the customer has to be inserted before the job. The
  // deductible is given in cents: 15000 is 150.00.
  Job job(const CustomerId& owner, const std::string& number, JobStatus status) const {
    Job j;
    j.id = JobId::new_id();
    j.organization_id = ctx.organization_id;
    j.job_number = number;
    j.status = status;
    j.data.customer_id = owner;
    j.data.scheduled_start = *Timestamp::parse("2025-03-10T07:30:00Z");
    j.data.assigned_actor_id = ctx.actor_id;
    j.data.case_details.deductible = Money::from_cents(15000);
    j.data.case_details.repair_start = *CalendarDate::parse("2025-03-10");
    j.data.case_details.repair_location = "Halle 2";
    j.meta = RecordMeta::created(ctx);
    return j;
  }

  // Takes the record by value and returns the raised copy; the caller's own record changes only if
  // the result is assigned back. An update with version n expects the row to be at n - 1.
  template <typename T>
  static T next_version(T record) {
    record.meta.version += 1;
    return record;
  }

  OperationContext ctx;
};

// Takes one customer through versions 1 to 5, with refused updates in between that must leave the
// row as it was.
TEST_F(RecordStorage, CustomerIsStoredReadAndUpdatedUnderItsVersion) {
  Customer c = customer();
  ASSERT_TRUE(write([&](SqliteTx& tx) { return tx.insert_customer(c); }));
  auto read = write([&](SqliteTx& tx) { return tx.get_customer(ctx.organization_id, c.id); });
  // Two layers are checked: the outer result says whether the read worked, the inner optional
  // whether a row was found.
  ASSERT_TRUE(read && *read) << (read ? "none" : read.error().message());
  EXPECT_EQ(**read, c);

  // Versions 2 and 3, then 4 from 3.
  for (int i = 0; i < 2; ++i) {
    c = next_version(c);
    ASSERT_TRUE(write([&](SqliteTx& tx) { return tx.update_customer(c); }));
  }
  // Clearing the company name must write NULL over the old text, and archiving is an ordinary
  // update that raises the version like any other.
  c = next_version(c);
  c.data.company_name.reset();
  c.data.kind = CustomerKind::Individual;
  c.data.last_name = "Huber";
  c.meta.archived_at = ctx.now;
  ASSERT_TRUE(write([&](SqliteTx& tx) { return tx.update_customer(c); }));
  EXPECT_EQ(scalar("SELECT version || ' ' || kind || ' ' || coalesce(company_name, 'NULL') || ' ' "
                   "|| (archived_at IS NOT NULL) FROM customer"),
            "4 individual NULL 1");

  // The record still says version 4, so the store looks for 3 but finds 4. Sending the same update
  // twice is therefore reported as a conflict, not quietly accepted.
  auto repeated = write([&](SqliteTx& tx) { return tx.update_customer(c); });
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().message(),
            fmt::format("customer {} was modified concurrently (expected version 3, current "
                        "version 4)",
                        c.id));

  // The version is right here, 5 on top of the stored 4, so the organization is the only mismatch.
  // The answer is "not found" rather than a conflict, which does not reveal that the id exists
  // elsewhere.
  Customer foreign = next_version(c);
  foreign.organization_id = OrganizationId::new_id();
  auto elsewhere = write([&](SqliteTx& tx) { return tx.update_customer(foreign); });
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().message(), fmt::format("customer {} not found", c.id));

  // Restoring clears archived_at; archived customers read like any other.
  c = next_version(c);
  c.meta.archived_at.reset();
  ASSERT_TRUE(write([&](SqliteTx& tx) { return tx.update_customer(c); }));
  EXPECT_EQ(**write([&](SqliteTx& tx) { return tx.get_customer(ctx.organization_id, c.id); }), c);
  // Reading under another organization is no error; it gives an empty optional.
  auto other_org =
      write([&](SqliteTx& tx) { return tx.get_customer(OrganizationId::new_id(), c.id); });
  ASSERT_TRUE(other_org);
  EXPECT_FALSE(*other_org);

  // An insert never overwrites: the same id fails on the table's unique constraint, whose SQLite
  // text is passed on behind the prefix.
  auto duplicate = write([&](SqliteTx& tx) { return tx.insert_customer(c); });
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message(), "storage error: UNIQUE constraint failed: customer.id");
}

// Compares whole records after a round trip, so a field that is lost or altered on the way breaks
// equality; the SQL checks then show the stored form.
TEST_F(RecordStorage, VehicleEmployeeAndJobRoundTrip) {
  Customer c = customer();
  Vehicle owned = vehicle(c.id);
  Vehicle loose = vehicle(std::nullopt);
  Employee e;
  e.id = EmployeeId::new_id();
  e.organization_id = ctx.organization_id;
  e.data.last_name = "Kraus";
  e.data.role = "Ausbeuler";
  e.meta = RecordMeta::created(ctx);
  Job j = job(c.id, "2025-0001", JobStatus::Eingeplant);
  j.data.vehicle_id = owned.id;
  j.data.assigned_employee_id = e.id;
  // The fraction of 250 milliseconds has to survive storing, or the comparison of the whole job
  // fails.
  j.completed_at = *Timestamp::parse("2025-03-12T16:00:00.250Z");

  // Referenced rows go in before the rows that name them: the job refers to the customer, the
  // vehicle and the employee. The boolean carries no meaning; it gives the lambda a Result through
  // which BRV_TRY can return the first error.
  ASSERT_TRUE(write([&](SqliteTx& tx) -> Result<bool> {
    BRV_TRY(tx.insert_customer(c));
    BRV_TRY(tx.insert_vehicle(owned));
    BRV_TRY(tx.insert_vehicle(loose));
    BRV_TRY(tx.insert_employee(e));
    BRV_TRY(tx.insert_job(j));
    return true;
  }));
  auto back = store->read([&](SqliteTx& tx) -> Result<bool> {
    // BRV_TRY removes the result layer and the star the optional one. EXPECT is used because
    // ASSERT cannot return from a lambda that yields a Result.
    EXPECT_EQ(*BRV_TRY(tx.get_vehicle(ctx.organization_id, owned.id)), owned);
    EXPECT_EQ(*BRV_TRY(tx.get_vehicle(ctx.organization_id, loose.id)), loose);
    EXPECT_EQ(*BRV_TRY(tx.get_employee(ctx.organization_id, e.id)), e);
    EXPECT_EQ(*BRV_TRY(tx.get_job(ctx.organization_id, j.id)), j);
    EXPECT_EQ(BRV_TRY(tx.get_job_status(ctx.organization_id, j.id)), JobStatus::Eingeplant);
    // A foreign organization and an unknown job both read as no status, without an error.
    EXPECT_FALSE(BRV_TRY(tx.get_job_status(OrganizationId::new_id(), j.id)));
    EXPECT_FALSE(BRV_TRY(tx.get_job_status(ctx.organization_id, JobId::new_id())));
    return true;
  });
  ASSERT_TRUE(back) << back.error().message();
  // The missing owner has to be a real NULL, not an empty text; coalesce makes the difference
  // visible in the output.
  EXPECT_EQ(scalar(fmt::format("SELECT coalesce(customer_id, 'NULL') FROM vehicle WHERE id = '{}'",
                               loose.id)),
            "NULL");
  EXPECT_EQ(scalar("SELECT deductible FROM job"), "15000");

  // An update never changes the job number, whatever the record holds.
  j = next_version(j);
  j.job_number = "2025-0099";
  j.status = JobStatus::InBearbeitung;
  j.data.case_details.deductible.reset();
  ASSERT_TRUE(write([&](SqliteTx& tx) { return tx.update_job(j); }));
  EXPECT_EQ(scalar("SELECT job_number || ' ' || status || ' ' || coalesce(deductible, 'NULL') || "
                   "' ' || version FROM job"),
            "2025-0001 in_bearbeitung NULL 2");

  // Two raises give version 3, which expects 2 in a row that is still at 1. A version that is too
  // far ahead is refused the same way as one that lags behind.
  e = next_version(next_version(e));
  auto stale = write([&](SqliteTx& tx) { return tx.update_employee(e); });
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(),
            fmt::format("employee {} was modified concurrently (expected version 2, current "
                        "version 1)",
                        e.id));
  // This vehicle was never inserted. Version 2 makes it look like a proper first update, so the
  // missing row is what decides the error.
  Vehicle never = vehicle(std::nullopt);
  never.meta.version = 2;
  auto missing = write([&](SqliteTx& tx) { return tx.update_vehicle(never); });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<Error::NotFound>());
  EXPECT_EQ(missing.error().message(), fmt::format("vehicle {} not found", never.id));
}

// The archived job has no vehicle, so the vehicle sees just the paid and the cancelled job and
// counts 0. The customer has all three jobs and counts 1, the archived one.
TEST_F(RecordStorage, OpenJobsCountArchivedJobsButNotPaidOrCancelledOnes) {
  Customer c = customer();
  Vehicle v = vehicle(c.id);
  Job paid = job(c.id, "1", JobStatus::Bezahlt);
  Job cancelled = job(c.id, "2", JobStatus::Storniert);
  paid.data.vehicle_id = v.id;
  cancelled.data.vehicle_id = v.id;
  Job archived = job(c.id, "3", JobStatus::Anfrage);
  archived.meta.archived_at = ctx.now;
  auto counts = write([&](SqliteTx& tx) -> Result<std::pair<std::uint64_t, std::uint64_t>> {
    BRV_TRY(tx.insert_customer(c));
    BRV_TRY(tx.insert_vehicle(v));
    BRV_TRY(tx.insert_job(paid));
    BRV_TRY(tx.insert_job(cancelled));
    BRV_TRY(tx.insert_job(archived));
    // Both counts run in the same transaction as the inserts and therefore see rows that are not
    // committed yet.
    return std::pair{BRV_TRY(tx.count_open_jobs_for_vehicle(ctx.organization_id, v.id)),
                     BRV_TRY(tx.count_open_jobs_for_customer(ctx.organization_id, c.id))};
  });
  ASSERT_TRUE(counts) << counts.error().message();
  EXPECT_EQ(counts->first, 0u);
  EXPECT_EQ(counts->second, 1u);
}

TEST_F(RecordStorage, VersionAboveTheSignedRangeIsRefusedBeforeWriting) {
  Customer c = customer();
  // SQLite integers are signed with 64 bits and end at 2^63 - 1, so 2^63 is the first version that
  // does not fit.
  c.meta.version = std::uint64_t{1} << 63;
  auto inserted = write([&](SqliteTx& tx) { return tx.insert_customer(c); });
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message(), "storage error: version overflow");
  EXPECT_EQ(scalar("SELECT count(*) FROM customer"), "0");
}

// Stored values the readers cannot decode fail the read with the column's
// conversion failure; nothing is repaired. The schema's checks are switched
// off here to plant them.
TEST_F(RecordStorage, UndecodableStoredValuesFailTheRead) {
  Customer c = customer();
  Vehicle v = vehicle(c.id);
  Job j = job(c.id, "1", JobStatus::Anfrage);
  ASSERT_TRUE(write([&](SqliteTx& tx) -> Result<bool> {
    BRV_TRY(tx.insert_customer(c));
    BRV_TRY(tx.insert_vehicle(v));
    BRV_TRY(tx.insert_job(j));
    return true;
  }));
  exec("PRAGMA ignore_check_constraints = ON");
  // `plant` is the SQL that spoils a row, `read` returns "ok" or the error text, and `message` is
  // the expected text. The message "immutable" is a marker: the planting itself must fail and
  // nothing is read.
  struct Case {
    std::string plant;
    std::function<std::string(SqliteTx&)> read;
    std::string message;
  };
  auto customer_read = [&](SqliteTx& tx) {
    auto r = tx.get_customer(ctx.organization_id, c.id);
    return r ? std::string("ok") : r.error().message();
  };
  auto vehicle_read = [&](SqliteTx& tx) {
    auto r = tx.get_vehicle(ctx.organization_id, v.id);
    return r ? std::string("ok") : r.error().message();
  };
  // Appends the deductible in cents to "ok", so the case with -500 yields "ok-500" and shows that
  // a negative amount is read back as stored.
  auto job_read = [&](SqliteTx& tx) {
    auto r = tx.get_job(ctx.organization_id, j.id);
    return r ? std::string("ok") +
                   (r && *r && (*r)->data.case_details.deductible
                        ? std::to_string((*r)->data.case_details.deductible->cents())
                        : "")
             : r.error().message();
  };
  // The cases build on each other, as no row is reset in between. Status 'offen' stays in the job
  // until the next job case writes 'anfrage' again, without which its deductible would not be
  // reached. Likewise the last vehicle case sets the mileage to NULL so that the empty archived_at
  // is what fails. Keep the order when adding cases.
  const std::vector<Case> cases = {
      {"UPDATE customer SET kind = 'Business', version = version + 1", customer_read,
       "storage error: Conversion error from type Text at index: 0, invalid stored value: "
       "kind=Business"},
      {"UPDATE customer SET kind = 'business', organization_id = 'x', version = version + 1",
       customer_read, "immutable"},
      {"UPDATE job SET status = 'offen', version = version + 1", job_read,
       "storage error: Conversion error from type Text at index: 0, invalid stored value: "
       "status=offen"},
      {"UPDATE job SET status = 'anfrage', deductible = -500, version = version + 1", job_read,
       "ok-500"},
      {"UPDATE vehicle SET mileage_km = 4294967296, version = version + 1", vehicle_read,
       "storage error: Conversion error from type Text at index: 0, out of range integral type "
       "conversion attempted"},
      {"UPDATE vehicle SET mileage_km = -1, version = version + 1", vehicle_read,
       "storage error: Conversion error from type Text at index: 0, out of range integral type "
       "conversion attempted"},
      {"UPDATE vehicle SET mileage_km = NULL, archived_at = '', version = version + 1",
       vehicle_read,
       "storage error: Conversion error from type Text at index: 0, premature end of input"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.plant);
    auto planted = conn().execute_batch(test.plant);
    // The refused statement changes nothing, so there is no planted value to read for this case.
    if (test.message == "immutable") {
      // The guard trigger still refuses to change an immutable column.
      ASSERT_FALSE(planted);
      EXPECT_EQ(planted.error().message,
                "customer: immutable column changed or version not incremented");
      continue;
    }
    ASSERT_TRUE(planted) << planted.error().message;
    EXPECT_EQ(*store->read([&](SqliteTx& tx) -> Result<std::string> { return test.read(tx); }),
              test.message);
  }
}

}  // namespace
