/*
 * Checks how a store's workspace is created once, read back and then used for the local context
 * and the status. Creation writes an organization, a device, an actor and a workspace row that
 * ties them together, all or none. The store keeps the workspace after finding it, so several
 * tests call the same method twice to show which parts are kept and which are read anew. The
 * longest test compares the store's count of pending outbox events with a direct SQL count after
 * each of a series of changes. Damaged rows and refused inserts are produced with raw SQL and
 * triggers.
 */
#include <brenvolta_store/workspace.hpp>
#include <chrono>
#include <thread>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_store::WorkspaceInit;

using Workspaces = StoreTest;

TEST_F(Workspaces, IsCreatedOnceWithTrimmedNamesAndOneTime) {
  // Having no workspace yet is a successful read of an empty optional, not an error.
  EXPECT_EQ(*store->workspace(), std::nullopt);
  // Trimming covers the tab and the no-break space U+00A0 as well as plain spaces, while the
  // double space inside the first name stays.
  auto created =
      store->initialize_workspace({"  Dellenwerk  Graz\t", "\u00a0Werkstatt-PC ", " Mia Huber "});
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->organization_name, "Dellenwerk  Graz");

  auto read = store->workspace();
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, *created);

  EXPECT_EQ(scalar("SELECT display_name FROM device"), "Werkstatt-PC");
  EXPECT_EQ(scalar("SELECT display_name || '/' || kind FROM actor"), "Mia Huber/local_owner");
  // One distinct value over the four tables means that all the rows share a single timestamp, not
  // one clock reading per insert.
  EXPECT_EQ(scalar("SELECT count(DISTINCT t) FROM (SELECT created_at AS t FROM organization "
                   "UNION ALL SELECT registered_at FROM device UNION ALL SELECT created_at FROM "
                   "actor UNION ALL SELECT created_at FROM workspace)"),
            "1");
  EXPECT_EQ(scalar("SELECT created_at FROM workspace"), created->created_at.to_string());
  EXPECT_EQ(scalar("SELECT count(DISTINCT id) FROM (SELECT id FROM organization UNION ALL SELECT "
                   "id FROM device UNION ALL SELECT id FROM actor UNION ALL SELECT id FROM "
                   "workspace)"),
            "4");
  // The tables are joined without a condition. With one row in each, the product is one row, and
  // its single value is 1 when all five references match.
  EXPECT_EQ(scalar("SELECT w.organization_id = o.id AND w.device_id = d.id AND "
                   "w.local_actor_id = a.id AND d.organization_id = o.id AND a.organization_id = "
                   "o.id FROM workspace w, organization o, device d, actor a"),
            "1");
  // Setting up a workspace must not leave settings, audit entries or outbox events behind.
  for (const char* table : {"organization_setting", "number_sequence", "audit_log", "sync_outbox",
                            "applied_operation"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }

  // The second call is refused and changes nothing, though its names are valid and different.
  auto again = store->initialize_workspace({"Andere", "PC", "Max"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "business rule violated: workspace_already_initialized");
  EXPECT_EQ(**store->workspace(), *created);
  EXPECT_EQ(scalar("SELECT count(*) FROM organization"), "1");
}

TEST_F(Workspaces, BlankNamesAreRequiredInFieldOrderBeforeAnythingElse) {
  // Blank means empty after trimming, so a space, a tab with a newline and an empty string all
  // count. The three errors arrive together, in field order, and no row is written.
  auto blank = store->initialize_workspace({" ", "\t\n", ""});
  ASSERT_FALSE(blank);
  const auto* validation = blank.error().get_if<Error::Validation>();
  ASSERT_NE(validation, nullptr);
  EXPECT_EQ(validation->errors.text(),
            "organization_name: required, device_name: required, owner_display_name: required");
  EXPECT_EQ(scalar("SELECT count(*) FROM organization"), "0");

  ASSERT_TRUE(store->initialize_workspace({"W", "PC", "M"}));
  // A workspace already exists here, yet the answer is the blank name and not
  // workspace_already_initialized: names are checked first.
  auto one_blank = store->initialize_workspace({"W", " ", "M"});
  ASSERT_FALSE(one_blank);
  EXPECT_EQ(one_blank.error().message(), "validation failed: device_name: required");
}

TEST_F(Workspaces, FailedCreationLeavesNoneOfTheRows) {
  // A workspace row that refers to nothing makes the existence check pass
  // unnoticed only if it is absent: break the insert of the device instead.
  exec(
      "CREATE TRIGGER refuse_device BEFORE INSERT ON device BEGIN "
      "SELECT RAISE(ABORT, 'device refused'); END;");
  auto created = store->initialize_workspace({"W", "PC", "M"});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "storage error: device refused");
  // No organization remains, whatever was inserted before the device was refused, and the
  // connection is out of the transaction.
  EXPECT_EQ(scalar("SELECT count(*) FROM organization"), "0");
  EXPECT_TRUE(conn().is_autocommit());
}

