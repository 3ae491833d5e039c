/*
 * Exercises the records the store keeps around a change: number sequences, versioned settings,
 * applied operations, outbox events and audit entries. Each test runs lambdas as store
 * transactions through write(), then checks the returned values, the error texts and the raw rows.
 * A lambda that returns an error undoes all it wrote, which several tests rely on. Versions are
 * unsigned 64-bit numbers in C++ but signed ones in SQLite, so the value just past the signed
 * range is tried as well.
 */
#include <brenvolta_core/change.hpp>
#include <brenvolta_store/store.hpp>
#include <nlohmann/json.hpp>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::AppliedOperation;
using brenvolta_core::AuditEntry;
using brenvolta_core::AuditId;
using brenvolta_core::ChangeOperation;
using brenvolta_core::EntityType;
using brenvolta_core::Error;
using brenvolta_core::EventId;
using brenvolta_core::fail;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::OrganizationId;
using brenvolta_core::OutboxEvent;
using brenvolta_core::Result;
using brenvolta_store::SqliteTx;

class ChangeStorage : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store->initialize_workspace({"Dellenwerk", "PC", "Mia"}));
    auto context = store->local_context();
    ASSERT_TRUE(context);
    ctx = *context;
  }

  // Runs `op` in one write transaction and passes on its result, so a lambda undoes its steps just
  // by returning an error. Lookups go through it too, which lets them see what earlier calls
  // committed.
  template <typename Op>
  auto write(Op op) {
    return store->write(op);
  }

  // Makes an entry with fresh audit and operation ids, so several can be stored side by side. The
  // version is what tells them apart in the queries; the details stay null unless a test sets
  // them.
  AuditEntry audit(std::uint64_t version) const {
    return AuditEntry{AuditId::new_id(),
                      ctx.organization_id,
                      ctx.now,
                      ctx.actor_id,
                      ctx.device_id,
                      OperationId::new_id(),
                      EntityType::customer,
                      fixed_id(10),
                      version,
                      "created",
                      nullptr};
  }

  // Fetched once in SetUp, so `now` stays one fixed time that can be compared with the stored
  // text.
  OperationContext ctx;
};

TEST_F(ChangeStorage, SequencesCountFromOnePerOrganizationAndName) {
  auto numbers = write([&](SqliteTx& tx) -> Result<std::vector<std::uint64_t>> {
    std::vector<std::uint64_t> out;
    for (int i = 0; i < 3; ++i)
      out.push_back(BRV_TRY(tx.next_sequence_value(ctx.organization_id, "job")));
    // Another name has its own counter: after 1, 2, 3 for "job", the first value for "RE" is 1
    // again.
    out.push_back(BRV_TRY(tx.next_sequence_value(ctx.organization_id, "RE")));
    return out;
  });
  ASSERT_TRUE(numbers) << numbers.error().message();
  EXPECT_EQ(*numbers, (std::vector<std::uint64_t>{1, 2, 3, 1}));
  // The row holds the number to hand out next, not the last one used: 4 after 1, 2 and 3.
  EXPECT_EQ(scalar("SELECT next_value FROM number_sequence WHERE series = 'job'"), "4");

  // A rolled-back number is handed out again.
  auto rolled_back = write([&](SqliteTx& tx) -> Result<std::uint64_t> {
    BRV_TRY(tx.next_sequence_value(ctx.organization_id, "job"));
    BRV_TRY(tx.next_sequence_value(ctx.organization_id, "new"));
    // The error takes back both draws. "job" had reached 4 and gives 4 again below, while the row
    // for "new" disappears altogether.
    return fail(Error::rule("stop"));
  });
  ASSERT_FALSE(rolled_back);
  auto next =
      write([&](SqliteTx& tx) { return tx.next_sequence_value(ctx.organization_id, "job"); });
  EXPECT_EQ(*next, 4u);
  EXPECT_EQ(scalar("SELECT count(*) FROM number_sequence WHERE series = 'new'"), "0");
}

