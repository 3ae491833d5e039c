// Building changes and the two records each change is written as.
#include <brenvolta_core/services/change.hpp>
#include <utility>

namespace brenvolta_core::services {

Result<nlohmann::json> payload_of(const nlohmann::json& value) {
  BRV_TRY(json::dump(value));  // refuses what cannot be written later
  return value;
}

Result<nlohmann::json> payload_of(const nlohmann::ordered_json& value) {
  // nlohmann::json keeps object keys sorted while ordered_json keeps them as inserted, so the
  // payload does not depend on the order in which fields were written.
  return json::sorted(value);
}

// Copies the payload, so the change stays complete and can be used again.
OutboxEvent Change::outbox_event(const OperationContext& ctx, OperationId operation_id,
                                 EventId event_id) const& {
  return OutboxEvent{
      event_id, ctx.organization_id, entity_type,  entity_id,     operation, entity_version, 1,
      payload,  operation_id,        ctx.actor_id, ctx.device_id, ctx.now};
}

// Moves the payload out and copies the other fields. audit_entry still gives a full entry
// afterwards, because it does not read the payload.
OutboxEvent Change::outbox_event(const OperationContext& ctx, OperationId operation_id,
                                 EventId event_id) && {
  return OutboxEvent{
      event_id, ctx.organization_id, entity_type,  entity_id,    operation,     entity_version,
      1,        std::move(payload),  operation_id, ctx.actor_id, ctx.device_id, ctx.now};
}

// Takes action and details, which the outbox event leaves out, and omits the payload.
AuditEntry Change::audit_entry(const OperationContext& ctx, OperationId operation_id,
                               AuditId audit_id) const {
  return AuditEntry{audit_id,     ctx.organization_id, ctx.now,   ctx.actor_id,   ctx.device_id,
                    operation_id, entity_type,         entity_id, entity_version, action,
                    details};
}

}  // namespace brenvolta_core::services