TEST_F(Workspaces, RowThatDoesNotParseIsAStorageError) {
  ASSERT_TRUE(store->initialize_workspace({"W", "PC", "M"}));
  // Raw SQL puts in a time that is not a timestamp. The read must then fail as a whole rather than
  // return a workspace without its time.
  exec("UPDATE workspace SET created_at = 'gestern'");
  auto read = store->workspace();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "storage error: Conversion error from type Text at index: 5, premature end of input");
}

// Should the read-back after the commit fail, the caller still learns the
// workspace that now exists.
TEST_F(Workspaces, AnswersFromTheWrittenValuesWhenTheReadBackFails) {
  // This trigger spoils the stored time right after the workspace row is
  // written, so reading the row back fails.
  exec(
      "CREATE TRIGGER spoil_time AFTER INSERT ON workspace BEGIN "
      "UPDATE workspace SET created_at = 'gestern'; END;");
  auto created = store->initialize_workspace({"Dellenwerk", "PC", "Mia"});
  // The commit has already happened, so an error here would wrongly tell the caller that nothing
  // was created.
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->organization_name, "Dellenwerk");
  // An ordinary read of the spoiled row still fails, which shows that the answer above did not
  // come from the database.
  EXPECT_FALSE(store->workspace());
  EXPECT_EQ(scalar("SELECT id FROM workspace"), created->id.to_string());
}

}  // namespace

namespace {

TEST_F(Workspaces, ContextComesFromTheWorkspaceAndTheClock) {
  auto none = store->local_context();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "business rule violated: workspace_not_initialized");

  auto created = store->initialize_workspace({"W", "PC", "M"});
  ASSERT_TRUE(created);
  // Taken after the workspace was created, so a context that reused created_at as its time could
  // fall below it.
  const auto before = brenvolta_core::time::Timestamp::now();
  auto context = store->local_context();
  ASSERT_TRUE(context) << context.error().message();
  EXPECT_EQ(context->organization_id, created->organization_id);
  EXPECT_EQ(context->actor_id, created->local_actor_id);
  EXPECT_EQ(context->device_id, created->device_id);
  // Not strictly greater, because both readings may fall on the same clock tick.
  EXPECT_GE(context->now, before);
}

// The ids are kept after the first read; the time must still be read anew.
TEST_F(Workspaces, LaterContextsKeepTheIdsAndReadTheClockAgain) {
  auto created = store->initialize_workspace({"W", "PC", "M"});
  ASSERT_TRUE(created);
  auto first = store->local_context();
  ASSERT_TRUE(first) << first.error().message();
  // Lets the clock move on between the two calls; otherwise equal readings could fail the strict
  // comparison below.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto second = store->local_context();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->organization_id, created->organization_id);
  EXPECT_EQ(second->actor_id, created->local_actor_id);
  EXPECT_EQ(second->device_id, created->device_id);
  EXPECT_GT(second->now, first->now);
}

}  // namespace

