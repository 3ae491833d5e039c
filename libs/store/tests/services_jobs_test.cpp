/*
 * Creates and changes jobs through the services on a real store and checks the answers as well as
 * the rows left behind. The fixture provides one customer, and its helpers run each service call
 * in a write transaction, usually under a new operation id. Tests that replay a request keep the
 * id instead. Versions matter throughout: each successful change raises the job's version by one,
 * and the next call must name the current one. Some states are written by plain SQL, which leaves
 * neither audit nor outbox rows and lets the tests count what the services wrote.
 */
#include <brenvolta_core/services/steps.hpp>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_core::Job;
using brenvolta_core::JobData;
using brenvolta_core::JobStatus;
using brenvolta_core::Money;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
namespace records = brenvolta_core::services::records;
namespace services = brenvolta_core::services;

// Fixture with one active customer that owns the default job data. The customer is created anew
// for each test.
class Jobs : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check the
    // customer would be created on a store that was not set up.
    if (HasFatalFailure()) return;
    customer = make_customer();
  }

  // The blanks around the description are deliberate: creation has to trim them. Vehicle and
  // employee stay unset, so the default data passes the reference checks with the customer alone.
  JobData data_for(const brenvolta_core::CustomerId& owner) const {
    JobData data;
    data.customer_id = owner;
    data.damage_description = " Hagelschaden Dach ";
    data.case_details.insurance_company = "HUK";
    return data;
  }
  JobData data() const { return data_for(customer.id); }

  // Uses a new operation id per call, so equal data gives a second job and not a replay. The
  // caller needs a job, so use this only where creation must succeed.
  Job create(const JobData& input) {
    auto job = write(
        [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), input); });
    EXPECT_TRUE(job) << job.error().message();
    return *job;
  }

  // Puts the job into `status` as the billing synchronisation would.
  void force_status(const Job& job, const std::string& status) {
    // Skips the transition rules and writes no audit or outbox rows. The passed job keeps its old
    // version in memory, so after one call on a new job the services expect version 2.
    exec("UPDATE job SET status = '" + status + "', version = version + 1 WHERE id = '" +
         job.id.to_string() + "'");
  }

  // The version is passed separately from the job so that a test can send an outdated one. The
  // context supplies the time that ends up in completed_at.
  brenvolta_core::Result<Job> change(const Job& job, std::uint64_t version, JobStatus to,
                                     const brenvolta_core::OperationContext& at) {
    return write([&](SqliteTx& tx) {
      return records::change_job_status(tx, at, OperationId::new_id(), job.id, version, to);
    });
  }

  // An empty expected version means that the setting does not exist yet. Any JSON value can be
  // stored, also one that is useless as a prefix; the result is the setting's new version.
  brenvolta_core::Result<std::uint64_t> put_prefix(const nlohmann::json& value,
                                                   std::optional<std::uint64_t> expected) {
    return write([&](SqliteTx& tx) {
      return services::put_config_setting(tx, ctx, OperationId::new_id(), "job_number.prefix",
                                          expected, value);
    });
  }

  brenvolta_core::Customer customer;
};

TEST_F(Jobs, TheFirstJobIsAnEnquiryNumberedA00001) {
  auto job = create(data());
  EXPECT_EQ(job.job_number, "A-00001");
  EXPECT_EQ(job.status, JobStatus::Anfrage);
  EXPECT_FALSE(job.completed_at);
  EXPECT_EQ(job.meta.version, 1u);
  EXPECT_EQ(job.data.damage_description, "Hagelschaden Dach");
  // A column that is NULL would make the whole concatenation NULL. The expected text therefore
  // shows that the details hold the JSON text null.
  EXPECT_EQ(scalar("SELECT action || ' ' || details || ' ' || entity_type FROM audit_log WHERE "
                   "entity_type = 'job'"),
            "created null job");
  EXPECT_EQ(scalar("SELECT json_extract(payload, '$.job_number') FROM sync_outbox WHERE "
                   "entity_type = 'job'"),
            "A-00001");
  EXPECT_EQ(create(data()).job_number, "A-00002");
  // Five digits are the minimum width, not a limit: 7 is padded to 00007, while 100000 keeps all
  // six digits.
  EXPECT_EQ(records::format_job_number("A-", 100000), "A-100000");
  EXPECT_EQ(records::format_job_number("", 7), "00007");
}

