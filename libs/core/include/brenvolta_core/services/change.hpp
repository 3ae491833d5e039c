#pragma once

// Change: the description of one change an operation makes, from which the
// operation writes one outbox event and one audit entry.
#include <brenvolta_core/change.hpp>
#include <brenvolta_core/json_canonical.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace brenvolta_core::services {

// A value's JSON form as a generic value (object keys in ascending byte
// order at every level), the form settings documents are stored in. A value
// that cannot be written as JSON (a text that is no valid UTF-8) fails with
// Error::Serialization before anything is written. (A change's payload is
// its canonical text: see json::canonical.)
Result<nlohmann::json> payload_of(const nlohmann::json& value);
Result<nlohmann::json> payload_of(const nlohmann::ordered_json& value);
template <typename T>
Result<nlohmann::json> payload_of(const T& record) {
  return json::to_value(record);
}

struct Change {
  EntityType entity_type = EntityType::customer;
  std::string entity_id;             // the id's text form; for a settings document its key
  json::Canonical payload;           // goes to the outbox event
  nlohmann::json details;            // goes to the audit entry; null when none
  std::string action;                // goes to the audit entry
  std::uint64_t entity_version = 0;  // goes to both
  ChangeOperation operation = ChangeOperation::upsert;  // goes to the outbox event

  // The upsert change of any entity, the payload being `value`'s JSON form
  // in canonical text (json::canonical; it fails as payload_of does).
  // Settings writes pass the object {"key", "value"}.
  template <typename T>
  static Result<Change> upsert(EntityType type, std::string entity_id, std::uint64_t version,
                               const T& value, std::string action, nlohmann::json details) {
    auto payload = BRV_TRY(json::canonical(value));
    return upsert_canonical(type, std::move(entity_id), version, std::move(payload),
                            std::move(action), std::move(details));
  }
  // The same with the payload written already.
  static Change upsert_canonical(EntityType type, std::string entity_id, std::uint64_t version,
                                 json::Canonical payload, std::string action,
                                 nlohmann::json details) {
    return Change{
        type,    std::move(entity_id),   std::move(payload), std::move(details), std::move(action),
        version, ChangeOperation::upsert};
  }

  // The upsert change of a record with an `id` and a RecordMeta `meta`:
  // entity id the id's text, entity version the record's version, payload the
  // record's JSON form.
  template <typename R>
  static Result<Change> of_record(EntityType type, const R& record, std::string action,
                                  nlohmann::json details) {
    auto payload = BRV_TRY(json::canonical(record));
    return of_record(type, record, std::move(payload), std::move(action), std::move(details));
  }
  // The same with the record's payload written already.
  template <typename R>
  static Change of_record(EntityType type, const R& record, json::Canonical payload,
                          std::string action, nlohmann::json details) {
    return upsert_canonical(type, record.id.to_string(), record.meta.version, std::move(payload),
                            std::move(action), std::move(details));
  }
  template <typename Customer>
  static Result<Change> of_customer(const Customer& customer, std::string action,
                                    nlohmann::json details) {
    return of_record(EntityType::customer, customer, std::move(action), std::move(details));
  }
  template <typename Vehicle>
  static Result<Change> of_vehicle(const Vehicle& vehicle, std::string action,
                                   nlohmann::json details) {
    return of_record(EntityType::vehicle, vehicle, std::move(action), std::move(details));
  }
  template <typename Employee>
  static Result<Change> of_employee(const Employee& employee, std::string action,
                                    nlohmann::json details) {
    return of_record(EntityType::employee, employee, std::move(action), std::move(details));
  }
  template <typename Job>
  static Result<Change> of_job(const Job& job, std::string action, nlohmann::json details) {
    return of_record(EntityType::job, job, std::move(action), std::move(details));
  }

  // The outbox event of this change under the operation `operation_id`:
  // organization, actors and time from the context, payload version 1.
  OutboxEvent outbox_event(const OperationContext& ctx, OperationId operation_id,
                           EventId event_id) const&;
  // The same event with the payload moved into it instead of copied; the
  // rest of the change stays as it is, so its audit entry can still be made.
  OutboxEvent outbox_event(const OperationContext& ctx, OperationId operation_id,
                           EventId event_id) &&;
  // The audit entry of this change, stamped the same way.
  AuditEntry audit_entry(const OperationContext& ctx, OperationId operation_id,
                         AuditId audit_id) const;

  friend bool operator==(const Change&, const Change&) = default;
};

}  // namespace brenvolta_core::services