namespace {

TEST_F(Workspaces, StatusReadsTheWorkspaceTheSchemaVersionAndPendingEventsTogether) {
  using brenvolta_store::workspace::read_status;
  auto empty = read_status(conn());
  ASSERT_TRUE(empty) << empty.error().message();
  // A database without a workspace still has a status: the schema version is there and the pending
  // count is 0.
  EXPECT_EQ(empty->workspace, std::nullopt);
  EXPECT_EQ(empty->schema_version, *store->schema_version());
  EXPECT_EQ(empty->pending_sync_events, 0u);

  auto created = store->initialize_workspace({"Dellenwerk", "PC", "Mia"});
  ASSERT_TRUE(created);
  int n = 20;
  // Two of the three events are pending, so the acknowledged one shows that the count looks at the
  // status and not just at the number of rows.
  for (const char* status : {"pending", "acked", "pending"}) {
    // The doubled braces are fmt's escape: the payload stored is an empty JSON object. The
    // pre-increment gives the events the ids 21, 22 and 23.
    exec(fmt::format(
        "INSERT INTO sync_outbox (event_id, organization_id, entity_type, entity_id, operation, "
        "entity_version, payload_version, payload, operation_id, actor_id, device_id, "
        "created_at, status) VALUES ('{}', '{}', 'job', '{}', 'upsert', 1, 1, '{{}}', '{}', "
        "'{}', '{}', '2025-03-01T08:00:00.000Z', '{}')",
        fixed_id(++n), created->organization_id.to_string(), fixed_id(60), fixed_id(90),
        created->local_actor_id.to_string(), created->device_id.to_string(), status));
  }
  auto ready = read_status(conn());
  ASSERT_TRUE(ready) << ready.error().message();
  EXPECT_EQ(ready->workspace, *created);
  EXPECT_EQ(ready->pending_sync_events, 2u);

  // A workspace row that does not parse fails as the workspace read does.
  exec("UPDATE workspace SET created_at = 'gestern'");
  auto spoiled = read_status(conn());
  ASSERT_FALSE(spoiled);
  // Compares with the error of the workspace read instead of a fixed text, so the two stay alike
  // if the wording changes.
  EXPECT_EQ(spoiled.error().message(), store->workspace().error().message());
}

// The store's status keeps the workspace it found, as its context does, but
// counts the pending events anew at every call.
TEST_F(Workspaces, StoreStatusKeepsTheWorkspaceAndCountsPendingEventsEachTime) {
  // Asked before the workspace exists. This empty answer must not be kept, or the loop below would
  // go on seeing no workspace.
  auto empty = store->status();
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->workspace, std::nullopt);

  auto created = store->initialize_workspace({"Dellenwerk", "PC", "Mia"});
  ASSERT_TRUE(created);
  // The status is read before the insert, so round n sees the n events of the earlier rounds: 0,
  // 1, then 2. The third event is not counted by any round.
  for (int n = 0; n < 3; ++n) {
    auto status = store->status();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->workspace, *created);
    EXPECT_EQ(status->schema_version, *store->schema_version());
    EXPECT_EQ(status->pending_sync_events, static_cast<std::uint64_t>(n));
    // The status column is left out, and the next round's count shows that such an event is
    // pending by default.
    exec(fmt::format(
        "INSERT INTO sync_outbox (event_id, organization_id, entity_type, entity_id, operation, "
        "entity_version, payload_version, payload, operation_id, actor_id, device_id, "
        "created_at) VALUES ('{}', '{}', 'job', '{}', 'upsert', 1, 1, '{{}}', '{}', '{}', '{}', "
        "'2025-03-01T08:00:00.000Z')",
        fixed_id(30 + n), created->organization_id.to_string(), fixed_id(60), fixed_id(90),
        created->local_actor_id.to_string(), created->device_id.to_string()));
  }
}

}  // namespace

namespace {

// The store keeps its count of pending events between status reads; after
// every kind of change to the outbox, on its own connection, on another one,
// inside a transaction and after a rollback, its answer is the count of the
// pending rows.
TEST_F(Workspaces, StoreStatusCountsExactlyThePendingEventsAfterEveryChange) {
  auto created = store->initialize_workspace({"Dellenwerk", "PC", "Mia"});
  ASSERT_TRUE(created);
  // Raised before use, so the event ids start at 101 and no two events share one, even where a
  // sequence number is taken again.
  int next_event = 100;
  // An outbox row with the given status, and the given sequence number
  // when one is given.
  const auto event = [&](const std::string& status, std::optional<int> seq = std::nullopt) {
    // The first two placeholders add the seq column and its value together or not at all.
    // event("pending", 2) begins its columns with "seq, event_id" and its values with "2, ";
    // without a number both are empty and SQLite assigns one.
    return fmt::format(
        "INSERT INTO sync_outbox ({}event_id, organization_id, entity_type, entity_id, "
        "operation, entity_version, payload_version, payload, operation_id, actor_id, "
        "device_id, created_at, status) VALUES ({}'{}', '{}', 'job', '{}', 'upsert', 1, 1, "
        "'{{}}', '{}', '{}', '{}', '2025-03-01T08:00:00.000Z', '{}');",
        seq ? "seq, " : "", seq ? std::to_string(*seq) + ", " : "", fixed_id(++next_event),
        created->organization_id.to_string(), fixed_id(60), fixed_id(90),
        created->local_actor_id.to_string(), created->device_id.to_string(), status);
  };
  // A second connection to the same file, whose changes do not pass through the store's
  // connection. The timeout lets it wait for a lock instead of failing at once.
  auto other = brenvolta_store::sqlite::Connection::open(
      db_path(), brenvolta_store::sqlite::kOpenReadWriteCreateNoMutex);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->busy_timeout(5000));

