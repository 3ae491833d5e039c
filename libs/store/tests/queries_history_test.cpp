/*
 * Checks the audit trail and outbox queries against a store set up by the fixture, plus the search
 * pattern builder, which needs no store. Rows go in as raw SQL through the History helpers and
 * come back through audit_trail, outbox and count_outbox, so a test can pick ids, times, versions
 * and statuses freely. The later tests break a rule of the tables first, then check whether the
 * query skips the row or fails.
 */
#include <brenvolta_store/queries/history.hpp>
#include <brenvolta_store/queries/search.hpp>

#include "store_fixture.hpp"

namespace {

using brenvolta_store::queries::audit_trail;
using brenvolta_store::queries::count_outbox;
using brenvolta_store::queries::like_pattern;
using brenvolta_store::queries::outbox;

// Trimming comes first, then a backslash goes before each %, _ and backslash, and the result is
// wrapped in % signs. So 50%_a\b becomes %50\%\_a\\b%, with every backslash doubled again in the
// C++ literals. A blank search ends as %%, which matches any text.
TEST(LikePattern, TrimsUnicodeBlanksAndEscapesTheThreeSpecialCharacters) {
  struct Case {
    std::string search;
    std::string pattern;
  } cases[] = {
      {"  50%_a\\b  ", "%50\\%\\_a\\\\b%"},
      {"\t\u00a0Anna Huber\u00a0\n", "%Anna Huber%"},
      {"\\%", "%\\\\\\%%"},
      {"   ", "%%"},
      {"", "%%"},
      {"Grüße", "%Grüße%"},
  };
  for (const auto& c : cases) EXPECT_EQ(like_pattern(c.search), c.pattern) << c.search;
}

class History : public StoreTest {
 protected:
  // A fatal failure in the base SetUp ends just that function, so it has to be checked here before
  // identity rows are written to a store that may not be there.
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    insert_identity();
  }

  // The arguments are pasted into the statement between quotes, so none may contain a single
  // quote. The details are JSON text: "null" is a JSON null, not an SQL NULL.
  void audit(int id, const std::string& at, int version, const std::string& action,
             const std::string& details, int actor = 3, const std::string& entity = fixed_id(50)) {
    exec(fmt::format(
        "INSERT INTO audit_log (id, organization_id, at, actor_id, device_id, operation_id, "
        "entity_type, entity_id, entity_version, action, details) VALUES ('{}', '{}', '{}', '{}', "
        "'{}', '{}', 'customer', '{}', {}, '{}', '{}')",
        fixed_id(id), fixed_id(1), at, fixed_id(actor), fixed_id(2), fixed_id(90), entity, version,
        action, details));
  }

  // Each event gets the same created_at and no seq. The database numbers the rows as they arrive,
  // so order in the results can come from seq but not from time.
  void event(int id, const std::string& status, int attempts = 0,
             const std::string& payload = R"({"id":"x"})") {
    exec(fmt::format(
        "INSERT INTO sync_outbox (event_id, organization_id, entity_type, entity_id, operation, "
        "entity_version, payload_version, payload, operation_id, actor_id, device_id, "
        "created_at, status, attempts) VALUES ('{}', '{}', 'job', '{}', 'upsert', 2, 1, '{}', "
        "'{}', '{}', '{}', '2025-03-01T08:00:00.000Z', '{}', {})",
        fixed_id(id), fixed_id(1), fixed_id(60), payload, fixed_id(90), fixed_id(3), fixed_id(2),
        status, attempts));
  }
};

// Rows go in newest first. Entries 12 and 13 share a time, so version decides and the result is
// 13, 12, 11. Entry 14 belongs to entity 51 and must not appear.
TEST_F(History, AuditTrailIsOldestFirstThenByVersionAndNamesTheActor) {
  audit(11, "2025-03-02T09:00:00.000Z", 3, "archived", "null");
  audit(12, "2025-03-01T09:00:00.000Z", 2, "updated", R"({"b":1,"a":[true]})");
  audit(13, "2025-03-01T09:00:00.000Z", 1, "created", "null");
  audit(14, "2025-03-01T09:00:00.000Z", 9, "created", "null", 3, fixed_id(51));

  auto trail = audit_trail(*store, "customer", fixed_id(50));
  ASSERT_TRUE(trail) << trail.error().message();
  ASSERT_EQ(trail->size(), 3u);
  EXPECT_EQ((*trail)[0].action, "created");
  EXPECT_EQ((*trail)[1].entity_version, 2u);
  // JSON objects compare by key and value, so the different key order in the two texts doesn't
  // matter.
  EXPECT_EQ((*trail)[1].details, nlohmann::json::parse(R"({"a":[true],"b":1})"));
  EXPECT_EQ((*trail)[2].action, "archived");
  EXPECT_EQ((*trail)[2].at.to_string(), "2025-03-02T09:00:00.000Z");
  EXPECT_EQ((*trail)[0].display_name, "Mia");
  EXPECT_TRUE((*trail)[0].details.is_null());

  // Texts are compared exactly.
  const std::string hex_id = "0190abcd-ef01-7abc-8def-0123456789ab";
  audit(15, "2025-03-01T09:00:00.000Z", 1, "created", "null", 3, hex_id);
  EXPECT_EQ(audit_trail(*store, "customer", hex_id)->size(), 1u);
  EXPECT_TRUE(audit_trail(*store, "customer", "0190ABCD-EF01-7ABC-8DEF-0123456789AB")->empty());
  EXPECT_TRUE(audit_trail(*store, "vehicle", fixed_id(50))->empty());
}

