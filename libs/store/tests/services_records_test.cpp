/*
 * Exercises creating, updating and archiving customers, vehicles and employees against a SQLite
 * store, checking both the returned records and the rows left in the tables. A change runs inside
 * write() with a context, an operation id and, for an existing record, the version the caller last
 * read. Creating a record also leaves an outbox row, an audit row and an applied-operation row,
 * and the same request under the same id gets the stored result back. Versions start at 1 and rise
 * by one per change, so the literal versions in a test depend on the steps before them. Jobs are
 * put in with plain SQL.
 */
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_store/queries/history.hpp>
#include <brenvolta_store/record_rows.hpp>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::Customer;
using brenvolta_core::CustomerData;
using brenvolta_core::CustomerKind;
using brenvolta_core::Employee;
using brenvolta_core::EmployeeData;
using brenvolta_core::Error;
using brenvolta_core::OperationId;
using brenvolta_core::Vehicle;
using brenvolta_core::VehicleData;
using brenvolta_store::SqliteTx;
namespace records = brenvolta_core::services::records;

// Passing std::nullopt gives a vehicle without an owner. The id is not checked here, so a test can
// hand in one that belongs to no customer or to an archived one.
VehicleData golf(std::optional<brenvolta_core::CustomerId> owner) {
  VehicleData data;
  data.customer_id = owner;
  data.make = "VW";
  data.model = "Golf";
  data.registration_number = "G-AB 123";
  return data;
}

// The last name is passed on unchanged, so a caller can include surrounding blanks and watch the
// service trim them.
EmployeeData technician(const std::string& last_name) {
  EmployeeData data;
  data.first_name = "Jonas";
  data.last_name = last_name;
  data.role = "Ausbeuler";
  return data;
}

using Records = ServicesTest;

// Follows one creation through the four tables it touches, then repeats it under the same id and
// expects no further row.
TEST_F(Records, CreateStoresRecordChangeAndOperationAndAReplayWritesNothing) {
  const auto op = OperationId::new_id();
  // The blanks are deliberate. The record, its column and the outbox payload must hold the trimmed
  // "Huber", while the request hash further down is taken over this raw form.
  auto data = person("  Huber ");
  auto first = write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, data); });
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->data.last_name, "Huber");
  EXPECT_EQ(first->meta.version, 1u);
  EXPECT_EQ(first->meta.created_at, ctx.now);
  EXPECT_EQ(first->meta.created_by, ctx.actor_id);
  EXPECT_EQ(first->organization_id, ctx.organization_id);

  const auto id = first->id.to_string();
  EXPECT_EQ(scalar("SELECT last_name FROM customer WHERE id = '" + id + "'"), "Huber");
  // No WHERE clause is needed, since this creation is the only change in the store so far. The two
  // ones are the entity version and the payload version.
  EXPECT_EQ(scalar("SELECT entity_type || ' ' || operation || ' ' || entity_version || ' ' || "
                   "payload_version || ' ' || entity_id FROM sync_outbox"),
            "customer upsert 1 1 " + id);
  EXPECT_EQ(scalar("SELECT json_extract(payload, '$.last_name') FROM sync_outbox"), "Huber");
  // The details column holds the text null here, not an SQL NULL: in SQLite, concatenating an SQL
  // NULL would turn the whole expression into NULL and the comparison would fail.
  EXPECT_EQ(scalar("SELECT action || ' ' || details || ' ' || entity_version FROM audit_log"),
            "created null 1");
  // The join ties both rows to the operation and demands the same timestamp on them. A count of
  // exactly 1 also rules out a second outbox or audit row for it.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox o JOIN audit_log a ON a.operation_id = "
                   "o.operation_id AND a.at = o.created_at WHERE o.operation_id = '" +
                   op.to_string() + "'"),
            "1");
  EXPECT_EQ(scalar("SELECT command FROM applied_operation"), "customer.create");
  // The stored result is the JSON text of the record that was returned, including the trimmed
  // name, the version and the timestamps.
  EXPECT_EQ(scalar("SELECT result FROM applied_operation"), *brenvolta_core::json::to_text(*first));
  // The expected hash is rebuilt from the command name and the untrimmed data. Hashing the
  // normalized customer instead would give another value, and requests that differ just in blanks
  // would then count as the same.
  auto hash = brenvolta_core::services::hash_request(
      "customer.create", {{"data", *brenvolta_core::json::to_value(data)}});
  EXPECT_EQ(scalar("SELECT request_hash FROM applied_operation"), *hash);

  // Taken after the first creation, so a row added by the replay would show up as a difference.
  const auto before = counts();
  auto replay =
      write([&](SqliteTx& tx) { return records::create_customer(tx, later(60), op, data); });
  ASSERT_TRUE(replay) << replay.error().message();
  // The replay runs with a clock 60 units later, yet the records are equal down to their
  // timestamps. That shows the answer comes from the first application and not from a new one.
  EXPECT_EQ(*replay, *first);
  EXPECT_EQ(counts(), before);
}