  // Asks the store first and then counts the rows directly. The step's name is printed with a
  // failure, since all the steps share these lines.
  const auto expect_counted = [&](const std::string& step) {
    auto status = store->status();
    ASSERT_TRUE(status) << step << ": " << status.error().message();
    EXPECT_EQ(std::to_string(status->pending_sync_events),
              scalar("SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"))
        << step;
  };
  struct Step {
    std::string what;
    std::string sql;
    bool elsewhere = false;  // on another connection
  };
  // The steps depend on their order, as they name rows by sequence number: the first three events
  // are 1 to 3 and the acknowledged one is 4. The pending counts run 3, 3, 2, 2, 3, 4, 4, 5, 5, 6,
  // 6. In the first step elsewhere, event 5 arrives as event 1 is rejected, so the count stays at
  // 4 although the rows behind it differ. Numbers 2 and 1 are later taken again by new events, so
  // a number alone does not identify an event already counted.
  const Step steps[] = {
      {"three events", event("pending") + event("pending") + event("pending")},
      {"an event already acknowledged", event("acked")},
      {"a counted event acknowledged", "UPDATE sync_outbox SET status = 'acked' WHERE seq = 2"},
      {"an acknowledged event deleted", "DELETE FROM sync_outbox WHERE seq = 2"},
      {"the gap filled by a pending event", event("pending", 2)},
      {"an acknowledged event pending again",
       "UPDATE sync_outbox SET status = 'pending' WHERE seq = 4"},
      {"an event and an acknowledgement elsewhere",
       event("pending") + "UPDATE sync_outbox SET status = 'rejected' WHERE seq = 1", true},
      {"an event elsewhere acknowledged, deleted and its number taken again",
       "UPDATE sync_outbox SET status = 'acked' WHERE seq = 1;"
       "DELETE FROM sync_outbox WHERE seq = 1;" +
           event("pending", 1),
       true},
      {"an acknowledged event above the highest", event("acked")},
      {"that event pending",
       "UPDATE sync_outbox SET status = 'pending' WHERE seq = (SELECT MAX(seq) FROM sync_outbox)"},
      {"nothing changed", ""},
  };
  // This first call gives the store a count of 0 to keep, which the steps then put out of date.
  expect_counted("no event");
  for (const auto& step : steps) {
    // The last step has no SQL: it asks again with nothing changed, and the answer must hold.
    if (step.elsewhere) {
      ASSERT_TRUE(other->execute_batch(step.sql)) << step.what;
    } else if (!step.sql.empty()) {
      exec(step.sql);
    }
    expect_counted(step.what);
  }

  // Inside a transaction the transaction's own events count; once it is
  // rolled back they do not.
  const auto inside =
      store->read([&](brenvolta_store::SqliteTx&) -> brenvolta_core::Result<std::uint64_t> {
        // exec uses the store's own connection, so these two rows belong to the transaction that
        // read has open, and the status call after it sees them.
        exec(event("pending") + event("pending"));
        auto status = store->status();
        if (!status) return brenvolta_core::fail(std::move(status).error());
        return status->pending_sync_events;
      });
  ASSERT_TRUE(inside) << inside.error().message();
  expect_counted("after the rollback");
  // The steps leave 6 pending events, so the count inside was 8, and 8 - 2 matches the 6 rows left
  // after the rollback. A store that kept the 8 would already fail in the check above.
  EXPECT_EQ(std::to_string(*inside - 2),
            scalar("SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending'"));
  // Asks once more without a change, so that a count kept by the call after the rollback is
  // checked too.
  expect_counted("again");
}

}  // namespace
