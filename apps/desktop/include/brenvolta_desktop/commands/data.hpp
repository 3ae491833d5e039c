#pragma once

// The backup, restore and data-export commands: writing a verified backup
// into a folder the user picks, choosing a backup to restore, confirming or
// cancelling that restore, and exporting all records as one JSON file; and
// the bookkeeping commands: previewing, recording, listing and saving the
// CSV export of a period, and reading and writing the account mapping.

#include <brenvolta_core/accounting/manifest.hpp>
#include <brenvolta_core/accounting/mapping.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/platform.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/backup.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::commands::data {

// The answer of create_backup and choose_backup_for_restore: the backup
// folder as display text and its manifest.
struct BackupResult {
  std::string directory;
  brenvolta_store::backup::BackupManifest manifest;
};
void to_json(nlohmann::ordered_json& out, const BackupResult& result);

// The answer of confirm_restore: where the replaced database was set aside.
struct RestoreResult {
  std::optional<std::string> previous_database;
};
void to_json(nlohmann::ordered_json& out, const RestoreResult& result);

// The folder dialog "Zielordner für die Datensicherung" (cancelled: none),
// then under the store lock Store::create_verified_backup into the chosen
// folder. A location that is no file path: "io" / "invalid_path".
CommandResult<std::optional<BackupResult>> create_backup(platform::Platform& app,
                                                         state::AppState& state);

// The folder dialog "Datensicherung auswählen" (cancelled: none, the pending
// restore kept), then verify_backup without the store lock; a verified
// folder becomes the pending restore, replacing an earlier one.
CommandResult<std::optional<BackupResult>> choose_backup_for_restore(platform::Platform& app,
                                                                     state::AppState& state);

// Takes the pending restore ("rule" / "no_backup_selected" / "no backup
// selected" without one), closes the store after a checkpoint, restores the
// backup over the database and reopens the store whatever the restore gave.
CommandResult<RestoreResult> confirm_restore(state::AppState& state);

// Forgets the pending restore.
void cancel_restore(state::AppState& state);

// The proposed export file name, "kestrulan-daten-{local date}.json".
std::string export_file_name();

// Store::export_json under the store lock, written as indented JSON; then
// the save dialog "Alle Daten exportieren" (cancelled: none, nothing
// written); the file is written owner-only, replacing an existing one.
// Answers the written path as display text. A failed write: "io" /
// "write_failed" with the system's text.
CommandResult<std::optional<std::string>> export_all_data(platform::Platform& app,
                                                          state::AppState& state);

// ---- Bookkeeping export ---------------------------------------------------

// The answer of get_account_mapping: the stored mapping and its version.
struct VersionedMapping {
  brenvolta_core::accounting::AccountMapping mapping;
  std::uint64_t version = 0;
};
void to_json(nlohmann::ordered_json& out, const VersionedMapping& value);

// The export of the period as it would be recorded, in a read transaction.
CommandResult<brenvolta_core::accounting::ExportPreview> preview_export(
    state::AppState& state, const brenvolta_core::accounting::ExportRequest& request);

// Records the export of the period (operation "accounting_export.csv").
CommandResult<brenvolta_core::accounting::ExportManifest> execute_export(
    state::AppState& state, std::string_view op_id,
    const brenvolta_core::accounting::ExportRequest& request);

// The manifests of every recorded export, newest first.
CommandResult<std::vector<brenvolta_core::accounting::ExportManifest>> export_history(
    state::AppState& state);

// Under the store lock the recorded export's file name and content ("not_found" /
// "accounting_export" when no recorded export has the id, before any
// dialog); then the save dialog (no title, filter "CSV"; cancelled: none)
// and the content written byte for byte. Answers the written path.
CommandResult<std::optional<std::string>> save_export(platform::Platform& app,
                                                      state::AppState& state, std::string_view id);

// The stored mapping with its version, or none. A stored document that does
// not read: "internal" / "internal" with the reader's text, not logged.
CommandResult<std::optional<VersionedMapping>> get_account_mapping(state::AppState& state);

// Normalizes and writes the mapping (operation "account_mapping.update");
// answers the new version.
CommandResult<std::uint64_t> update_account_mapping(
    state::AppState& state, std::string_view op_id, std::optional<std::uint64_t> expected_version,
    const brenvolta_core::accounting::AccountMapping& mapping);

}  // namespace brenvolta_desktop_lib::commands::data
