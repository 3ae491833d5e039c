// The change log, idempotency log, counters and settings documents of
// SqliteTx: one or two statements each on the transaction's connection.
#include <brenvolta_core/change.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::ActorId;
using brenvolta_core::AppliedOperation;
using brenvolta_core::AuditEntry;
using brenvolta_core::DeviceId;
using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::OrganizationId;
using brenvolta_core::OutboxEvent;
using brenvolta_core::Result;
using brenvolta_core::ports::StoredSetting;
using brenvolta_core::time::Timestamp;

namespace {

// Each column is checked before it is assigned, and the first one that cannot be read ends the
// function with its error, so a half-filled operation is not returned.
DbResult<AppliedOperation> read_applied_operation(const sqlite::Row& row) {
  AppliedOperation op;
  auto id = rows::parse<OperationId>(row, "operation_id");
  if (!id) return db_fail(std::move(id).error());
  op.operation_id = *id;
  auto organization = rows::parse<OrganizationId>(row, "organization_id");
  if (!organization) return db_fail(std::move(organization).error());
  op.organization_id = *organization;
  auto command = row.text("command");
  if (!command) return db_fail(std::move(command).error());
  op.command = std::move(*command);
  auto hash = row.text("request_hash");
  if (!hash) return db_fail(std::move(hash).error());
  op.request_hash = std::move(*hash);
  auto result = row.text("result");
  if (!result) return db_fail(std::move(result).error());
  op.result = std::move(*result);
  auto actor = rows::parse<ActorId>(row, "actor_id");
  if (!actor) return db_fail(std::move(actor).error());
  op.actor_id = *actor;
  auto device = rows::parse<DeviceId>(row, "device_id");
  if (!device) return db_fail(std::move(device).error());
  op.device_id = *device;
  auto at = rows::parse<Timestamp>(row, "applied_at");
  if (!at) return db_fail(std::move(at).error());
  op.applied_at = *at;
  return op;
}

// The value is still JSON text here. Parsing is left to get_setting, because a row reader can
// return only database errors while a parse failure is an error of the core.
struct SettingRow {
  std::string value;
  std::int64_t version;
};

// Columns are read by position, so the SELECT in get_setting must keep value first and version
// second.
DbResult<SettingRow> read_setting_row(const sqlite::Row& row) {
  auto value = row.text(0);
  if (!value) return db_fail(std::move(value).error());
  auto version = row.integer(1);
  if (!version) return db_fail(std::move(version).error());
  return SettingRow{std::move(*value), *version};
}

}  // namespace

Result<void> SqliteTx::append_audit(const AuditEntry& entry) {
  // Version and details are converted before the insert, so an entry that cannot be represented is
  // refused without touching the log.
  const std::int64_t version = BRV_TRY(binding::version(entry.entity_version));
  const std::string details = BRV_TRY(brenvolta_core::json::dump(entry.details));
  BRV_TRY(db(conn_->execute(
      "INSERT INTO audit_log (id, organization_id, at, actor_id, device_id, operation_id,\n"
      "entity_type, entity_id, entity_version, action, details)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      sqlite::Params{entry.id.to_string(), entry.organization_id.to_string(), entry.at.to_string(),
                     entry.actor_id.to_string(), entry.device_id.to_string(),
                     entry.operation_id.to_string(),
                     std::string(brenvolta_core::change::as_str(entry.entity_type)),
                     entry.entity_id, version, entry.action, details})));
  return {};
}

Result<void> SqliteTx::append_outbox(const OutboxEvent& event) {
  const std::int64_t version = BRV_TRY(binding::version(event.entity_version));
  // The payload delivers its text or an error. That error already has the core type and is passed
  // on without the conversion that database errors need.
  const auto& payload = event.payload.text();
  if (!payload) return brenvolta_core::fail(payload.error());
  // The twelve values follow the column order of the statement. Entity type and operation are
  // stored as their text names, and the payload version is widened to the integer type of the
  // binding.
  BRV_TRY(db(conn_->execute(
      "INSERT INTO sync_outbox (event_id, organization_id, entity_type, entity_id, operation,\n"
      "entity_version, payload_version, payload, operation_id, actor_id, device_id, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      sqlite::Params{event.event_id.to_string(), event.organization_id.to_string(),
                     std::string(brenvolta_core::change::as_str(event.entity_type)),
                     event.entity_id, std::string(brenvolta_core::change::as_str(event.operation)),
                     version, static_cast<std::int64_t>(event.payload_version), *payload,
                     event.operation_id.to_string(), event.actor_id.to_string(),
                     event.device_id.to_string(), event.created_at.to_string()})));
  return {};
}

Result<std::optional<AppliedOperation>> SqliteTx::find_operation(const OperationId& operation_id) {
  // query_applied_operation
  auto stmt = BRV_TRY(
      db(conn_->prepare("SELECT operation_id, organization_id, command, request_hash, result,\n"
                        "actor_id, device_id, applied_at\n"
                        "FROM applied_operation WHERE operation_id = ?1")));
  // The search uses the operation id alone, and the organization is part of the returned record.
  // An id that was not recorded gives an empty optional instead of an error.
  return db(optional_row(read_first_row(stmt, {operation_id.to_string()}, read_applied_operation)));
}