// An operation id stands for one particular request. Here a single id is reused with other data,
// another command, another organization and differently spaced input, and each must be refused.
TEST_F(Records, AKnownIdWithAnotherRequestNameOrOrganizationIsRefused) {
  const auto op = OperationId::new_id();
  ASSERT_TRUE(
      write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, person("Huber")); }));
  const auto before = counts();
  // The four refusals share this wording, which names the operation but not the part that
  // differed.
  const std::string message =
      "operation " + op.to_string() + " was already applied with a different request";

  auto other_data =
      write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, person("Maier")); });
  auto other_name = write(
      [&](SqliteTx& tx) { return records::create_employee(tx, ctx, op, technician("Huber")); });
  auto foreign_ctx = ctx;
  // The customer data is the same as in the first request, so the organization alone has to cause
  // this mismatch.
  foreign_ctx.organization_id = brenvolta_core::OrganizationId::new_id();
  auto other_org = write(
      [&](SqliteTx& tx) { return records::create_customer(tx, foreign_ctx, op, person("Huber")); });
  // A trailing blank that normalization would remove still is another request.
  auto raw_input =
      write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, person("Huber ")); });
  // The errors are collected first and checked in one place, since type, operation id and message
  // must be the same for the four kinds of difference.
  for (const auto& error :
       {other_data.error(), other_name.error(), other_org.error(), raw_input.error()}) {
    const auto* mismatch = error.get_if<Error::IdempotencyMismatch>();
    ASSERT_NE(mismatch, nullptr) << error.message();
    EXPECT_EQ(mismatch->operation_id, op.to_string());
    EXPECT_EQ(error.message(), message);
  }
  // Actor and device take no part in the comparison.
  auto other_actor = ctx;
  other_actor.device_id = brenvolta_core::DeviceId::new_id();
  // This call succeeds as a replay of the first creation although its context carries a new device
  // id.
  EXPECT_TRUE(write([&](SqliteTx& tx) {
    return records::create_customer(tx, other_actor, op, person("Huber"));
  }));
  // The counts were taken right after the first creation, so this one check covers the four
  // refusals and the accepted replay together.
  EXPECT_EQ(counts(), before);
}