TEST_F(ChangeStorage, SettingsAreVersionedWithTheirConflictRules) {
  // An `expected` of nullopt says that the setting must not exist yet; a number must equal the
  // stored version. Success returns the new version, starting at 1.
  auto put = [&](const nlohmann::json& value, std::optional<std::uint64_t> expected) {
    return write(
        [&](SqliteTx& tx) { return tx.put_setting(ctx, "pdr.settings", value, expected); });
  };
  // The keys are given out of order on purpose: objects are stored with sorted keys at each level,
  // while the array keeps its order.
  const auto first = nlohmann::json::parse(R"({"zeta":1,"alpha":{"b":[1,2],"a":"x"}})");
  EXPECT_EQ(*put(first, std::nullopt), 1u);
  EXPECT_EQ(scalar("SELECT value FROM organization_setting"),
            R"({"alpha":{"a":"x","b":[1,2]},"zeta":1})");
  // The query yields 1 only if both the actor and the time match the context.
  EXPECT_EQ(scalar("SELECT updated_by = '" + ctx.actor_id.to_string() + "' AND updated_at = '" +
                   ctx.now.to_string() + "' FROM organization_setting"),
            "1");

  // Expecting no setting where one exists is reported as expected version 0 against the current
  // version 1.
  auto again = put(nlohmann::json{{"other", true}}, std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(
      again.error().message(),
      "setting pdr.settings was modified concurrently (expected version 0, current version 1)");
  EXPECT_EQ(*put(nlohmann::json{{"v", 2}}, 1), 2u);
  // The put before this one used up version 1 and left 2, so a second writer still holding 1 is
  // refused. The row checked next still has the value 2, not 3.
  auto stale = put(nlohmann::json{{"v", 3}}, 1);
  ASSERT_FALSE(stale);
  EXPECT_EQ(
      stale.error().message(),
      "setting pdr.settings was modified concurrently (expected version 1, current version 2)");
  EXPECT_EQ(scalar("SELECT value || ' ' || version FROM organization_setting"), R"({"v":2} 2)");

  // Expecting a version of a setting that does not exist is also a conflict, with current version
  // 0, rather than a not-found error.
  auto missing = write([&](SqliteTx& tx) {
    return tx.put_setting(ctx, "email.settings", nlohmann::json::object(), 3);
  });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<Error::Conflict>());
  EXPECT_EQ(missing.error().get_if<Error::Conflict>()->current_version, 0u);

  auto read =
      write([&](SqliteTx& tx) { return tx.get_setting(ctx.organization_id, "pdr.settings"); });
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->value, nlohmann::json({{"v", 2}}));
  EXPECT_EQ((*read)->version, 2u);
  auto none = write([&](SqliteTx& tx) { return tx.get_setting(ctx.organization_id, "nothing"); });
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // 2^63 is one more than a signed 64-bit integer can hold. The stored version is 2, so an
  // overflow message instead of a conflict shows that the range is checked before the versions are
  // compared.
  auto overflow = put(nlohmann::json{{"v", 3}}, std::uint64_t{1} << 63);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(), "storage error: version overflow");
}

TEST_F(ChangeStorage, AppliedOperationsComeBackByteForByte) {
  const OperationId id = OperationId::new_id();
  // The text has unsorted keys and the same letter both as itself and as an escape. Parsing and
  // writing it anew would change it, so it matches only if it is kept as plain text.
  const std::string result = R"({"z":1,"a":"ä \u00e4","n":[]})";
  const auto op =
      AppliedOperation::create(ctx, id, "customer.create", std::string(64, 'f'), result);
  ASSERT_TRUE(write([&](SqliteTx& tx) { return tx.record_operation(op); }));

  auto found = write([&](SqliteTx& tx) { return tx.find_operation(id); });
  ASSERT_TRUE(found && *found) << (found ? "" : found.error().message());
  EXPECT_EQ(**found, op);
  EXPECT_EQ((*found)->result, result);

  // Recording the same operation id twice fails on the unique constraint instead of being ignored,
  // so a caller has to look the id up first.
  auto twice = write([&](SqliteTx& tx) { return tx.record_operation(op); });
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(),
            "storage error: UNIQUE constraint failed: applied_operation.operation_id");

  auto absent = write([&](SqliteTx& tx) { return tx.find_operation(OperationId::new_id()); });
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
}

