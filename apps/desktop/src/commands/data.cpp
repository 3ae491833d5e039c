/*
 * Moves data between the store and folders or files the user picks: backup, restore, a JSON export
 * of the data and the bookkeeping export with its account mapping. A restore takes two calls that
 * share the pending folder in AppState: choose_backup_for_restore verifies and remembers it, then
 * confirm_restore takes it and replaces the database, or cancel_restore clears it. The bookkeeping
 * export is split as well, since execute_export runs it and save_export later writes its recorded
 * content to a file. A cancelled dialog gives an empty optional, not an error.
 */
#include <algorithm>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/accounting.hpp>
#include <brenvolta_desktop/commands/data.hpp>
#include <brenvolta_desktop/commands/dialog_files.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/schema_log.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_store/queries/exports.hpp>
#include <brenvolta_store/restore.hpp>
#include <brenvolta_store/tx.hpp>
#include <ctime>
#include <span>

namespace brenvolta_desktop_lib::commands::data {

namespace {

using brenvolta_store::Store;

// A chosen folder as a path; none when the dialog was cancelled.
CommandResult<std::optional<std::filesystem::path>> ask_folder(platform::Platform& app,
                                                               std::string title) {
  const auto chosen = app.pick_folder({std::move(title), std::nullopt, std::nullopt});
  if (!chosen) return std::optional<std::filesystem::path>();
  auto path = platform::location_path(*chosen);
  // A location that cannot be turned into a path is an error, unlike a cancelled dialog, which the
  // line above answers with an empty value.
  if (!path) return fail(CommandError::make("io", "invalid_path", std::move(path).error()));
  return std::optional<std::filesystem::path>(std::move(*path));
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const BackupResult& result) {
  out = nlohmann::ordered_json::object();
  out["directory"] = result.directory;
  out["manifest"] = brenvolta_core::json::to_ordered(result.manifest);
}

void to_json(nlohmann::ordered_json& out, const RestoreResult& result) {
  out = nlohmann::ordered_json::object();
  // Set to null first, so the key is present even when the restore reports no previous database.
  out["previous_database"] = nullptr;
  if (result.previous_database) out["previous_database"] = *result.previous_database;
}

// Asks for the folder before using the store, so a cancelled dialog ends the call with nothing
// written.
CommandResult<std::optional<BackupResult>> create_backup(platform::Platform& app,
                                                         state::AppState& state) {
  const auto folder = BRV_TRY(ask_folder(app, "Zielordner für die Datensicherung"));
  if (!folder) return std::optional<BackupResult>();
  return state.with([&](Store& store) -> CommandResult<std::optional<BackupResult>> {
    auto info = store.create_verified_backup(*folder);
    if (!info) return fail(CommandError::from(std::move(info).error()));
    // Must run before the return below, which moves the manifest out of `info`.
    schema_log::backup_written(*info);
    return BackupResult{text::display(info->directory), std::move(info->manifest)};
  });
}

// First half of a restore: it checks a folder and remembers it, but leaves the current database
// alone.
CommandResult<std::optional<BackupResult>> choose_backup_for_restore(platform::Platform& app,
                                                                     state::AppState& state) {
  const auto folder = BRV_TRY(ask_folder(app, "Datensicherung auswählen"));
  if (!folder) return std::optional<BackupResult>();
  auto manifest = brenvolta_store::backup::verify_backup(*folder);
  if (!manifest) return fail(CommandError::from(std::move(manifest).error()));
  // Reached only after the folder has passed verification. A cancelled dialog or a failed check
  // returns earlier, so a folder chosen before stays pending.
  state.set_pending_restore(*folder);
  return BackupResult{text::display(*folder), std::move(*manifest)};
}

// Second half of a restore. The order matters: take the folder, close the database, replace it,
// reopen it, and only then look at the outcome.
CommandResult<RestoreResult> confirm_restore(state::AppState& state) {
  // Taking the folder also removes it from the state, so one choice serves one restore.
  auto folder = state.take_pending_restore();
  if (!folder) return fail(CommandError::make("rule", "no_backup_selected", "no backup selected"));
  if (auto closed = state.close_for_restore(); !closed) {
    // Nothing has been replaced yet when closing fails, so the choice is put back and can be
    // confirmed again.
    state.set_pending_restore(std::move(folder));
    return fail(std::move(closed).error());
  }
  auto report = brenvolta_store::backup::restore_backup(*folder, state.path());
  // Comes before the report is checked, so that the database is reopened after a failed restore
  // too. Below the check, an error would return with it still closed.
  state.reopen();
  if (!report) return fail(CommandError::from(std::move(report).error()));
  RestoreResult result;
  if (report->previous) result.previous_database = text::display(*report->previous);
  return result;
}

void cancel_restore(state::AppState& state) {
  state.set_pending_restore(std::nullopt);
}

// Builds the suggested name from the local date, not UTC; on 5 March 2024 the date part reads
// 2024-03-05.
std::string export_file_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The date takes ten characters and a terminating zero, which fits the 16 bytes.
  char date[16] = {};
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string("kestrulan-daten-") + date + ".json";
}

// Exports and formats the data before the save dialog opens, so a failure in either step is
// reported without first asking the user for a file. The price is that the work is done even if
// the dialog is then cancelled.
CommandResult<std::optional<std::string>> export_all_data(platform::Platform& app,
                                                          state::AppState& state) {
  const auto document = BRV_TRY(state.with([](Store& store) -> CommandResult<nlohmann::json> {
    auto exported = store.export_json();
    if (!exported) return fail(CommandError::from(std::move(exported).error()));
    return std::move(*exported);
  }));
  auto text = brenvolta_core::json::dump_pretty(document);
  if (!text) {
    // A serialization error carries its own message, which is passed on as it is; other kinds use
    // the general message().
    const auto* reading = text.error().get_if<brenvolta_core::Error::Serialization>();
    return fail(CommandError::make("internal", "internal",
                                   reading ? reading->message : text.error().message()));
  }
  const auto chosen = app.save_file(
      {"Alle Daten exportieren", export_file_name(), platform::FileFilter{"JSON", {"json"}}});
  if (!chosen) return std::optional<std::string>();
  auto path = platform::location_path(*chosen);
  if (!path) return fail(CommandError::make("io", "invalid_path", std::move(path).error()));
  // The export holds the user's data, so the file ends up readable and writable by its owner only,
  // even if it replaces one with wider permissions.
  BRV_TRY(dialog_files::replace_file(*path, *text, dialog_files::ReplacedPermissions::owner_only));
  return std::optional<std::string>(text::display(*path));
}

// ---- Bookkeeping export ---------------------------------------------------

namespace {

namespace accounting = brenvolta_core::services::accounting;
using brenvolta_core::OperationContext;
using brenvolta_core::accounting::AccountMapping;
using brenvolta_core::accounting::ExportManifest;
using brenvolta_core::accounting::ExportPreview;
using brenvolta_core::accounting::ExportRequest;
using brenvolta_store::SqliteTx;

// The recorded export's file name and content.
struct StoredExport {
  std::string file_name;
  std::string content;
};

}  // namespace

void to_json(nlohmann::ordered_json& out, const VersionedMapping& value) {
  out = nlohmann::ordered_json::object();
  out["mapping"] = brenvolta_core::json::to_ordered(value.mapping);
  out["version"] = value.version;
}

// Runs in a read transaction and takes no operation id, unlike execute_export.
CommandResult<ExportPreview> preview_export(state::AppState& state, const ExportRequest& request) {
  return state.with_ctx([&](Store& store,
                            const OperationContext& ctx) -> CommandResult<ExportPreview> {
    return converted(
        store.read([&](SqliteTx& tx) { return accounting::preview_csv_export(tx, ctx, request); }));
  });
}

// Returns the manifest of the export, not its content. The CSV reaches a file of the user's choice
// through save_export, which looks the export up by its id.
CommandResult<ExportManifest> execute_export(state::AppState& state, std::string_view op_id,
                                             const ExportRequest& request) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<ExportManifest> {
        return converted(store.write(
            [&](SqliteTx& tx) { return accounting::execute_csv_export(tx, ctx, op, request); }));
      });
}

