#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <brenvolta_store/tx.hpp>
#include <cstdint>
#include <optional>
#include <string>

// The workspace: the identity of this local installation, one organization,
// the device the database lives on and one local owner who acts for every
// change. A database holds at most one; it is created once and never changed.
namespace brenvolta_store {

// The first-run set-up's three names, as the user typed them.
struct WorkspaceInit {
  std::string organization_name;   // becomes organization.name
  std::string device_name;         // becomes device.display_name
  std::string owner_display_name;  // becomes the local owner's actor.display_name
};

// The workspace as the store reports it (tables workspace and organization).
struct Workspace {
  brenvolta_core::WorkspaceId id;
  brenvolta_core::OrganizationId organization_id;
  std::string organization_name;
  brenvolta_core::DeviceId device_id;
  brenvolta_core::ActorId local_actor_id;
  brenvolta_core::time::Timestamp created_at;

  friend bool operator==(const Workspace&, const Workspace&) = default;
};

// What the application's status shows of the database, read in one statement.
struct WorkspaceStatus {
  std::optional<Workspace> workspace;     // none while the database has none
  std::int64_t schema_version = 0;        // as migrations::current_version
  std::uint64_t pending_sync_events = 0;  // outbox events in status "pending"
};

namespace workspace {

// Writes the four rows of a new workspace inside `tx`: the organization, the
// device, the local owner (kind "local_owner") and the workspace row, all
// stamped with one time, the names trimmed of white space. Refuses with
// Error::Rule "workspace_already_initialized" when a workspace exists. Does
// not validate the names and writes nothing else. Returns the values written.
brenvolta_core::Result<Workspace> create_workspace(SqliteTx& tx, const WorkspaceInit& init);

// The workspace of the database, or none while there is none
// (query_workspace_row); a row that does not parse is Error::Storage.
brenvolta_core::Result<std::optional<Workspace>> read_workspace(sqlite::Connection& conn);

// The workspace as read_workspace reads it, the schema version and the number
// of pending outbox events, from one snapshot; a failure is Error::Storage.
brenvolta_core::Result<WorkspaceStatus> read_status(sqlite::Connection& conn);

}  // namespace workspace

}  // namespace brenvolta_store
