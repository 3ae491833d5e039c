#pragma once

#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/pending_events.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <brenvolta_store/tx.hpp>
#include <brenvolta_store/workspace.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace brenvolta_store {

// The busy timeout every store connection waits for a lock held elsewhere.
inline constexpr int kBusyTimeoutMilliseconds = 5000;

// The system's handle on one database file: one SQLite connection and the
// FileStore of the folder that holds the file. A store exists only after
// open() succeeded; dropping it closes the connection. The connection is
// opened without SQLite's own mutex: one Store is used by one thread at a
// time, behind its users' lock.
class Store {
 public:
  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;

  // Whether the file's schema is the program's own or may have been crafted
  // (the database of a backup being restored): an untrusted one is opened on
  // a hardened connection (sqlite::Connection::harden).
  enum class SchemaTrust { trusted, untrusted };

  // Opens or creates the database file (its folder must exist), in order:
  // refuses while a restore journal lies beside it (Error::Backup, nothing
  // created); opens with READWRITE|CREATE|NOMUTEX as a plain file name
  // (hardened when untrusted); runs init(); creates the file folder. A new database file and the
  // file folder are created for the owner only (0600 and 0700): they hold customers' personal data.
  static brenvolta_core::Result<Store> open(const std::filesystem::path& path,
                                            SchemaTrust trust = SchemaTrust::trusted);

  // Verifies, sets up and migrates a freshly opened connection, in order:
  // busy timeout (5 s, before the check so a briefly busy file is not taken
  // for a damaged one), "PRAGMA quick_check" (Error::Integrity unless it
  // answers exactly "ok"; virtual tables that SQLite cannot open are left
  // out of it, every page of the file is not), foreign keys on, WAL
  // journal, synchronous FULL, migrations::migrate. On failure the
  // connection is closed.
  struct Initialized {
    sqlite::Connection conn;
    // The virtual tables whose own check the check left out.
    schema::UncheckedTables left_out_of_check;
  };
  static brenvolta_core::Result<Initialized> init(sqlite::Connection conn);

  // The schema version of the file (migrations::current_version).
  brenvolta_core::Result<std::int64_t> schema_version();

  // Creates the workspace from the first-run names. Each name must hold more
  // than white space, else Error::Validation with ("<field>", "required") per
  // blank field in field order, and nothing is written. Then, in one write
  // transaction, workspace::create_workspace (Error::Rule
  // "workspace_already_initialized" when there is one). Returns the workspace
  // read back after the commit; should that read fail, the values just
  // written, since the workspace now exists and a retry could only be refused.
  brenvolta_core::Result<Workspace> initialize_workspace(const WorkspaceInit& init);

  // The workspace, or none while the database has none. Read anew each call.
  brenvolta_core::Result<std::optional<Workspace>> workspace();

  // The context of one operation: the workspace's organization, local owner
  // and device, and the time read now. Error::Rule "workspace_not_initialized"
  // while there is no workspace. The workspace is read from the database at
  // the first call of this or status() that finds one and kept: nothing
  // changes it while the store is open (a restore replaces the file under a
  // new store).
  brenvolta_core::Result<brenvolta_core::OperationContext> local_context();

  // What the application's status shows of the database: the workspace,
  // kept as local_context() keeps it, and the schema version and pending
  // events as PendingEvents counts them (every event at the first call).
  brenvolta_core::Result<WorkspaceStatus> status();

  // Runs `op(SqliteTx&)` in a read transaction ("BEGIN DEFERRED") that is
  // always rolled back, never committed. Returns the operation's result
  // unchanged; a failing BEGIN is Error::Storage and the operation is not run.
  template <typename Op>
  std::invoke_result_t<Op&, SqliteTx&> read(Op&& op) {
    if (auto begun = conn_.execute_batch("BEGIN DEFERRED"); !begun) {
      return brenvolta_core::fail(storage_error(begun.error()));
    }
    SqliteTx tx(conn_);
    return op(tx);
  }