// A creation is all or nothing: when one of its inserts fails, the rows already written in the
// transaction must go too, including the one that marks the operation as applied.
TEST_F(Records, AFailureAtAnyStepLeavesNothingAndTheIdCanBeUsedAgain) {
  // These are the four tables a creation inserts into. Failing them in turn covers a break at each
  // of its inserts, whatever order the service uses.
  for (const char* table : {"customer", "sync_outbox", "audit_log", "applied_operation"}) {
    SCOPED_TRACE(table);
    // Taken anew in each round, because the successful retry of the previous round has left its
    // own rows behind.
    const auto before = counts();
    const auto op = OperationId::new_id();
    // The message contains the table name, so the check on the error text proves that this failure
    // was hit and not some other one.
    fail_inserts_into(table, std::string("no rows into ") + table);
    auto failed =
        write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, person("Huber")); });
    // Must come before the assertions and the retry. A failing ASSERT leaves the test at once, and
    // the retry inserts into the same table.
    stop_failing(table);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), std::string("storage error: no rows into ") + table);
    EXPECT_EQ(counts(), before);

    // Uses the same id and data as the failed attempt. It has to be carried out as a first
    // application, which the count of one row for this id then confirms.
    auto retried =
        write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, person("Huber")); });
    ASSERT_TRUE(retried) << retried.error().message();
    EXPECT_EQ(scalar("SELECT count(*) FROM applied_operation WHERE operation_id = '" +
                     op.to_string() + "'"),
              "1");
  }

  const auto untouched = counts();
  // A validation error stores no operation either; corrected data may follow.
  const auto op = OperationId::new_id();
  // A single blank is trimmed to nothing, so the name is reported as required rather than accepted
  // as a one-character name.
  auto invalid = person(" ");
  auto refused =
      write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, invalid); });
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<Error::Validation>());
  EXPECT_EQ(refused.error().get_if<Error::Validation>()->errors.text(), "last_name: required");
  EXPECT_EQ(counts(), untouched);
  // The data differs from the refused request under the same id. Had the refusal stored the
  // operation, this call would end in an idempotency mismatch.
  EXPECT_TRUE(
      write([&](SqliteTx& tx) { return records::create_customer(tx, ctx, op, person("Huber")); }));
}

// The same invalid customer, with an empty last name, is sent in every step. Whichever error comes
// back therefore shows which check ran first: existence and version come before the archived
// state, and that before the data.
TEST_F(Records, UpdateChecksVersionBeforeArchivedStateBeforeData) {
  auto customer = make_customer();
  auto invalid = person("");

  // The customer is at version 1 and the caller claims 5. The empty name would fail as well, but
  // the conflict is what must be reported.
  auto stale = write([&](SqliteTx& tx) {
    return records::update_customer(tx, ctx, OperationId::new_id(), customer.id, 5, invalid);
  });
  ASSERT_FALSE(stale);
  const auto* conflict = stale.error().get_if<Error::Conflict>();
  ASSERT_NE(conflict, nullptr) << stale.error().message();
  EXPECT_EQ(conflict->entity, "customer");
  EXPECT_EQ(conflict->expected_version, 5u);
  EXPECT_EQ(conflict->current_version, 1u);
  EXPECT_EQ(stale.error().message(),
            "customer " + customer.id.to_string() +
                " was modified concurrently (expected version 5, current version 1)");

  // With the right version and a customer that is not archived, the data check is finally reached.
  auto invalid_data = write([&](SqliteTx& tx) {
    return records::update_customer(tx, ctx, OperationId::new_id(), customer.id, 1, invalid);
  });
  ASSERT_FALSE(invalid_data);
  EXPECT_TRUE(invalid_data.error().is<Error::Validation>());

  auto archived = archive_customer(customer);
  // Archiving raised the version to 2, so version 1 is stale now. Both the conflict and the
  // archived rule apply, and the conflict wins.
  auto stale_archived = write([&](SqliteTx& tx) {
    return records::update_customer(tx, ctx, OperationId::new_id(), customer.id, 1, invalid);
  });
  ASSERT_FALSE(stale_archived);
  EXPECT_TRUE(stale_archived.error().is<Error::Conflict>());
  // The current version gets past the conflict check, so the archived rule answers before the
  // empty name is looked at.
  auto on_archived = write([&](SqliteTx& tx) {
    return records::update_customer(tx, ctx, OperationId::new_id(), customer.id,
                                    archived.meta.version, invalid);
  });
  ASSERT_FALSE(on_archived);
  EXPECT_EQ(on_archived.error().message(), "business rule violated: customer_archived");

  auto missing = brenvolta_core::CustomerId::new_id();
  // An id that belongs to no customer is reported as not found, even though the data is invalid
  // too.
  auto not_found = write([&](SqliteTx& tx) {
    return records::update_customer(tx, ctx, OperationId::new_id(), missing, 1, invalid);
  });
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().message(), "customer " + missing.to_string() + " not found");
}