TEST_F(Jobs, ThePrefixIsAStoredJsonStringOrTheDefault) {
  // The counter is shared by all prefixes, so the numbers run on from 1 to 5 while the prefix
  // changes. A number or an object falls back to the default A-; the empty string is a valid
  // prefix, and blanks are kept.
  struct Case {
    nlohmann::json value;
    std::string number;
  } cases[] = {{"B/", "B/00001"},
               {42, "A-00002"},
               {nlohmann::json::object({{"prefix", "C-"}}), "A-00003"},
               {"", "00004"},
               {" X ", " X 00005"}};
  // Starts empty because the setting does not exist yet. Each write returns the version that the
  // next one has to expect.
  std::optional<std::uint64_t> version;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    auto written = put_prefix(c.value, version);
    ASSERT_TRUE(written) << written.error().message();
    version = *written;
    EXPECT_EQ(create(data()).job_number, c.number);
  }
}

TEST_F(Jobs, SettingsAreWrittenUnderTheirVersionWithOneChangeEach) {
  auto first = put_prefix("B-", std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1u);
  // Claiming that the setting is new when it exists is a conflict, reported as expected version 0.
  // The write after it names version 1 and succeeds, so the refusal changed nothing.
  auto again = put_prefix("C-", std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "setting job_number.prefix was modified concurrently (expected version 0, current "
            "version 1)");
  auto second = put_prefix("C-", 1);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, 2u);
  // Exactly two rows, one for each accepted write, with the key as entity id. The refused write in
  // between left none.
  EXPECT_EQ(scalar("SELECT group_concat(entity_id || ' ' || entity_version || ' ' || payload, "
                   "'|') FROM (SELECT * FROM sync_outbox WHERE entity_type = 'setting' ORDER BY "
                   "seq)"),
            R"(job_number.prefix 1 {"key":"job_number.prefix","value":"B-"}|)"
            R"(job_number.prefix 2 {"key":"job_number.prefix","value":"C-"})");
  EXPECT_EQ(scalar("SELECT group_concat(action || ' ' || details, '|') FROM audit_log WHERE "
                   "entity_type = 'setting'"),
            "updated null|updated null");
}

TEST_F(Jobs, AFailedCreationGivesItsNumberBack) {
  auto invalid = data();
  invalid.case_details.deductible = Money::from_cents(-1);
  auto refused = write(
      [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), invalid); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get_if<Error::Validation>()->errors.text(),
            "deductible: must_not_be_negative");
  // Not even the row of the counter exists, so the refused creation left no trace of a drawn
  // number.
  EXPECT_EQ(scalar("SELECT count(*) FROM number_sequence"), "0");

  // A failure after the job row was written rolls the number back as well.
  fail_inserts_into("audit_log");
  auto late = write(
      [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), data()); });
  // Lifted before the assertions, since the creations at the end need the audit log again.
  stop_failing("audit_log");
  ASSERT_FALSE(late);
  EXPECT_EQ(scalar("SELECT count(*) FROM job"), "0");

  EXPECT_EQ(create(data()).job_number, "A-00001");
  EXPECT_EQ(create(data()).job_number, "A-00002");
}

TEST_F(Jobs, ACreationIsReplayedWithItsNumberAndRefusedForOtherData) {
  const auto op = OperationId::new_id();
  auto first = write([&](SqliteTx& tx) { return records::create_job(tx, ctx, op, data()); });
  ASSERT_TRUE(first);
  const auto before = counts();
  // The context is five steps later, yet the answer equals the first one, timestamps included. The
  // stored result is returned, and the time is not part of the compared request.
  auto replay = write([&](SqliteTx& tx) { return records::create_job(tx, later(5), op, data()); });
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_EQ(*replay, *first);
  EXPECT_EQ(counts(), before);

  auto other = data();
  other.internal_notes = "Kunde ruft zurück";
  auto mismatch = write([&](SqliteTx& tx) { return records::create_job(tx, ctx, op, other); });
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().is<Error::IdempotencyMismatch>());
  EXPECT_EQ(counts(), before);
  // Neither the replay nor the refused request drew a number, so the next job gets the second one.
  EXPECT_EQ(create(data()).job_number, "A-00002");
}

