#pragma once

#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/record.hpp>
#include <nlohmann/json.hpp>
#include <optional>

// Helpers of the JSON writers of customers, vehicles, employees and jobs.
namespace brenvolta_core::record_json {

// The value's JSON form, or null when absent: records write every key.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return nlohmann::ordered_json(*value);
}

// The six metadata members "version", "created_at", "updated_at",
// "created_by", "updated_by", "archived_at" (null while active) into either
// member sink (json::Writer or json::TreeMembers).
template <typename Sink>
void write_meta(Sink& out, const RecordMeta& meta) {
  out.field("version", meta.version);
  out.field("created_at", meta.created_at);
  out.field("updated_at", meta.updated_at);
  out.field("created_by", meta.created_by);
  out.field("updated_by", meta.updated_by);
  out.field("archived_at", meta.archived_at);
}

}  // namespace brenvolta_core::record_json