TEST_F(Records, AnUpdateWithoutChangesStillRaisesTheVersionAndAReplayKeepsItsOldResult) {
  auto customer = make_customer();
  const auto op = OperationId::new_id();
  // Sends back exactly the stored data. The write still counts as a change: version 2, a new
  // update time and an audit row, while the creation time stays.
  auto first = write([&](SqliteTx& tx) {
    return records::update_customer(tx, later(10), op, customer.id, 1, customer.data);
  });
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->meta.version, 2u);
  EXPECT_EQ(first->meta.created_at, customer.meta.created_at);
  EXPECT_EQ(first->meta.updated_at, later(10).now);
  EXPECT_EQ(first->data, customer.data);
  // Two audit rows exist by now, for versions 1 and 2. Sorting by version in descending order
  // picks the one of the update.
  EXPECT_EQ(scalar("SELECT action || ' ' || details || ' ' || entity_version FROM audit_log "
                   "ORDER BY entity_version DESC LIMIT 1"),
            "updated null 2");

  // Moves the customer on to version 3 before the replay, so that the old result and the current
  // row differ and the test can tell them apart.
  CustomerData renamed = customer.data;
  renamed.last_name = "Maier";
  ASSERT_TRUE(write([&](SqliteTx& tx) {
    return records::update_customer(tx, later(20), OperationId::new_id(), customer.id, 2, renamed);
  }));
  // Expects version 1 while the row is at 3. A normal update would be a conflict, so the replay
  // must be recognized before the version check. It returns the version 2 result.
  auto replay = write([&](SqliteTx& tx) {
    return records::update_customer(tx, later(30), op, customer.id, 1, customer.data);
  });
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, *first);
  // The replay must not bring back the old name: the row stays at version 3 with "Maier".
  EXPECT_EQ(scalar("SELECT version || ' ' || last_name FROM customer"), "3 Maier");
}

