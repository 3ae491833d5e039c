/*
 * Checks how a changed record becomes the outbox event and the audit entry of one operation. A
 * Change is built from a record or from a ready JSON value, and holds the entity's id, version,
 * payload and details. The context and operation id are then passed to outbox_event and
 * audit_entry, so both results carry the same stamps while each has its own id. A payload that
 * cannot be written as JSON already fails the building of the Change.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/change.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/change.hpp>
#include <string>
#include <utility>

namespace brenvolta_core {
namespace {

using services::Change;

// A small customer record for Change::of_customer: its id and the version in its meta become those
// of the change, and to_json supplies the payload.
struct Client {
  CustomerId id;
  std::string last_name;
  RecordMeta meta;
};

// nlohmann finds this function by its name and the namespace of Client, so both must stay
// together. The id is written first here, yet the payload comes out sorted.
void to_json(nlohmann::ordered_json& out, const Client& c) {
  out["id"] = c.id;
  out["last_name"] = c.last_name;
  record::write_fields(out, c.meta);
}

// Actor and device ids differ in their last digit, so a mix-up of the two would show in the
// comparisons.
OperationContext context() {
  return OperationContext{*OrganizationId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000001"),
                          *ActorId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000002"),
                          *DeviceId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000003"),
                          *Timestamp::parse("2024-05-01T10:00:00Z")};
}

// The id is the same on each call; only the name varies, and the version starts at 1.
Client client(std::string name) {
  return Client{*CustomerId::parse("0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b"), std::move(name),
                RecordMeta::created(context())};
}

TEST(ChangeTypes, StoredTexts) {
  // The position of a text is the number of its enumerator, so "setting" at index 3 must be the
  // EntityType with value 3. A new type needs its text at the matching place and a higher loop
  // bound.
  const char* texts[] = {"customer",        "vehicle",         "job",           "setting",
                         "invoice_draft",   "issued_document", "payment",       "accounting_export",
                         "job_calculation", "attachment",      "case_document", "email_message",
                         "employee",        "payment_reminder"};
  for (int i = 0; i < 14; ++i) {
    auto type = static_cast<EntityType>(i);
    EXPECT_EQ(change::as_str(type), texts[i]);
    EXPECT_EQ(change::parse_entity_type(texts[i]), type);
  }
  EXPECT_FALSE(change::parse_entity_type("Customer"));
  EXPECT_EQ(change::as_str(ChangeOperation::upsert), "upsert");
  // The stored text differs from the enumerator's name, since delete is a C++ keyword. Parsing
  // accepts the stored text and refuses "remove".
  EXPECT_EQ(change::as_str(ChangeOperation::remove), "delete");
  EXPECT_EQ(change::parse_change_operation("delete"), ChangeOperation::remove);
  EXPECT_FALSE(change::parse_change_operation("remove"));
}

TEST(ChangeTypes, AppliedOperationTakesTheContext) {
  auto ctx = context();
  auto op = *OperationId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000ff");
  auto applied = AppliedOperation::create(ctx, op, "customer.create", std::string(64, 'a'), "null");
  EXPECT_EQ(applied.operation_id, op);
  EXPECT_EQ(applied.organization_id, ctx.organization_id);
  EXPECT_EQ(applied.actor_id, ctx.actor_id);
  EXPECT_EQ(applied.device_id, ctx.device_id);
  EXPECT_EQ(applied.applied_at, ctx.now);
  EXPECT_EQ(applied.command, "customer.create");
  EXPECT_EQ(applied.result, "null");
}

TEST(Change, RecordChangeCarriesTheSortedPayload) {
  auto c = client("Muster");
  auto change = Change::of_customer(c, "created", nullptr);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->entity_id, "0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b");
  EXPECT_EQ(change->entity_version, 1u);

  auto ctx = context();
  auto op = *OperationId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000ff");
  auto event =
      change->outbox_event(ctx, op, *EventId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000e1"));
  EXPECT_EQ(change::as_str(event.entity_type), "customer");
  EXPECT_EQ(change::as_str(event.operation), "upsert");
  EXPECT_EQ(event.payload_version, 1u);
  auto payload = *json::dump(event.payload);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix. Sorted keys put "archived_at" first.
  EXPECT_EQ(payload.rfind(R"({"archived_at":null,)", 0), 0u);
  // The last 12 characters are the nine of "version" with its quotes, the colon, the digit and the
  // closing brace.
  EXPECT_EQ(payload.substr(payload.size() - 12), R"("version":1})");
  auto entry =
      change->audit_entry(ctx, op, *AuditId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000a1"));
  EXPECT_EQ(*json::dump(entry.details), "null");
  EXPECT_EQ(entry.action, "created");

  // Two changes of one operation share its stamps, not their ids.
  auto second =
      Change::of_customer(client("Other"), "updated", nullptr)
          ->outbox_event(ctx, op, *EventId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000e2"));
  EXPECT_EQ(second.operation_id, event.operation_id);
  EXPECT_EQ(second.actor_id, event.actor_id);
  EXPECT_EQ(second.device_id, event.device_id);
  EXPECT_EQ(second.created_at, event.created_at);
  EXPECT_NE(second.event_id, event.event_id);
  EXPECT_EQ(entry.at, event.created_at);
  EXPECT_EQ(entry.entity_version, event.entity_version);
}

// The event that takes the payload is the copied one, and the change still
// makes its audit entry.
TEST(Change, EventTakingThePayloadLeavesTheAuditEntry) {
  auto change = *Change::of_customer(client("Muster"), "created", nullptr);
  const auto ctx = context();
  const auto op = *OperationId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000ff");
  const auto event_id = *EventId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000e1");
  const auto audit_id = *AuditId::parse("0190a2b4-c5d6-7e8f-9a0b-0000000000a1");
  // The copied event and the audit entry must be made before the move below, as the payload may be
  // gone from the change afterwards.
  const auto copied = change.outbox_event(ctx, op, event_id);
  const auto audit = change.audit_entry(ctx, op, audit_id);
  // std::move selects the call that may take the payload out of the change. The audit entry made
  // after it must still equal the earlier one, so it cannot depend on that payload.
  const auto moved = std::move(change).outbox_event(ctx, op, event_id);
  EXPECT_EQ(moved, copied);
  EXPECT_EQ(change.audit_entry(ctx, op, audit_id), audit);
}

TEST(Change, SettingsAndDetailsAreSortedValues) {
  nlohmann::json value = {{"key", "pdr.work_catalog"},
                          {"value", {{"groups", nlohmann::json::array()}}}};
  // A setting has a text key instead of a generated id, and its version is passed in by the
  // caller.
  auto change =
      Change::upsert(EntityType::setting, "pdr.work_catalog", 3, value, "updated", nullptr);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->entity_id, "pdr.work_catalog");
  EXPECT_EQ(change->entity_version, 3u);
  EXPECT_EQ(*json::dump(change->payload), R"({"key":"pdr.work_catalog","value":{"groups":[]}})");
  EXPECT_TRUE(change->details.is_null());

  nlohmann::json details = nlohmann::json::object();
  details["title"] = "Rechnung";
  details["sha256"] = std::string(64, '0');
  details["kind"] = "invoice";
  auto document = Change::upsert(EntityType::case_document, "id", 1, value, "added", details);
  // "kind" was added last but is written first, because the keys are sorted. The 17 characters are
  // the brace, six for the quoted key, the colon and nine for the quoted value.
  EXPECT_EQ(json::dump(document->details)->substr(0, 17), R"({"kind":"invoice")");
}

TEST(Change, PayloadThatCannotBeWrittenFailsTheChange) {
  // Never recorded with a null payload: the operation fails instead.
  auto record = Change::of_customer(client("M\xfcller"), "created", nullptr);
  ASSERT_FALSE(record);
  EXPECT_TRUE(record.error().is<Error::Serialization>());

  // The byte \xc3 opens a two-byte UTF-8 character that never follows. The lone \xfc above is "ü"
  // in Latin-1 but no valid UTF-8 either, and JSON text has to be UTF-8.
  nlohmann::json value = {{"key", "k"}, {"value", "\xc3"}};
  auto setting = Change::upsert(EntityType::setting, "k", 1, value, "updated", nullptr);
  ASSERT_FALSE(setting);
  EXPECT_TRUE(setting.error().is<Error::Serialization>());

  // The same name with "ü" as the two bytes \xc3\xbc is valid UTF-8 and goes through.
  EXPECT_TRUE(Change::of_customer(client("M\xc3\xbcller"), "created", nullptr));
}

}  // namespace
}  // namespace brenvolta_core
