/*
 * Creates the workspace of a store once and reads it back, alone or with the store's status.
 * create_workspace writes the organization, device, actor and workspace rows inside the
 * transaction it is given and leaves the commit to the caller. read_workspace and read_status run
 * different queries but decode the workspace through the same read_workspace_row, so both must
 * select the columns it looks up by name. Before creation, read_workspace gives an empty optional
 * while read_status still gives its figures.
 */
#include <brenvolta_core/validation.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <brenvolta_store/workspace.hpp>

namespace brenvolta_store::workspace {

using brenvolta_core::ActorId;
using brenvolta_core::DeviceId;
using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_core::WorkspaceId;
using brenvolta_core::time::Timestamp;

namespace {

// Text for which clean yields no value becomes an empty string, so such a name is stored as empty
// text and not refused here.
std::string trimmed(const std::string& text) {
  return brenvolta_core::validation::clean(std::string_view(text)).value_or(std::string());
}

// Decoding stops at the first column that fails and returns its error, so a half-filled Workspace
// never leaves this function.
DbResult<Workspace> read_workspace_row(const sqlite::Row& row) {
  Workspace w;
  auto id = rows::parse<WorkspaceId>(row, "id");
  if (!id) return db_fail(std::move(id).error());
  w.id = *id;
  auto organization = rows::parse<OrganizationId>(row, "organization_id");
  if (!organization) return db_fail(std::move(organization).error());
  w.organization_id = *organization;
  auto name = row.text("name");
  if (!name) return db_fail(std::move(name).error());
  w.organization_name = std::move(*name);
  auto device = rows::parse<DeviceId>(row, "device_id");
  if (!device) return db_fail(std::move(device).error());
  w.device_id = *device;
  auto actor = rows::parse<ActorId>(row, "local_actor_id");
  if (!actor) return db_fail(std::move(actor).error());
  w.local_actor_id = *actor;
  auto created = rows::parse<Timestamp>(row, "created_at");
  if (!created) return db_fail(std::move(created).error());
  w.created_at = *created;
  return w;
}

}  // namespace

Result<Workspace> create_workspace(SqliteTx& tx, const WorkspaceInit& init) {
  sqlite::Connection& conn = tx.connection();

  // query_workspace_exists
  {
    // EXISTS gives one row, 0 or 1, even for an empty table, so read_first_row has a row to read.
    auto stmt = BRV_TRY(db(conn.prepare("SELECT EXISTS (SELECT 1 FROM workspace)")));
    const bool exists = BRV_TRY(
        db(read_first_row(stmt, {}, [](const sqlite::Row& row) { return row.boolean(0); })));
    if (exists) return fail(Error::rule("workspace_already_initialized"));
  }

  // One text stamp serves all four rows. Parsing it back gives the returned workspace the value a
  // later read finds in the stored text, without any finer precision the clock may have had.
  const std::string now = Timestamp::now().to_string();
  Workspace w;
  w.organization_id = OrganizationId::new_id();
  w.device_id = DeviceId::new_id();
  w.local_actor_id = ActorId::new_id();
  w.organization_name = trimmed(init.organization_name);
  w.created_at = *Timestamp::parse(now);

  // The organization goes first, since the three rows after it carry its id.
  BRV_TRY(
      db(conn.execute("INSERT INTO organization (id, name, created_at) VALUES (?1, ?2, ?3)",
                      sqlite::Params{w.organization_id.to_string(), w.organization_name, now})));
  BRV_TRY(
      db(conn.execute("INSERT INTO device (id, organization_id, display_name, registered_at) "
                      "VALUES (?1, ?2, ?3, ?4)",
                      sqlite::Params{w.device_id.to_string(), w.organization_id.to_string(),
                                     trimmed(init.device_name), now})));
  BRV_TRY(
      db(conn.execute("INSERT INTO actor (id, organization_id, kind, display_name, created_at) "
                      "VALUES (?1, ?2, 'local_owner', ?3, ?4)",
                      sqlite::Params{w.local_actor_id.to_string(), w.organization_id.to_string(),
                                     trimmed(init.owner_display_name), now})));
  // The workspace row names the other three and so comes last. It is also the one the check at the
  // top looks for, which makes a second call fail.
  w.id = WorkspaceId::new_id();
  BRV_TRY(db(conn.execute(
      "INSERT INTO workspace (id, organization_id, device_id, local_actor_id, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      sqlite::Params{w.id.to_string(), w.organization_id.to_string(), w.device_id.to_string(),
                     w.local_actor_id.to_string(), now})));
  return w;
}

// The two figures of the status that change while the store is open, as
// the columns "schema_version" and "pending".
#define BRV_STATUS_FIGURES                                                        \
  "(SELECT COALESCE(MAX(version), 0) FROM schema_migration) AS schema_version,\n" \
  "(SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending') AS pending"

namespace {

// The status comes in with its workspace already set or left empty, and only the figures are
// added. COUNT is never null or negative, so the cast to unsigned keeps its value; an empty
// schema_migration gives version 0 through COALESCE.
DbResult<WorkspaceStatus> read_figures(const sqlite::Row& row, WorkspaceStatus status) {
  auto version = row.integer("schema_version");
  if (!version) return db_fail(std::move(version).error());
  status.schema_version = *version;
  auto pending = row.integer("pending");
  if (!pending) return db_fail(std::move(pending).error());
  status.pending_sync_events = static_cast<std::uint64_t>(*pending);
  return status;
}

}  // namespace

Result<WorkspaceStatus> read_status(sqlite::Connection& conn) {
  // The workspace columns come first, at the indices read_workspace gives
  // them. The name is null unless both the workspace and its organization
  // exist, which is when read_workspace finds a row.
  auto stmt = BRV_TRY(db(
      conn.prepare("SELECT w.id, w.organization_id, o.name, w.device_id, w.local_actor_id, "
                   "w.created_at,\n" BRV_STATUS_FIGURES "\nFROM (SELECT 1) LEFT JOIN workspace w\n"
                   "LEFT JOIN organization o ON o.id = w.organization_id")));
  return db(read_first_row(stmt, {}, [](const sqlite::Row& row) -> DbResult<WorkspaceStatus> {
    WorkspaceStatus status;
    // Column 2 is o.name. With an empty workspace table the SELECT 1 still yields one row with its
    // joined columns null, so the workspace stays unset and the figures are read all the same.
    if (row.type(2) != sqlite::ColumnType::Null) {
      auto workspace = read_workspace_row(row);
      if (!workspace) return db_fail(std::move(workspace).error());
      status.workspace = std::move(*workspace);
    }
    return read_figures(row, std::move(status));
  }));
}

#undef BRV_STATUS_FIGURES

Result<std::optional<Workspace>> read_workspace(sqlite::Connection& conn) {
  // query_workspace_row
  auto stmt = BRV_TRY(
      db(conn.prepare("SELECT w.id, w.organization_id, o.name, w.device_id, w.local_actor_id,\n"
                      "w.created_at\n"
                      "FROM workspace w JOIN organization o ON o.id = w.organization_id")));
  // The inner join gives no row when the workspace or its organization is missing, and
  // optional_row turns that outcome into an empty optional.
  return db(optional_row(read_first_row(stmt, {}, read_workspace_row)));
}

}  // namespace brenvolta_store::workspace
