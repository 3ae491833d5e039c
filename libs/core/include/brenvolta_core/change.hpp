#pragma once

// The records an operation leaves behind besides its data: the outbox event
// and the audit entry of every change, and the idempotency record of the
// operation itself.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_canonical.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_core::change {

// What kind of thing changed. The value is the number, the text is what the
// change tables store in `entity_type`.
enum class EntityType : std::uint8_t {
  customer = 0,
  vehicle = 1,
  job = 2,
  setting = 3,
  invoice_draft = 4,
  issued_document = 5,
  payment = 6,
  accounting_export = 7,
  job_calculation = 8,
  attachment = 9,
  case_document = 10,
  email_message = 11,
  employee = 12,
  payment_reminder = 13,
};

// "customer", "vehicle", … "payment_reminder".
std::string_view as_str(EntityType type);
// The stored text back, compared exactly; none for any other text.
std::optional<EntityType> parse_entity_type(std::string_view text);

// upsert for every creation and change, delete for a deleted entity.
enum class ChangeOperation : std::uint8_t { upsert = 0, remove = 1 };

// "upsert" or "delete".
std::string_view as_str(ChangeOperation operation);
std::optional<ChangeOperation> parse_change_operation(std::string_view text);

// The idempotency record of one operation id.
struct AppliedOperation {
  OperationId operation_id;
  OrganizationId organization_id;
  std::string command;       // the operation name, e.g. "customer.create"
  std::string request_hash;  // 64 lower-case hex digits
  std::string result;        // the result's compact JSON text
  ActorId actor_id;
  DeviceId device_id;
  Timestamp applied_at;

  // Organization, actor, device and time from the context.
  static AppliedOperation create(const OperationContext& ctx, OperationId operation_id,
                                 std::string command, std::string request_hash, std::string result);

  friend bool operator==(const AppliedOperation&, const AppliedOperation&) = default;
};

// One line of the audit log.
struct AuditEntry {
  AuditId id;
  OrganizationId organization_id;
  Timestamp at;
  ActorId actor_id;
  DeviceId device_id;
  OperationId operation_id;
  EntityType entity_type = EntityType::customer;
  std::string entity_id;
  std::uint64_t entity_version = 0;
  std::string action;      // one word of the action vocabulary
  nlohmann::json details;  // action-specific facts; null when none

  friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};

// One change event kept for a later synchronization.
struct OutboxEvent {
  EventId event_id;
  OrganizationId organization_id;
  EntityType entity_type = EntityType::customer;
  std::string entity_id;
  ChangeOperation operation = ChangeOperation::upsert;
  std::uint64_t entity_version = 0;
  std::uint32_t payload_version = 1;  // the version of the payload's form
  json::Canonical payload;            // the entity's full JSON form; {"id": …} for a deletion
  OperationId operation_id;
  ActorId actor_id;
  DeviceId device_id;
  Timestamp created_at;

  friend bool operator==(const OutboxEvent&, const OutboxEvent&) = default;
};

}  // namespace brenvolta_core::change

namespace brenvolta_core {
using change::AppliedOperation;
using change::AuditEntry;
using change::ChangeOperation;
using change::EntityType;
using change::OutboxEvent;
}  // namespace brenvolta_core
