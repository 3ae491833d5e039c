/*
 * Writes warnings to the diagnostics log where a workspace database or its backup departs from the
 * expected schema. workspace_opened() compares the schema over the store's connection, then names
 * the virtual tables its integrity check left out. backup_written() works from the finished
 * backup's list of mended differences and touches no database.
 */
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/schema_log.hpp>
#include <brenvolta_store/schema_check.hpp>

namespace brenvolta_desktop_lib::schema_log {

namespace schema = brenvolta_store::schema;

void workspace_opened(brenvolta_store::Store& store) {
  const auto found = schema::differences(store.connection());
  // Without a comparison result nothing is logged, not even the tables left out of the check.
  if (!found) return;
  for (const auto& difference : *found) {
    diagnostics::log(diagnostics::kWarn, "workspace database " + schema::describe(difference));
  }
  const auto& left_out = store.left_out_of_check();
  for (const auto& table : left_out.unopened) {
    diagnostics::log(diagnostics::kWarn, "workspace database cannot open the virtual table " +
                                             table.name + " (" + table.reason +
                                             "); left out of the integrity check");
  }
  // These entries are plain names without a reason of their own, so the message carries a fixed
  // one.
  for (const auto& table : left_out.not_checked) {
    diagnostics::log(diagnostics::kWarn, "workspace database does not check the virtual table " +
                                             table +
                                             " (this SQLite checks no virtual table); left out "
                                             "of the integrity check");
  }
}

void backup_written(const brenvolta_store::backup::BackupInfo& info) {
  for (const auto& difference : info.mended) {
    diagnostics::log(
        diagnostics::kWarn,
        "backup: workspace database " + schema::describe(difference) +
            (difference.drift == schema::Drift::unexpected ? "; left out of the backup"
                                                           : "; made again in the backup"));
  }
}

}  // namespace brenvolta_desktop_lib::schema_log
