// Record metadata: stamping and its flattened JSON keys.
#include <brenvolta_core/record.hpp>

#include "record_json.hpp"

namespace brenvolta_core::record {

// First version is 1; both times and both actors are equal, and archived_at is empty.
RecordMeta RecordMeta::created(const OperationContext& ctx) {
  return RecordMeta{1, ctx.now, ctx.now, ctx.actor_id, ctx.actor_id, std::nullopt};
}

// Works on a copy: creation data and archived_at carry over, so changing an archived record does
// not reactivate it.
RecordMeta RecordMeta::changed(const OperationContext& ctx) const {
  RecordMeta next = *this;
  next.version = version + 1;
  next.updated_at = ctx.now;
  next.updated_by = ctx.actor_id;
  return next;
}

void write_fields(nlohmann::ordered_json& out, const RecordMeta& meta) {
  json::TreeMembers members(out);
  record_json::write_meta(members, meta);
}

// Only registers the keys; the caller must still call finish() on the reader.
void add_fields(json::ObjectReader& reader, RecordMeta& meta) {
  reader.required("version", meta.version)
      .required("created_at", meta.created_at)
      .required("updated_at", meta.updated_at)
      .required("created_by", meta.created_by)
      .required("updated_by", meta.updated_by)
      .optional("archived_at", meta.archived_at);
}

}  // namespace brenvolta_core::record
