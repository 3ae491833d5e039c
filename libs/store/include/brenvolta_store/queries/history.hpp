#pragma once

// The change history of the workspace: the audit trail of one record and the
// change events in the outbox.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/store.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_store::queries {

// One audit entry as the history view shows it.
struct AuditRecord {
  brenvolta_core::Timestamp at;      // when the change was made
  std::string display_name;          // of the actor who made it
  std::uint64_t entity_version = 0;  // the record's version after the change
  std::string action;                // "created", "updated", …
  nlohmann::json details;            // action-specific facts, null when none

  friend bool operator==(const AuditRecord&, const AuditRecord&) = default;
};

// One change event of the outbox.
struct OutboxRecord {
  std::int64_t seq = 0;  // the outbox's running number
  brenvolta_core::EventId event_id;
  std::string entity_type;
  std::string entity_id;
  std::string operation;  // "upsert" or "delete"
  std::uint64_t entity_version = 0;
  std::uint32_t payload_version = 0;
  nlohmann::json payload;
  std::string status;  // "pending", "in_flight", "acked", "rejected"
  std::uint32_t attempts = 0;
  brenvolta_core::Timestamp created_at;

  friend bool operator==(const OutboxRecord&, const OutboxRecord&) = default;
};

// The audit entries whose entity type and id equal the two texts exactly
// (of every organization), oldest first, entries of one instant by version.
// Entries whose actor row is missing are left out.
brenvolta_core::Result<std::vector<AuditRecord>> audit_trail(Store& store,
                                                             std::string_view entity_type,
                                                             std::string_view entity_id);

// Every change event, or those whose status equals `status`, by seq.
brenvolta_core::Result<std::vector<OutboxRecord>> outbox(Store& store,
                                                         std::optional<std::string_view> status);

// The number of change events, or of those whose status equals `status`,
// counted by the database without reading any event.
brenvolta_core::Result<std::uint64_t> count_outbox(Store& store,
                                                   std::optional<std::string_view> status);

}  // namespace brenvolta_store::queries