TEST_F(Records, ArchivingCountsOpenJobsAndRestoringNever) {
  // One job per case. The refused flag applies to archiving both the customer and the vehicle.
  // Jobs in status bezahlt or storniert do not block, the other listed ones do, and the last case
  // shows that archiving the job itself does not lift the block.
  struct Case {
    const char* status;
    bool archived_job;
    bool refused;
  } cases[] = {{"bezahlt", false, false},    {"storniert", false, false},
               {"anfrage", false, true},     {"abgeschlossen", false, true},
               {"abgerechnet", false, true}, {"in_bearbeitung", true, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new customer and vehicle per case keep the jobs of earlier cases out of the count and let
    // both records start at version 1.
    auto customer = make_customer();
    auto vehicle = write([&](SqliteTx& tx) {
      return records::create_vehicle(tx, ctx, OperationId::new_id(), golf(customer.id));
    });
    ASSERT_TRUE(vehicle);
    // The job refers to both the customer and the vehicle, so one row is enough to test both
    // rules. The last placeholder stands without quotes in the SQL, so the argument brings its own
    // quotes for a time or is the bare word NULL. The counter gives the jobs the numbers T-1 to
    // T-6.
    exec(fmt::format(
        "INSERT INTO job (id, organization_id, job_number, customer_id, vehicle_id, status, "
        "version, created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{}', "
        "'{}', 'T-{}', '{}', '{}', '{}', 1, '{}', '{}', '{}', '{}', {})",
        brenvolta_core::JobId::new_id().to_string(), ctx.organization_id.to_string(), ++n,
        customer.id.to_string(), vehicle->id.to_string(), c.status, ctx.now.to_string(),
        ctx.now.to_string(), ctx.actor_id.to_string(), ctx.actor_id.to_string(),
        c.archived_job ? "'" + ctx.now.to_string() + "'" : std::string("NULL")));

    auto customer_archived = write([&](SqliteTx& tx) {
      return records::set_customer_archived(tx, ctx, OperationId::new_id(), customer.id, 1, true);
    });
    auto vehicle_archived = write([&](SqliteTx& tx) {
      return records::set_vehicle_archived(tx, ctx, OperationId::new_id(), vehicle->id, 1, true);
    });
    if (c.refused) {
      ASSERT_FALSE(customer_archived);
      EXPECT_EQ(customer_archived.error().message(),
                "business rule violated: customer_has_open_jobs");
      ASSERT_FALSE(vehicle_archived);
      EXPECT_EQ(vehicle_archived.error().message(),
                "business rule violated: vehicle_has_open_jobs");
    } else {
      ASSERT_TRUE(customer_archived) << customer_archived.error().message();
      EXPECT_EQ(customer_archived->meta.archived_at, ctx.now);
      ASSERT_TRUE(vehicle_archived) << vehicle_archived.error().message();
    }
    // Restoring never counts jobs, whatever the archive state.
    auto restored = write([&](SqliteTx& tx) {
      // A refused archiving left the customer at version 1, a successful one raised it to 2. In
      // the refused cases this restores a customer that was not archived, which must succeed as
      // well.
      return records::set_customer_archived(tx, ctx, OperationId::new_id(), customer.id,
                                            c.refused ? 1 : 2, false);
    });
    ASSERT_TRUE(restored) << restored.error().message();
    EXPECT_FALSE(restored->meta.archived_at);
  }
}

TEST_F(Records, ArchivingTwiceSetsANewTimeAndEachStepRecordsOneChange) {
  auto customer = make_customer();
  auto once = write([&](SqliteTx& tx) {
    return records::set_customer_archived(tx, later(1), OperationId::new_id(), customer.id, 1,
                                          true);
  });
  ASSERT_TRUE(once);
  // Archiving an archived customer is not skipped: the version goes from 2 to 3 and the archive
  // time moves to the later clock.
  auto twice = write([&](SqliteTx& tx) {
    return records::set_customer_archived(tx, later(2), OperationId::new_id(), customer.id, 2,
                                          true);
  });
  ASSERT_TRUE(twice) << twice.error().message();
  EXPECT_EQ(twice->meta.version, 3u);
  EXPECT_EQ(twice->meta.archived_at, later(2).now);
  EXPECT_EQ(twice->data, customer.data);
  auto restored = write([&](SqliteTx& tx) {
    return records::set_customer_archived(tx, later(3), OperationId::new_id(), customer.id, 3,
                                          false);
  });
  ASSERT_TRUE(restored);
  // The helper shows an SQL NULL as "<null>", so this means that the column was cleared.
  EXPECT_EQ(scalar("SELECT archived_at FROM customer"), "<null>");

  auto trail = brenvolta_store::queries::audit_trail(*store, "customer", customer.id.to_string());
  ASSERT_TRUE(trail);
  std::vector<std::string> actions;
  for (const auto& entry : *trail) {
    actions.push_back(entry.action + " " + std::to_string(entry.entity_version));
  }
  // The trail runs from oldest to newest, and the repeated archiving appears as an entry of its
  // own.
  EXPECT_EQ(actions,
            (std::vector<std::string>{"created 1", "archived 2", "archived 3", "restored 4"}));
  // The inner query sorts by seq before the versions are joined, so the result shows the order in
  // which the changes entered the outbox.
  EXPECT_EQ(scalar("SELECT group_concat(entity_version, ',') FROM (SELECT entity_version FROM "
                   "sync_outbox ORDER BY seq)"),
            "1,2,3,4");
  // The newest payload is the one of the restore. SQLite's json_extract gives SQL NULL for a JSON
  // null, so the test yields 1 once the archive time is gone.
  EXPECT_EQ(scalar("SELECT json_extract(payload, '$.archived_at') IS NULL FROM sync_outbox "
                   "ORDER BY seq DESC LIMIT 1"),
            "1");
}

TEST_F(Records, VehicleCustomerChecksComeBeforeTheDataAndOnlyForANewCustomer) {
  // Both the customer id and the make are wrong. The error about the customer shows that the owner
  // is looked up before the vehicle's data is checked.
  VehicleData invalid = golf(brenvolta_core::CustomerId::new_id());
  invalid.make = " ";
  auto missing = write([&](SqliteTx& tx) {
    return records::create_vehicle(tx, ctx, OperationId::new_id(), invalid);
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "customer " + invalid.customer_id->to_string() + " not found");

  auto kept = make_customer("Kept");
  auto vehicle = write([&](SqliteTx& tx) {
    return records::create_vehicle(tx, ctx, OperationId::new_id(), golf(kept.id));
  });
  ASSERT_TRUE(vehicle) << vehicle.error().message();
  auto without_owner = write([&](SqliteTx& tx) {
    return records::create_vehicle(tx, ctx, OperationId::new_id(), golf(std::nullopt));
  });
  ASSERT_TRUE(without_owner);
  EXPECT_FALSE(without_owner->data.customer_id);

  // The customer is archived after the vehicle was created, so the vehicle now has an archived
  // owner. The update below depends on that state.
  archive_customer(kept);
  auto on_archived = write([&](SqliteTx& tx) {
    return records::create_vehicle(tx, ctx, OperationId::new_id(), golf(kept.id));
  });
  ASSERT_FALSE(on_archived);
  EXPECT_EQ(on_archived.error().message(), "business rule violated: customer_archived");

  // Keeping the archived customer passes; moving to another archived one not.
  auto keep_data = golf(kept.id);
  keep_data.color = "Blau";
  // The owner stays the same, so its archived state does not matter. The update takes the vehicle
  // from version 1 to 2.
  auto keeping = write([&](SqliteTx& tx) {
    return records::update_vehicle(tx, ctx, OperationId::new_id(), vehicle->id, 1, keep_data);
  });
  ASSERT_TRUE(keeping) << keeping.error().message();
  EXPECT_EQ(keeping->data.color, "Blau");
  auto other = archive_customer(make_customer("Other"));
  // Version 2 is current after the previous update, so the refusal comes from the new owner being
  // archived and not from a conflict.
  auto moving = write([&](SqliteTx& tx) {
    return records::update_vehicle(tx, ctx, OperationId::new_id(), vehicle->id, 2, golf(other.id));
  });
  ASSERT_FALSE(moving);
  EXPECT_EQ(moving.error().message(), "business rule violated: customer_archived");
  // A vehicle without customer gets one: checked too.
  auto adopting = write([&](SqliteTx& tx) {
    return records::update_vehicle(tx, ctx, OperationId::new_id(), without_owner->id, 1,
                                   golf(other.id));
  });
  ASSERT_FALSE(adopting);
  EXPECT_EQ(adopting.error().message(), "business rule violated: customer_archived");

  // The refused adoption left this vehicle at version 1, so 1 is the right version here and 2 the
  // right one for the update after it.
  auto archived_vehicle = write([&](SqliteTx& tx) {
    return records::set_vehicle_archived(tx, ctx, OperationId::new_id(), without_owner->id, 1,
                                         true);
  });
  ASSERT_TRUE(archived_vehicle);
  auto update_archived = write([&](SqliteTx& tx) {
    return records::update_vehicle(tx, ctx, OperationId::new_id(), without_owner->id, 2,
                                   golf(std::nullopt));
  });
  ASSERT_FALSE(update_archived);
  EXPECT_EQ(update_archived.error().message(), "business rule violated: vehicle_archived");
}

// Employees differ from customers and vehicles: open jobs do not stop them from being archived. An
// archived employee still has to be restored before an update is accepted.
TEST_F(Records, EmployeesAreArchivedEvenWithOpenJobsAndRefuseUpdatesWhileArchived) {
  auto employee = write([&](SqliteTx& tx) {
    return records::create_employee(tx, ctx, OperationId::new_id(), technician(" Berger "));
  });
  ASSERT_TRUE(employee) << employee.error().message();
  EXPECT_EQ(employee->data.last_name, "Berger");
  auto customer = make_customer();
  // Assigns the employee a job in status in_bearbeitung, a status that blocks the archiving of
  // customers and vehicles.
  exec(fmt::format(
      "INSERT INTO job (id, organization_id, job_number, customer_id, status, version, "
      "created_at, updated_at, created_by, updated_by, assigned_employee_id) VALUES ('{}', '{}', "
      "'A-00001', '{}', 'in_bearbeitung', 1, '{}', '{}', '{}', '{}', '{}')",
      brenvolta_core::JobId::new_id().to_string(), ctx.organization_id.to_string(),
      customer.id.to_string(), ctx.now.to_string(), ctx.now.to_string(), ctx.actor_id.to_string(),
      ctx.actor_id.to_string(), employee->id.to_string()));

  auto archived = write([&](SqliteTx& tx) {
    return records::set_employee_archived(tx, ctx, OperationId::new_id(), employee->id, 1, true);
  });
  ASSERT_TRUE(archived) << archived.error().message();
  // Version 2 is the current one after archiving, so it is the archived state that refuses this
  // update.
  auto update = write([&](SqliteTx& tx) {
    return records::update_employee(tx, ctx, OperationId::new_id(), employee->id, 2,
                                    technician("Berger"));
  });
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().message(), "business rule violated: employee_archived");
  auto restored = write([&](SqliteTx& tx) {
    return records::set_employee_archived(tx, ctx, OperationId::new_id(), employee->id, 2, false);
  });
  ASSERT_TRUE(restored);
  // The refused update did not raise the version: archiving gave 2, restoring 3, and this update
  // gives 4.
  auto updated = write([&](SqliteTx& tx) {
    return records::update_employee(tx, ctx, OperationId::new_id(), employee->id, 3,
                                    technician("Brunner"));
  });
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->meta.version, 4u);
  // The filter on the entity type is needed because creating the customer left an audit row as
  // well.
  EXPECT_EQ(scalar("SELECT group_concat(action, ',') FROM (SELECT action FROM audit_log WHERE "
                   "entity_type = 'employee' ORDER BY entity_version)"),
            "created,archived,restored,updated");
}

TEST_F(Records, AStaleVersionedWriteIsAConflictNamingBothVersions) {
  // Two clients read version 1; the second one's write loses.
  auto customer = make_customer();
  auto renamed = customer.data;
  renamed.last_name = "Maier";
  ASSERT_TRUE(write([&](SqliteTx& tx) {
    return records::update_customer(tx, ctx, OperationId::new_id(), customer.id, 1, renamed);
  }));
  // Archiving sends no customer data, but it is held to the version check like an update. The
  // rename has already moved the customer to version 2.
  auto loser = write([&](SqliteTx& tx) {
    return records::set_customer_archived(tx, ctx, OperationId::new_id(), customer.id, 1, true);
  });
  ASSERT_FALSE(loser);
  EXPECT_EQ(loser.error().message(),
            "customer " + customer.id.to_string() +
                " was modified concurrently (expected version 1, current version 2)");
  // The two rows belong to the creation and the rename. The losing write leaves no trace in the
  // audit log.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_log"), "2");
}

}  // namespace
