/*
 * Reads two logs: the audit trail of one entity and the outbox of events with their sending state.
 * Each query maps its rows through a reader that checks the columns one after another and gives up
 * at the first that does not convert, so a caller gets either complete records or an error. The
 * outbox can be listed or merely counted, and both use the same optional status filter.
 */
#include <brenvolta_store/queries/history.hpp>
#include <brenvolta_store/queries/search.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <limits>

namespace brenvolta_store::queries {
namespace {

using brenvolta_core::Result;

// Oldest entry first; the entity version orders entries that carry the same time. The inner join
// means an entry is listed only if its actor exists.
constexpr std::string_view kAuditStatement =
    "SELECT l.at, a.display_name, l.entity_version, l.action, l.details\n"
    "  FROM audit_log l JOIN actor a ON a.id = l.actor_id\n"
    "  WHERE l.entity_type = ?1 AND l.entity_id = ?2\n"
    "  ORDER BY l.at, l.entity_version";

// A NULL ?1 switches the filter off, so one statement serves both the full list and a single
// status. A plain "status = NULL" would match no row.
constexpr std::string_view kOutboxStatement =
    "SELECT seq, event_id, entity_type, entity_id, operation, entity_version,\n"
    "  payload_version, payload, status, attempts, created_at\n"
    "  FROM sync_outbox WHERE ?1 IS NULL OR status = ?1 ORDER BY seq";

// Keep this condition the same as in the listing above, or the count and the list will disagree.
constexpr std::string_view kOutboxCountStatement =
    "SELECT COUNT(*) FROM sync_outbox WHERE ?1 IS NULL OR status = ?1";

// The named INTEGER column as an unsigned 32-bit number; out of range fails
// like u64_col.
DbResult<std::uint32_t> u32_col(const sqlite::Row& row, std::string_view column) {
  auto value = rows::u64_col(row, column);
  if (!value) return db_fail(std::move(value).error());
  // Checked before the cast, which would otherwise wrap silently: 4294967296 would become 0.
  if (*value > std::numeric_limits<std::uint32_t>::max()) {
    return db_fail(DbError::conversion("Text", 0, rows::kOutOfRange));
  }
  return static_cast<std::uint32_t>(*value);
}

// Each value is tested before it is moved into the record, since a failed result holds an error
// and no value to take.
DbResult<AuditRecord> read_audit_record(const sqlite::Row& row) {
  AuditRecord out;
  auto at = rows::parse<brenvolta_core::Timestamp>(row, "at");
  if (!at) return db_fail(std::move(at).error());
  out.at = *at;
  auto name = row.text("display_name");
  if (!name) return db_fail(std::move(name).error());
  out.display_name = std::move(*name);
  auto version = rows::u64_col(row, "entity_version");
  if (!version) return db_fail(std::move(version).error());
  out.entity_version = *version;
  auto action = row.text("action");
  if (!action) return db_fail(std::move(action).error());
  out.action = std::move(*action);
  auto details = json_col(row, "details");
  if (!details) return db_fail(std::move(details).error());
  out.details = std::move(*details);
  return out;
}

// Reads the columns by name, so their order in the statement may change, but a renamed or dropped
// column makes every read fail.
DbResult<OutboxRecord> read_outbox_record(const sqlite::Row& row) {
  OutboxRecord out;
  auto seq = row.integer("seq");
  if (!seq) return db_fail(std::move(seq).error());
  out.seq = *seq;
  auto event_id = rows::parse<brenvolta_core::EventId>(row, "event_id");
  if (!event_id) return db_fail(std::move(event_id).error());
  out.event_id = *event_id;
  // The three plain text columns differ only in name and target, so each name is paired with a
  // pointer to the member it fills.
  for (auto [column, field] :
       {std::pair{"entity_type", &out.entity_type}, std::pair{"entity_id", &out.entity_id},
        std::pair{"operation", &out.operation}}) {
    auto text = row.text(column);
    if (!text) return db_fail(std::move(text).error());
    *field = std::move(*text);
  }
  auto entity_version = rows::u64_col(row, "entity_version");
  if (!entity_version) return db_fail(std::move(entity_version).error());
  out.entity_version = *entity_version;
  auto payload_version = u32_col(row, "payload_version");
  if (!payload_version) return db_fail(std::move(payload_version).error());
  out.payload_version = *payload_version;
  auto payload = json_col(row, "payload");
  if (!payload) return db_fail(std::move(payload).error());
  out.payload = std::move(*payload);
  auto status = row.text("status");
  if (!status) return db_fail(std::move(status).error());
  out.status = std::move(*status);
  auto attempts = u32_col(row, "attempts");
  if (!attempts) return db_fail(std::move(attempts).error());
  out.attempts = *attempts;
  auto created_at = rows::parse<brenvolta_core::Timestamp>(row, "created_at");
  if (!created_at) return db_fail(std::move(created_at).error());
  out.created_at = *created_at;
  return out;
}

// Turns a missing filter into the NULL that the statements test for, and copies the text so the
// bound value does not depend on the caller's view. An empty but present text is a real filter,
// not the absence of one.
sqlite::Value optional_text(const std::optional<std::string_view>& text) {
  if (!text) return sqlite::Null{};
  return std::string(*text);
}

}  // namespace

Result<std::vector<AuditRecord>> audit_trail(Store& store, std::string_view entity_type,
                                             std::string_view entity_id) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kAuditStatement)));
  return db(
      read_all_rows(stmt, {std::string(entity_type), std::string(entity_id)}, read_audit_record));
}

// Ascending sequence numbers give the order in which the events are numbered, whatever their
// status.
Result<std::vector<OutboxRecord>> outbox(Store& store, std::optional<std::string_view> status) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kOutboxStatement)));
  return db(read_all_rows(stmt, {optional_text(status)}, read_outbox_record));
}

Result<std::uint64_t> count_outbox(Store& store, std::optional<std::string_view> status) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kOutboxCountStatement)));
  auto count = BRV_TRY(db(read_first_row(
      stmt, {optional_text(status)},
      [](const sqlite::Row& row) -> DbResult<std::int64_t> { return row.integer(0); })));
  // COUNT is never negative, so the conversion to unsigned cannot change the value.
  return static_cast<std::uint64_t>(count);
}

}  // namespace brenvolta_store::queries