CommandResult<std::vector<ExportManifest>> export_history(state::AppState& state) {
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::vector<ExportManifest>> {
        return converted(brenvolta_store::queries::export_history(store, ctx.organization_id));
      });
}

// Writes a recorded export to a chosen file. The CSV is read back from the store, not generated
// anew from a request.
CommandResult<std::optional<std::string>> save_export(platform::Platform& app,
                                                      state::AppState& state, std::string_view id) {
  const auto export_id = BRV_CMD_TRY(parse_id<brenvolta_core::AccountingExportId>(id));
  auto stored = BRV_CMD_TRY(
      state.with_ctx([&](Store& store, const OperationContext& ctx) -> CommandResult<StoredExport> {
        auto history = BRV_CMD_TRY(
            converted(brenvolta_store::queries::export_history(store, ctx.organization_id)));
        // The history supplies the file name, which the content query does not return. Searching
        // the organization's own history also means that an id from outside it is answered with
        // not_found before any content is read.
        const auto found = std::find_if(history.begin(), history.end(),
                                        [&](const auto& m) { return m.id == export_id; });
        if (found == history.end()) {
          return fail(
              CommandError::make("not_found", "accounting_export", "accounting_export not found"));
        }
        auto content = BRV_CMD_TRY(converted(
            brenvolta_store::queries::export_content(store, ctx.organization_id, export_id)));
        // `found` points into `history`, so the name has to be copied while that list is still
        // alive.
        return StoredExport{found->file_name, std::move(content)};
      }));
  const auto chosen =
      app.save_file({std::nullopt, stored.file_name, platform::FileFilter{"CSV", {"csv"}}});
  if (!chosen) return std::optional<std::string>();
  const auto path = BRV_CMD_TRY(dialog_files::location_to_path(*chosen));
  // A regular file that is replaced keeps its permissions here, in contrast to export_all_data; a
  // new file is still created for its owner only.
  BRV_CMD_TRY(
      dialog_files::replace_file(path, stored.content, dialog_files::ReplacedPermissions::kept));
  return std::optional<std::string>(text::display(path));
}