TEST_F(History, AuditEntriesOfAMissingActorAreLeftOut) {
  // With enforcement off, an entry can name actor 77, who has no row to take a display name from.
  exec("PRAGMA foreign_keys = OFF");
  audit(11, "2025-03-01T09:00:00.000Z", 1, "created", "null", 77);
  audit(12, "2025-03-01T10:00:00.000Z", 2, "updated", "null");
  auto trail = audit_trail(*store, "customer", fixed_id(50));
  ASSERT_TRUE(trail);
  ASSERT_EQ(trail->size(), 1u);
  EXPECT_EQ((*trail)[0].action, "updated");
}

TEST_F(History, OutboxFiltersByStatusInSeqOrderAndCountsWithoutReading) {
  event(21, "pending");
  event(22, "acked", 3);
  event(23, "pending");

  auto all = outbox(*store, std::nullopt);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].seq, 1);
  EXPECT_EQ((*all)[1].event_id.to_string(), fixed_id(22));
  EXPECT_EQ((*all)[1].attempts, 3u);
  EXPECT_EQ((*all)[1].status, "acked");
  EXPECT_EQ((*all)[2].entity_type, "job");
  EXPECT_EQ((*all)[2].entity_id, fixed_id(60));
  EXPECT_EQ((*all)[2].operation, "upsert");
  EXPECT_EQ((*all)[2].entity_version, 2u);
  EXPECT_EQ((*all)[2].payload_version, 1u);
  EXPECT_EQ((*all)[2].payload, nlohmann::json({{"id", "x"}}));
  EXPECT_EQ((*all)[2].created_at.to_string(), "2025-03-01T08:00:00.000Z");

  // Filtering keeps the stored seq values, so the gap left by the acked event stays visible: 1,
  // then 3.
  auto pending = outbox(*store, "pending");
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);
  EXPECT_EQ((*pending)[0].seq, 1);
  EXPECT_EQ((*pending)[1].seq, 3);
  EXPECT_TRUE(outbox(*store, "rejected")->empty());

  EXPECT_EQ(*count_outbox(*store, "pending"), 2u);
  EXPECT_EQ(*count_outbox(*store, std::nullopt), 3u);
  EXPECT_EQ(*count_outbox(*store, "rejected"), 0u);
}

TEST_F(History, UndecodableStoredValuesFailTheWholeList) {
  event(21, "pending");
  // Dropped before the UPDATEs below, which change the payload of an event already stored.
  exec("DROP TRIGGER sync_outbox_event_immutable");
  // A CHECK on the column keeps bad JSON out; bypass it the way a damaged
  // file would show it.
  exec("PRAGMA ignore_check_constraints = ON");
  exec("UPDATE sync_outbox SET payload = '[1,' WHERE seq = 1");
  event(22, "pending");
  auto bad_payload = outbox(*store, std::nullopt);
  ASSERT_FALSE(bad_payload);
  EXPECT_TRUE(bad_payload.error().is<brenvolta_core::Error::Storage>());
  EXPECT_NE(bad_payload.error().message().find("Conversion error from type Text at index: 0"),
            std::string::npos)
      << bad_payload.error().message();
  // The count never decodes an event.
  EXPECT_EQ(*count_outbox(*store, "pending"), 2u);

  // The payload is valid again, which leaves attempts as the one bad value. 4294967296 is one more
  // than an unsigned 32-bit integer can hold.
  exec("UPDATE sync_outbox SET payload = '{}', attempts = 4294967296 WHERE seq = 1");
  auto too_many = outbox(*store, "pending");
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().message().find("out of range integral type conversion attempted"),
            std::string::npos);

  // A negative version has no unsigned value, so the trail fails as a whole instead of wrapping to
  // a huge number.
  audit(11, "2025-03-01T09:00:00.000Z", -1, "created", "null");
  auto negative = audit_trail(*store, "customer", fixed_id(50));
  ASSERT_FALSE(negative);
  EXPECT_NE(negative.error().message().find("out of range integral type conversion attempted"),
            std::string::npos);
}

}  // namespace