TEST_F(Jobs, CreationChecksTheReferencesInOrder) {
  // Two references are wrong at once: the customer is archived and the vehicle does not exist.
  // Only the customer is reported, so it is checked first; the same vehicle id with an active
  // customer then fails on the vehicle.
  auto archived = archive_customer(make_customer("Alt"));
  auto with_missing_vehicle = data_for(archived.id);
  with_missing_vehicle.vehicle_id = brenvolta_core::VehicleId::new_id();
  auto first = write([&](SqliteTx& tx) {
    return records::create_job(tx, ctx, OperationId::new_id(), with_missing_vehicle);
  });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "business rule violated: customer_archived");

  auto missing_vehicle = data();
  missing_vehicle.vehicle_id = with_missing_vehicle.vehicle_id;
  auto second = write([&](SqliteTx& tx) {
    return records::create_job(tx, ctx, OperationId::new_id(), missing_vehicle);
  });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "vehicle " + missing_vehicle.vehicle_id->to_string() + " not found");

  auto missing_employee = data();
  missing_employee.assigned_employee_id = brenvolta_core::EmployeeId::new_id();
  auto third = write([&](SqliteTx& tx) {
    return records::create_job(tx, ctx, OperationId::new_id(), missing_employee);
  });
  ASSERT_FALSE(third);
  EXPECT_TRUE(third.error().is<Error::NotFound>());
  EXPECT_EQ(third.error().get_if<Error::NotFound>()->entity, "employee");
  EXPECT_EQ(scalar("SELECT count(*) FROM job"), "0");
}

TEST_F(Jobs, FrozenJobsRefuseDetailsAfterTheVersionCheck) {
  auto job = create(data());
  // Forcing the status raises the version to 2. The first update sends 2 and reaches the frozen
  // rule, the second sends 1 and gets the conflict, so the version is compared first.
  force_status(job, "bezahlt");
  auto frozen = write([&](SqliteTx& tx) {
    return records::update_job_details(tx, ctx, OperationId::new_id(), job.id, 2, data());
  });
  ASSERT_FALSE(frozen);
  EXPECT_EQ(frozen.error().message(), "business rule violated: job_frozen");
  auto stale = write([&](SqliteTx& tx) {
    return records::update_job_details(tx, ctx, OperationId::new_id(), job.id, 1, data());
  });
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(),
            "job " + job.id.to_string() +
                " was modified concurrently (expected version 1, current version 2)");
  for (const char* status : {"abgerechnet", "storniert"}) {
    auto other = create(data());
    force_status(other, status);
    auto refused = write([&](SqliteTx& tx) {
      return records::update_job_details(tx, ctx, OperationId::new_id(), other.id, 2, data());
    });
    ASSERT_FALSE(refused) << status;
    EXPECT_EQ(refused.error().message(), "business rule violated: job_frozen");
  }
}