// Tells three outcomes apart: a failed read is an error, a successful read without a mapping gives
// an empty optional, and a stored mapping comes with its version.
CommandResult<std::optional<VersionedMapping>> get_account_mapping(state::AppState& state) {
  return state.with_ctx(
      [&](Store& store,
          const OperationContext& ctx) -> CommandResult<std::optional<VersionedMapping>> {
        auto read = store.read([&](SqliteTx& tx) { return accounting::account_mapping(tx, ctx); });
        if (!read) {
          // Checked before the general conversion, so that a stored mapping that cannot be read is
          // reported as an internal error with the message of the serialization error itself.
          const auto* reading = read.error().get_if<brenvolta_core::Error::Serialization>();
          if (reading) return fail(CommandError::make("internal", "internal", reading->message));
          return fail(CommandError::from(std::move(read).error()));
        }
        if (!*read) return std::optional<VersionedMapping>();
        // The service returns a pair of mapping and version; the names are given back here.
        return std::optional<VersionedMapping>(
            VersionedMapping{std::move((*read)->first), (*read)->second});
      });
}

// The operation id is parsed before the write context is requested, so a malformed one does not
// get as far as a transaction.
CommandResult<std::uint64_t> update_account_mapping(state::AppState& state, std::string_view op_id,
                                                    std::optional<std::uint64_t> expected_version,
                                                    const AccountMapping& mapping) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::uint64_t> {
        return converted(store.write([&](SqliteTx& tx) {
          return accounting::update_account_mapping(tx, ctx, op, expected_version, mapping);
        }));
      });
}

}  // namespace brenvolta_desktop_lib::commands::data
