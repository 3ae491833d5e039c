#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <brenvolta_core/validation.hpp>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/restore.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/store.hpp>
#include <cerrno>
#include <cstring>

#include "integrity_check.hpp"

namespace brenvolta_store {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::Result;

namespace {

// The page cache of the connection, in KiB: the pages a whole year's
// documents, payments and jobs span stay in memory between reads instead
// of being read from the file again each time (SQLite's default holds 2 MiB).
// Memory is taken only as pages are read.
constexpr const char* kCacheSizePragma = "PRAGMA cache_size = -65536";

// Creates a missing database file empty and readable by the owner only.
// SQLite gives its -wal and -shm files the mode of the database file. A
// failure is left to SQLite's own open, which reports it in its words.
void create_owner_only_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

Result<void> create_owner_only_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(Error::storage(fmt::format("create directory: {}", std::strerror(errno))));
  }
  return {};
}

}  // namespace

Result<Store> Store::open(const std::filesystem::path& path, SchemaTrust trust) {
  BRV_TRY(backup::refuse_if_restore_interrupted(path));
  create_owner_only_file(path);
  sqlite::Connection conn =
      BRV_TRY(db(sqlite::Connection::open(path, sqlite::kOpenReadWriteCreateNoMutex)));
  if (trust == SchemaTrust::untrusted) BRV_TRY(db(conn.harden()));
  auto initialized = BRV_TRY(init(std::move(conn)));
  FileStore files = FileStore::for_database(path);
  BRV_TRY(create_owner_only_folder(files.attachments_folder()));
  Store store(std::move(initialized.conn), std::move(files));
  store.left_out_of_check_ = std::move(initialized.left_out_of_check);
  return store;
}

Result<Store::Initialized> Store::init(sqlite::Connection conn) {
  BRV_TRY(db(conn.busy_timeout(kBusyTimeoutMilliseconds)));

  auto left_out = BRV_TRY(check_integrity(conn, IntegrityCheck::quick));

  BRV_TRY(db(conn.execute_batch("PRAGMA foreign_keys = 1")));

  // query_journal_mode_row: the answer row is required, its mode not compared.
  {
    auto stmt = conn.prepare("PRAGMA journal_mode = WAL");
    if (!stmt) return fail(storage_error(stmt.error()));
    BRV_TRY(
        db(read_first_row(*stmt, {}, [](const sqlite::Row&) -> DbResult<bool> { return true; })));
  }

  BRV_TRY(db(conn.execute_batch("PRAGMA synchronous = FULL")));
  BRV_TRY(db(conn.execute_batch(kCacheSizePragma)));
  BRV_TRY(migrations::migrate(conn));
  return Initialized{std::move(conn), std::move(left_out)};
}

Result<void> Store::checkpoint() {
  auto stmt = BRV_TRY(db(conn_.prepare("PRAGMA wal_checkpoint(TRUNCATE)")));
  // The first column is 1 when the checkpoint could not run to its end.
  const bool busy =
      BRV_TRY(db(read_first_row(stmt, {}, [](const sqlite::Row& row) { return row.boolean(0); })));
  if (busy) return fail(Error::storage("database is busy; the checkpoint did not finish"));
  return {};
}

Result<std::int64_t> Store::schema_version() {
  return migrations::current_version(conn_);
}

Result<Workspace> Store::initialize_workspace(const WorkspaceInit& init) {
  brenvolta_core::ValidationErrors errors;
  const std::pair<const char*, const std::string*> names[] = {
      {"organization_name", &init.organization_name},
      {"device_name", &init.device_name},
      {"owner_display_name", &init.owner_display_name},
  };
  for (const auto& [field, value] : names) {
    if (!brenvolta_core::validation::clean(std::string_view(*value))) errors.add(field, "required");
  }
  if (!errors.empty()) return fail(Error::validation(std::move(errors)));

  workspace_.reset();
  const Workspace written =
      BRV_TRY(write([&](SqliteTx& tx) { return workspace::create_workspace(tx, init); }));
  auto read_back = workspace();
  if (read_back && *read_back) return std::move(**read_back);
  return written;
}

Result<std::optional<Workspace>> Store::workspace() {
  return workspace::read_workspace(conn_);
}

Result<brenvolta_core::OperationContext> Store::local_context() {
  if (!workspace_) {
    workspace_ = BRV_TRY(workspace());
    if (!workspace_) return fail(Error::rule("workspace_not_initialized"));
  }
  return brenvolta_core::OperationContext{workspace_->organization_id, workspace_->local_actor_id,
                                          workspace_->device_id,
                                          brenvolta_core::time::Timestamp::now()};
}

Result<WorkspaceStatus> Store::status() {
  if (!workspace_) workspace_ = BRV_TRY(workspace());
  const auto figures = BRV_TRY(pending_->read(conn_));
  return WorkspaceStatus{workspace_, figures.schema_version, figures.pending};
}

}  // namespace brenvolta_store