TEST_F(Jobs, DetailsRecheckOnlyChangedReferences) {
  auto vehicle = write([&](SqliteTx& tx) {
    brenvolta_core::VehicleData v;
    v.customer_id = customer.id;
    v.make = "Audi";
    return records::create_vehicle(tx, ctx, OperationId::new_id(), v);
  });
  ASSERT_TRUE(vehicle);
  auto employee = write([&](SqliteTx& tx) {
    brenvolta_core::EmployeeData e;
    e.last_name = "Berger";
    return records::create_employee(tx, ctx, OperationId::new_id(), e);
  });
  ASSERT_TRUE(employee);
  auto input = data();
  input.vehicle_id = vehicle->id;
  input.assigned_employee_id = employee->id;
  auto job = create(input);

  // Everything the job names is archived afterwards.
  ASSERT_TRUE(write([&](SqliteTx& tx) {
    return records::set_employee_archived(tx, ctx, OperationId::new_id(), employee->id, 1, true);
  }));
  // These updates have no WHERE and archive every row present. They must stay before the customer
  // Neu is created below, which has to remain active.
  exec("UPDATE vehicle SET archived_at = '2025-01-01T00:00:00.000Z', version = version + 1");
  exec("UPDATE customer SET archived_at = '2025-01-01T00:00:00.000Z', version = version + 1");

  // Customer, vehicle and employee are the same as stored, so the update passes although all three
  // are archived. Otherwise no note could be added to an old job.
  auto same = input;
  same.internal_notes = "Termin bestätigt";
  auto kept = write([&](SqliteTx& tx) {
    return records::update_job_details(tx, later(1), OperationId::new_id(), job.id, 1, same);
  });
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->meta.version, 2u);
  EXPECT_EQ(kept->job_number, job.job_number);
  EXPECT_EQ(kept->data.internal_notes, "Termin bestätigt");

  // Removing the employee rechecks all references: the customer fails first.
  auto without_employee = same;
  without_employee.assigned_employee_id.reset();
  auto removed = write([&](SqliteTx& tx) {
    return records::update_job_details(tx, ctx, OperationId::new_id(), job.id, 2, without_employee);
  });
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "business rule violated: customer_archived");

  // Switching to another archived record fails with its own code.
  auto active = make_customer("Neu");
  auto other_employee = write([&](SqliteTx& tx) {
    brenvolta_core::EmployeeData e;
    e.last_name = "Brunner";
    return records::create_employee(tx, ctx, OperationId::new_id(), e);
  });
  ASSERT_TRUE(other_employee);
  ASSERT_TRUE(write([&](SqliteTx& tx) {
    return records::set_employee_archived(tx, ctx, OperationId::new_id(), other_employee->id, 1,
                                          true);
  }));
  // Has an active customer and no vehicle, which leaves the archived employee as the only
  // reference that can fail.
  auto switched = data_for(active.id);
  switched.assigned_employee_id = other_employee->id;
  auto to_archived = write([&](SqliteTx& tx) {
    return records::update_job_details(tx, ctx, OperationId::new_id(), job.id, 2, switched);
  });
  ASSERT_FALSE(to_archived);
  EXPECT_EQ(to_archived.error().message(), "business rule violated: employee_archived");

  // A change of the assigned actor alone checks nothing.
  auto actor_only = same;
  // Still sends version 2, because the two refused updates did not raise it. The archived customer
  // would fail any recheck, so success shows that none took place.
  actor_only.assigned_actor_id = ctx.actor_id;
  EXPECT_TRUE(write([&](SqliteTx& tx) {
    return records::update_job_details(tx, ctx, OperationId::new_id(), job.id, 2, actor_only);
  }));
}

TEST_F(Jobs, DetailsReplaceTheWholeDataAndKeepStatusAndNumber) {
  auto input = data();
  input.case_details.claim_number = "S-1";
  auto job = create(input);
  ASSERT_TRUE(change(job, 1, JobStatus::Besichtigung, ctx));

  // Fields missing from the new data are cleared, not kept: claim number and description become
  // NULL in the row. Status and job number are not part of the data and stay as they were.
  auto plain = data_for(customer.id);
  plain.damage_description.reset();
  plain.case_details = {};
  auto updated = write([&](SqliteTx& tx) {
    return records::update_job_details(tx, later(3), OperationId::new_id(), job.id, 2, plain);
  });
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->status, JobStatus::Besichtigung);
  EXPECT_EQ(updated->meta.version, 3u);
  EXPECT_FALSE(updated->data.case_details.claim_number);
  EXPECT_FALSE(updated->data.damage_description);
  EXPECT_EQ(updated->meta.updated_at, later(3).now);
  EXPECT_EQ(scalar("SELECT claim_number IS NULL AND damage_description IS NULL FROM job"), "1");

  // Nothing changed still is a new version with one change.
  auto unchanged = write([&](SqliteTx& tx) {
    return records::update_job_details(tx, later(4), OperationId::new_id(), job.id, 3, plain);
  });
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->meta.version, 4u);
  // Sorted by entity version, the entries show one per version. The update with unchanged data
  // counts like the one before it.
  EXPECT_EQ(scalar("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_log WHERE "
                   "entity_type = 'job' ORDER BY entity_version)"),
            "created,status_changed,updated,updated");
}

