#pragma once

// The log lines, at level "WARN", that name how the workspace database's
// schema differs from the one this program's migrations make: written when
// the workspace is opened, and when a backup is written, whose copy has
// been mended (Store::create_backup). SQLite's statistics tables are no
// difference.

#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/store.hpp>

namespace brenvolta_desktop_lib::schema_log {

// One line per difference of the open store's schema, e.g. "workspace
// database has an unexpected index: i_extra", then one per virtual table
// that SQLite cannot open, which the integrity check left out, e.g.
// "workspace database cannot open the virtual table r_zip (no such module:
// zipfile); left out of the integrity check", and one per virtual table that
// opens but whose own check did not run, e.g. "workspace database does not
// check the virtual table r_fts (this SQLite checks no virtual table); left
// out of the integrity check". A schema that cannot be read logs nothing
// (the store's own operations report that).
void workspace_opened(brenvolta_store::Store& store);

// One line per difference that the backup mended, e.g. "backup: workspace
// database has an unexpected index: i_extra; left out of the backup" or
// "backup: workspace database is missing the trigger: t; made again in the
// backup".
void backup_written(const brenvolta_store::backup::BackupInfo& info);

}  // namespace brenvolta_desktop_lib::schema_log
