#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/schema_check.hpp>

#include "backup_db.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::fail;
using brenvolta_core::Result;

Result<void> check_schema(sqlite::Connection& conn, std::int64_t version) {
  const auto found = BRV_TRY(schema::differences(conn, version));
  if (found.empty()) return {};
  return fail(backup_error("backup database " + schema::describe(found.front())));
}

Result<std::vector<schema::Difference>> mend_schema(sqlite::Connection& copy) {
  const std::int64_t version = BRV_TRY(migrations::current_version(copy));
  // A newer schema is left to the inspection, which refuses it.
  if (version > kSupportedSchemaVersion) return std::vector<schema::Difference>();
  // The copy is flushed once with the rest of the backup.
  BRV_TRY(db(copy.execute_batch("PRAGMA synchronous = OFF")));
  return schema::mend(copy, version);
}

}  // namespace brenvolta_store::backup