TEST_F(Jobs, CompletingSetsTheTimeAndCancellingKeepsIt) {
  auto job = create(data());
  // Goes straight to the quality check, from which completing is allowed, instead of walking
  // through the states before it. The job is then at version 2.
  force_status(job, "qualitaetskontrolle");
  auto done = change(job, 2, JobStatus::Abgeschlossen, later(30));
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->completed_at, later(30).now);
  EXPECT_EQ(done->meta.version, 3u);
  // There is one such row because forcing the status writes no audit entry. It records the forced
  // state as the starting point.
  EXPECT_EQ(scalar("SELECT details FROM audit_log WHERE action = 'status_changed'"),
            R"({"from":"qualitaetskontrolle","to":"abgeschlossen"})");
  EXPECT_EQ(scalar("SELECT json_extract(payload, '$.status') FROM sync_outbox ORDER BY seq DESC "
                   "LIMIT 1"),
            "abgeschlossen");

  auto back = change(job, 3, JobStatus::InBearbeitung, later(40));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message(),
            "job status transition abgeschlossen -> in_bearbeitung is not allowed");

  // Version 3 is still current after the refused move. The completion time stays at minute mark 30
  // of the first change and does not become the time of the cancellation.
  auto cancelled = change(job, 3, JobStatus::Storniert, later(50));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->completed_at, later(30).now);
}

TEST_F(Jobs, ReturningToWorkClearsTheCompletionTime) {
  auto job = create(data());
  // A completion time left by the billing side on a job under quality check.
  exec(
      "UPDATE job SET status = 'qualitaetskontrolle', completed_at = "
      "'2025-02-01T00:00:00.000Z', version = version + 1");
  auto back = change(job, 2, JobStatus::InBearbeitung, ctx);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_FALSE(back->completed_at);
  EXPECT_EQ(scalar("SELECT completed_at FROM job"), "<null>");
}

TEST_F(Jobs, RefusedMovesAndTheConflictComingFirst) {
  auto job = create(data());
  // From each other status, moving to bezahlt by hand must fail, and so must moving to the status
  // the job already has. Bezahlt is left out as a starting point, where both moves would be the
  // same.
  for (auto status : JobStatus::all()) {
    if (status == JobStatus::Bezahlt) continue;
    exec("UPDATE job SET status = '" + std::string(status.as_str()) + "', version = version + 1");
    // The forced update raises the version in each round, so it is read back. With an outdated one
    // the conflict would hide the refused transition.
    auto version = static_cast<std::uint64_t>(std::stoull(scalar("SELECT version FROM job")));
    auto paid = change(job, version, JobStatus::Bezahlt, ctx);
    ASSERT_FALSE(paid) << status.as_str();
    EXPECT_TRUE(paid.error().is<Error::InvalidTransition>());
    auto same = change(job, version, status, ctx);
    ASSERT_FALSE(same) << status.as_str();
    EXPECT_EQ(same.error().message(), "job status transition " + std::string(status.as_str()) +
                                          " -> " + std::string(status.as_str()) +
                                          " is not allowed");
  }
  // Stale version and a move that is not allowed: the conflict is reported.
  auto stale = change(job, 1, JobStatus::Bezahlt, ctx);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is<Error::Conflict>());
  auto missing = write([&](SqliteTx& tx) {
    return records::change_job_status(tx, ctx, OperationId::new_id(),
                                      brenvolta_core::JobId::new_id(), 1, JobStatus::Besichtigung);
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get_if<Error::NotFound>()->entity, "job");
  // Only the creation is recorded. Refused moves and the statuses forced by SQL leave no audit
  // entry.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_log WHERE entity_type = 'job'"), "1");
}

TEST_F(Jobs, AStatusChangeIsReplayedWithTheRequestItWasGiven) {
  auto job = create(data());
  const auto op = OperationId::new_id();
  auto first = write([&](SqliteTx& tx) {
    return records::change_job_status(tx, ctx, op, job.id, 1, JobStatus::Besichtigung);
  });
  ASSERT_TRUE(first);
  // Sends version 1 again although the job is at 2 by now. It is answered from the recorded
  // operation before the version is compared; otherwise a repeated request would end in a
  // conflict.
  auto replay = write([&](SqliteTx& tx) {
    return records::change_job_status(tx, ctx, op, job.id, 1, JobStatus::Besichtigung);
  });
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_EQ(*replay, *first);
  // Another target under the same id is a mismatch, and not the conflict that the outdated version
  // would give under a new id.
  auto other = write([&](SqliteTx& tx) {
    return records::change_job_status(tx, ctx, op, job.id, 1, JobStatus::Kalkulation);
  });
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is<Error::IdempotencyMismatch>());
  EXPECT_EQ(scalar("SELECT version FROM job"), "2");
}

}  // namespace
