#include <brenvolta_core/json_read.hpp>
#include <brenvolta_desktop/commands/workspace.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_desktop/version.hpp>
#include <brenvolta_store/queries/history.hpp>
#include <brenvolta_store/restore.hpp>

namespace brenvolta_desktop_lib::commands::workspace {

namespace {

using brenvolta_store::Store;

struct StoreFacts {
  std::optional<brenvolta_store::Workspace> workspace;
  std::int64_t schema_version = 0;
  std::uint64_t pending_sync_events = 0;
};

CommandResult<StoreFacts> read_facts(state::AppState& state) {
  return state.with([](Store& store) -> CommandResult<StoreFacts> {
    StoreFacts facts;
    auto workspace = store.workspace();
    if (!workspace) return fail(CommandError::from(std::move(workspace).error()));
    facts.workspace = std::move(workspace).value();
    auto version = store.schema_version();
    if (!version) return fail(CommandError::from(std::move(version).error()));
    facts.schema_version = *version;
    auto pending = brenvolta_store::queries::count_outbox(store, "pending");
    if (!pending) return fail(CommandError::from(std::move(pending).error()));
    facts.pending_sync_events = *pending;
    return facts;
  });
}

}  // namespace

WorkspaceDto WorkspaceDto::of(const brenvolta_store::Workspace& workspace) {
  return {workspace.id.to_string(), workspace.organization_id.to_string(),
          workspace.organization_name, workspace.device_id.to_string(), workspace.created_at};
}

void to_json(nlohmann::ordered_json& out, const WorkspaceDto& dto) {
  out = nlohmann::ordered_json::object();
  out["id"] = dto.id;
  out["organization_id"] = dto.organization_id;
  out["organization_name"] = dto.organization_name;
  out["device_id"] = dto.device_id;
  out["created_at"] = dto.created_at;
}

void to_json(nlohmann::ordered_json& out, const AppStatus& status) {
  out = nlohmann::ordered_json::object();
  out["state"] = status.state;
  out["workspace"] = nullptr;
  if (status.workspace) out["workspace"] = *status.workspace;
  out["error"] = nullptr;
  if (status.error) out["error"] = *status.error;
  out["database_path"] = status.database_path;
  out["schema_version"] = nullptr;
  if (status.schema_version) out["schema_version"] = *status.schema_version;
  out["supported_schema_version"] = status.supported_schema_version;
  out["pending_sync_events"] = nullptr;
  if (status.pending_sync_events) out["pending_sync_events"] = *status.pending_sync_events;
  out["app_version"] = status.app_version;
}

brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, InitInput& out) {
  return brenvolta_core::json::ObjectReader(in, "InitInput")
      .required("organization_name", out.organization_name)
      .required("owner_display_name", out.owner_display_name)
      .required("device_name", out.device_name)
      .finish();
}

AppStatus app_status(state::AppState& state) {
  AppStatus status;
  status.database_path = text::display(state.path());
  status.supported_schema_version = kSupportedSchemaVersion;
  status.app_version = std::string(kAppVersion);

  auto facts = read_facts(state);
  if (facts) {
    status.state = facts->workspace ? "ready" : "needs_setup";
    if (facts->workspace) status.workspace = WorkspaceDto::of(*facts->workspace);
    status.schema_version = facts->schema_version;
    status.pending_sync_events = facts->pending_sync_events;
    return status;
  }
  // The stored open error wins over the access error, and from now on the
  // slot holds whichever was reported.
  std::optional<CommandError> reported = state.take_open_error();
  if (!reported) reported = std::move(facts).error();
  state.set_open_error(reported);
  status.state = "error";
  reported->fields.clear();
  status.error = std::move(reported);
  return status;
}

CommandResult<WorkspaceDto> initialize_workspace(state::AppState& state, const InitInput& input) {
  return state.with([&](Store& store) -> CommandResult<WorkspaceDto> {
    auto workspace = store.initialize_workspace(
        {input.organization_name, input.device_name, input.owner_display_name});
    if (!workspace) return fail(CommandError::from(std::move(workspace).error()));
    return WorkspaceDto::of(*workspace);
  });
}

CommandResult<std::string> recover_restore(state::AppState& state) {
  auto outcome = brenvolta_store::backup::recover_interrupted_restore(state.path());
  if (!outcome) return fail(CommandError::from(std::move(outcome).error()));
  state.reopen();
  return std::string(brenvolta_store::backup::outcome_name(*outcome));
}

}  // namespace brenvolta_desktop_lib::commands::workspace