Result<void> SqliteTx::record_operation(const AppliedOperation& operation) {
  // There is no conflict clause, so a violated constraint comes back as an error instead of being
  // passed over.
  BRV_TRY(db(conn_->execute(
      "INSERT INTO applied_operation (operation_id, organization_id, command, request_hash,\n"
      "result, actor_id, device_id, applied_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      sqlite::Params{operation.operation_id.to_string(), operation.organization_id.to_string(),
                     operation.command, operation.request_hash, operation.result,
                     operation.actor_id.to_string(), operation.device_id.to_string(),
                     operation.applied_at.to_string()})));
  // Kept in the transaction object only once the insert has succeeded, so it matches the row
  // written in this transaction.
  recorded_result_ = operation.result;
  return {};
}

// Draws the next number of a counter, kept per organization and series. The counter row stores the
// number to be given out next. On first use it is created with 1, the update raises it to 2 and
// returns 2 - 1 = 1; the next call raises it to 3 and returns 2. Both statements belong to the
// transaction, so a rollback also takes back the drawn number.
Result<std::uint64_t> SqliteTx::next_sequence_value(const OrganizationId& organization_id,
                                                    std::string_view counter) {
  // Both statements use the same ?1 and ?2, so one list serves for both.
  const sqlite::Params params{organization_id.to_string(), std::string(counter)};
  // Creates the counter on first use. For an existing one the conflict clause leaves the value
  // alone, and without it the second draw would fail or start again.
  BRV_TRY(
      db(conn_->execute("INSERT INTO number_sequence (organization_id, series, next_value)\n"
                        "VALUES (?1, ?2, 1) ON CONFLICT DO NOTHING",
                        params)));
  // query_next_sequence_value
  auto stmt =
      BRV_TRY(db(conn_->prepare("UPDATE number_sequence SET next_value = next_value + 1\n"
                                "WHERE organization_id = ?1 AND series = ?2\n"
                                "RETURNING next_value - 1")));
  // SQLite applies the whole UPDATE before it hands out the first RETURNING row, so reading that
  // one row is enough to have the counter raised.
  const std::int64_t value = BRV_TRY(
      db(read_first_row(stmt, params, [](const sqlite::Row& row) { return row.integer(0); })));
  // A negative counter is reported as an error and not clamped to 0 as versions are, because 0
  // would be taken for a drawn number.
  if (value < 0) return fail(Error::storage("invalid sequence value"));
  return static_cast<std::uint64_t>(value);
}

Result<std::optional<StoredSetting>> SqliteTx::get_setting(const OrganizationId& organization_id,
                                                           std::string_view key) {
  // query_setting_row
  auto stmt =
      BRV_TRY(db(conn_->prepare("SELECT value, version FROM organization_setting\n"
                                "WHERE organization_id = ?1 AND key = ?2")));
  const std::optional<SettingRow> row = BRV_TRY(db(optional_row(
      read_first_row(stmt, {organization_id.to_string(), std::string(key)}, read_setting_row))));
  // A setting that was not stored yet is a normal answer, not an error; put_setting relies on this
  // for its conflict report.
  if (!row) return std::optional<StoredSetting>();
  // Stored text that is not valid JSON ends the call with an error, so it cannot be mistaken for a
  // missing setting.
  nlohmann::json value = BRV_TRY(brenvolta_core::json::parse(row->value));
  const std::uint64_t version = row->version < 0 ? 0 : static_cast<std::uint64_t>(row->version);
  return std::optional<StoredSetting>(StoredSetting{std::move(value), version});
}

// Creates a setting when no expected version is given, and otherwise replaces it only if the
// stored version equals the expected one. Returns the version now stored. With expected 3 and a
// row at 3 the row moves to 4 and 4 is returned; with a row at 5 nothing changes and the conflict
// names 3 and 5.
Result<std::uint64_t> SqliteTx::put_setting(const OperationContext& context, std::string_view key,
                                            const nlohmann::json& value,
                                            std::optional<std::uint64_t> expected_version) {
  const std::string text = BRV_TRY(brenvolta_core::json::dump(value));
  // These five values are ?1 to ?5 in both statements below, which is why the UPDATE numbers its
  // parameters out of reading order.
  sqlite::Params params{context.organization_id.to_string(), std::string(key), text,
                        context.now.to_string(), context.actor_id.to_string()};
  std::int64_t changed = 0;
  if (!expected_version) {
    // An existing key is left as it is and counts as no change, so creating a setting twice ends
    // in the conflict below and does not overwrite the first value.
    changed = BRV_TRY(db(conn_->execute(
        "INSERT INTO organization_setting (organization_id, key, value, version, updated_at,\n"
        "updated_by)\n"
        "VALUES (?1, ?2, ?3, 1, ?4, ?5) ON CONFLICT DO NOTHING",
        params)));
  } else {
    const std::int64_t expected = BRV_TRY(binding::version(*expected_version));
    // Added only on this path: the INSERT has five parameters, and SQLite rejects a binding beyond
    // the last one. The explicit type selects the integer alternative of the value.
    params.emplace_back(std::in_place_type<std::int64_t>, expected);
    changed = BRV_TRY(db(
        conn_->execute("UPDATE organization_setting\n"
                       "SET value = ?3, version = version + 1, updated_at = ?4, updated_by = ?5\n"
                       "WHERE organization_id = ?1 AND key = ?2 AND version = ?6",
                       params)));
  }
  // Read back on the same connection, so it sees the write just made. The one read serves both
  // outcomes: the new version on success, the version found on a conflict.
  const std::optional<StoredSetting> stored = BRV_TRY(get_setting(context.organization_id, key));
  if (changed == 1 && stored) return stored->version;
  // In this report 0 stands for no version: as the expected one it means that the caller wanted to
  // create the setting, as the current one that no row exists.
  return fail(Error::conflict("setting", std::string(key), expected_version.value_or(0),
                              stored ? stored->version : 0));
}

}  // namespace brenvolta_store
