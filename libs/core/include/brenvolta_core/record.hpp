#pragma once

// The metadata every changeable record carries, and the context of the
// operation that stamps it.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace brenvolta_core::record {

// The context of one operation, made once per operation and passed by
// reference to every step. Every stamp the operation writes uses `now`.
struct OperationContext {
  OrganizationId organization_id;  // every record and change of the operation belongs to it
  ActorId actor_id;                // the acting user
  DeviceId device_id;              // the device of the workspace
  Timestamp now;                   // read once when the context was made

  friend bool operator==(const OperationContext&, const OperationContext&) = default;
};

// Version, authorship and archive state of a record. Records are archived,
// never deleted (only an open invoice draft is deleted).
struct RecordMeta {
  std::uint64_t version = 0;             // 1 when created; +1 on every change
  Timestamp created_at;                  // never changes
  Timestamp updated_at;                  // equal to created_at on a new record
  ActorId created_by;                    // never changes
  ActorId updated_by;                    // equal to created_by on a new record
  std::optional<Timestamp> archived_at;  // absent while active

  // A new record: version 1, both times `ctx.now`, both actors `ctx.actor_id`,
  // not archived.
  static RecordMeta created(const OperationContext& ctx);
  // After one change (update, archiving or restoring): version + 1, updated
  // by the context; created_* and archived_at kept (the archiving and
  // restoring operations set or clear archived_at themselves).
  RecordMeta changed(const OperationContext& ctx) const;

  friend bool operator==(const RecordMeta&, const RecordMeta&) = default;
};

// Appends the six keys "version", "created_at", "updated_at", "created_by",
// "updated_by", "archived_at" (null while active) to a record's object.
void write_fields(nlohmann::ordered_json& out, const RecordMeta& meta);

// Binds the six keys to `reader` as the current flattened part: the first
// five required in that order, "archived_at" missing or null meaning active.
// The owning record calls reader.flatten() before it.
void add_fields(json::ObjectReader& reader, RecordMeta& meta);

}  // namespace brenvolta_core::record

namespace brenvolta_core {
using record::OperationContext;
using record::RecordMeta;
}  // namespace brenvolta_core