TEST_F(ChangeStorage, ChangeRecordsAreWrittenCompactWithSortedKeys) {
  OutboxEvent event{EventId::new_id(),
                    ctx.organization_id,
                    EntityType::invoice_draft,
                    fixed_id(20),
                    ChangeOperation::remove,
                    3,
                    1,
                    nlohmann::json{{"id", fixed_id(20)}},
                    OperationId::new_id(),
                    ctx.actor_id,
                    ctx.device_id,
                    ctx.now};
  // Versions 3 and 4 let the queries below pick out each audit entry.
  AuditEntry entry = audit(3);
  entry.details = nlohmann::json{{"title", "T"}, {"kind", "estimate"}, {"sha256", "x"}};
  ASSERT_TRUE(write([&](SqliteTx& tx) -> Result<bool> {
    BRV_TRY(tx.append_outbox(event));
    BRV_TRY(tx.append_audit(entry));
    BRV_TRY(tx.append_audit(audit(4)));
    return true;
  }));
  // The columns are joined into one string. `remove` is stored as "delete", and the status
  // "pending" and the 0 attempts are set on appending, as the event does not supply them.
  EXPECT_EQ(scalar("SELECT entity_type || ' ' || operation || ' ' || status || ' ' || attempts || "
                   "' ' || payload || ' ' || seq FROM sync_outbox"),
            "invoice_draft delete pending 0 {\"id\":\"" + fixed_id(20) + "\"} 1");
  EXPECT_EQ(scalar("SELECT details FROM audit_log WHERE entity_version = 3"),
            R"({"kind":"estimate","sha256":"x","title":"T"})");
  EXPECT_EQ(scalar("SELECT details FROM audit_log WHERE entity_version = 4"), "null");
}

TEST_F(ChangeStorage, VersionsAboveTheSignedRangeAreRefusedBeforeWriting) {
  // 2^63 is 9223372036854775808, while the largest integer SQLite stores is 9223372036854775807.
  // The limit applies to audit entries and outbox events alike.
  auto audit_overflow =
      write([&](SqliteTx& tx) { return tx.append_audit(audit(std::uint64_t{1} << 63)); });
  ASSERT_FALSE(audit_overflow);
  EXPECT_EQ(audit_overflow.error().message(), "storage error: version overflow");
  OutboxEvent event{EventId::new_id(),
                    ctx.organization_id,
                    EntityType::customer,
                    fixed_id(10),
                    ChangeOperation::upsert,
                    std::uint64_t{1} << 63,
                    1,
                    nlohmann::json::object(),
                    OperationId::new_id(),
                    ctx.actor_id,
                    ctx.device_id,
                    ctx.now};
  auto outbox_overflow = write([&](SqliteTx& tx) { return tx.append_outbox(event); });
  ASSERT_FALSE(outbox_overflow);
  EXPECT_EQ(outbox_overflow.error().message(), "storage error: version overflow");
  // Adding the two counts gives 0 only if neither table received a row.
  EXPECT_EQ(scalar("SELECT (SELECT count(*) FROM audit_log) + (SELECT count(*) FROM sync_outbox)"),
            "0");
}

// A failed write leaves no row, change record or applied operation, so the
// same operation id is new again.
TEST_F(ChangeStorage, RollbackLeavesNothingBehind) {
  const OperationId id = OperationId::new_id();
  // The error comes last, after a write to each of the four tables checked below, so the rollback
  // has to clear them all. The event and the applied operation share `id`.
  auto failed = write([&](SqliteTx& tx) -> Result<bool> {
    BRV_TRY(tx.put_setting(ctx, "k", nlohmann::json::object(), std::nullopt));
    BRV_TRY(tx.append_outbox(OutboxEvent{
        EventId::new_id(), ctx.organization_id, EntityType::setting, "k", ChangeOperation::upsert,
        1, 1, nlohmann::json::object(), id, ctx.actor_id, ctx.device_id, ctx.now}));
    BRV_TRY(tx.append_audit(audit(1)));
    BRV_TRY(tx.record_operation(AppliedOperation::create(ctx, id, "x", "h", "{}")));
    return fail(Error::rule("late_failure"));
  });
  ASSERT_FALSE(failed);
  for (const char* table :
       {"organization_setting", "sync_outbox", "audit_log", "applied_operation"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  // The lookup runs in a new transaction and finds nothing, so a retry under this id would not be
  // taken for one already applied.
  auto again = write([&](SqliteTx& tx) { return tx.find_operation(id); });
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

}  // namespace