  // Runs `op(SqliteTx&)` in a write transaction ("BEGIN IMMEDIATE"): a value
  // is committed and returned (a failing COMMIT rolls back and returns its
  // Error::Storage instead); an error rolls everything back and is returned
  // unchanged. A failing BEGIN is Error::Storage and the operation is not run.
  template <typename Op>
  std::invoke_result_t<Op&, SqliteTx&> write(Op&& op) {
    if (auto begun = conn_.execute_batch("BEGIN IMMEDIATE"); !begun) {
      return brenvolta_core::fail(storage_error(begun.error()));
    }
    SqliteTx tx(conn_);
    auto result = op(tx);
    if (!result) return result;
    if (auto committed = std::move(tx).commit(); !committed) {
      return brenvolta_core::fail(std::move(committed).error());
    }
    return result;
  }

  // Writes a backup of this store into a new folder
  // "kestrulan-backup-<label>" inside `target` (created owner-only with its
  // missing parents), the label being the time read once at the start.
  // `target` is resolved once (links on the way to it are followed, the
  // step error "create backup directory" when that fails); the answer names
  // the folder as `target` joined with its name. The
  // folder is filled under the name "<name>.partial" (owner-only): the copy
  // made by "VACUUM INTO" and switched to journal mode DELETE, its
  // inspection, every referenced stored file read from the file folder
  // (which checks its hash) and written flat as "attachments/<sha256>", and
  // "manifest.json"; every file is flushed, then the folder, and one rename
  // gives it its final name. Any failure after the staging folder exists
  // removes it, so no folder of this attempt remains. Fails with
  // "backup directory already exists" when either name is taken, "photo {}
  // cannot be backed up: {}" for a stored file that cannot be read, and the
  // step errors "create backup directory", "write manifest", "sync
  // manifest", "sync database", "finalize backup". Whatever the live
  // database's schema gained or lost against the migrations' is mended in
  // the copy before it is inspected and hashed (schema::mend), and named in
  // the answer's `mended`. Only reads the store; the caller holds it for
  // the whole call.
  brenvolta_core::Result<backup::BackupInfo> create_backup(const std::filesystem::path& target);

  // create_backup, then backup::verify_backup of the new folder; answers the
  // manifest that was written. A backup that fails verification is renamed
  // back to "<name>.partial", so no folder that failed verification keeps
  // the final name of a usable backup, and the verification's error is
  // returned.
  brenvolta_core::Result<backup::BackupInfo> create_verified_backup(
      const std::filesystem::path& target);

  // Every business table (twenty of them, each "SELECT * FROM {} ORDER BY
  // rowid") as one JSON object with the keys format, format_version,
  // exported_at, schema_version, note and tables; each row an object of its
  // columns converted by data_export::value. Objects keep their keys in
  // ascending order. A failing table ends the export (Error::Storage).
  brenvolta_core::Result<nlohmann::json> export_json();

  // Moves every page of the write-ahead log into the database file and
  // truncates the log ("PRAGMA wal_checkpoint(TRUNCATE)"); a checkpoint
  // that could not finish is Error::Storage. Done before the store is closed
  // for a restore, so no log of this database is left to be replayed.
  brenvolta_core::Result<void> checkpoint();

  sqlite::Connection& connection() { return conn_; }
  // The virtual tables of the file whose own check the integrity check left
  // out when the store was opened: those SQLite could not open, and those
  // it does not check.
  const schema::UncheckedTables& left_out_of_check() const { return left_out_of_check_; }
  const FileStore& files() const { return files_; }

 private:
  // Fills the staging folder (database copy with its schema mended, stored
  // files, manifest); answers the manifest and what was mended, the
  // directory left empty.
  brenvolta_core::Result<backup::BackupInfo> write_backup(const std::filesystem::path& staging,
                                                          brenvolta_core::Timestamp started);

  Store(sqlite::Connection conn, FileStore files)
      : conn_(std::move(conn)),
        files_(std::move(files)),
        pending_(std::make_unique<PendingEvents>(conn_)) {}

  sqlite::Connection conn_;
  FileStore files_;
  schema::UncheckedTables left_out_of_check_;
  // The workspace once one was found.
  std::optional<Workspace> workspace_;
  // The pending events of the status, watching conn_ (on the heap, so that
  // its hook's pointer survives a move). It goes only where conn_ can make
  // no more changes: right before conn_ is closed when a store is
  // destroyed, after the old conn_ was closed when one is assigned.
  std::unique_ptr<PendingEvents> pending_;
};

}  // namespace brenvolta_store
