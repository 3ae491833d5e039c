/*
 * Checks that migrations bring a database file to the current schema, record what was applied and
 * refuse a file whose record does not fit the scripts. Some tests go through Store::open with the
 * program's own list, others call migrate_with on a raw connection with a shortened, altered or
 * invented list. raw_connection prepares and inspects files without migrating them, and first_text
 * reduces a query to one comparable string. Inner blocks close a store or connection before the
 * next step where the file has to be released first.
 */
#include <brenvolta_store/migrations.hpp>
#include <regex>
#include <span>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_store::Store;
using brenvolta_store::migrations::Migration;
namespace migrations = brenvolta_store::migrations;
namespace sqlite = brenvolta_store::sqlite;

// Creates the file if it is absent but applies no migration, which lets a test build an old,
// foreign or damaged state by hand. SQLite keeps the foreign key setting per connection, so it has
// to be switched on here each time.
sqlite::Connection raw_connection(const std::filesystem::path& path) {
  auto conn = sqlite::Connection::open(path, sqlite::kOpenReadWriteCreateNoMutex);
  EXPECT_TRUE(conn) << conn.error().message;
  EXPECT_TRUE(conn->execute_batch("PRAGMA foreign_keys = 1"));
  return std::move(*conn);
}

std::string first_text(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return stmt.error().message;
  auto stepped = stmt->step();
  if (!stepped || !*stepped) return "<none>";
  auto row = stmt->row();
  if (row.type(0) == sqlite::ColumnType::Integer) return std::to_string(*row.integer(0));
  return row.text(0).value_or("<not text>");
}

bool has_table(sqlite::Connection& conn, const std::string& name) {
  return first_text(conn, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '" +
                              name + "'") == "1";
}

TEST(Migrations, ListIsNineInOrderWithStableChecksums) {
  const auto list = migrations::all();
  // Fatal, because the loop indexes names with the position in list and must not run past its nine
  // entries. A new migration needs a new name here, and the expected count and latest version must
  // follow.
  ASSERT_EQ(list.size(), 9u);
  const std::vector<std::string> names = {"foundation",  "invoicing",   "accounting_exports",
                                          "damage_case", "attachments", "case_documents",
                                          "email",       "staff",       "payment_reminders"};
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Versions run from 1 without gaps, so the entry at index 0 is version 1 and the one at index
    // 8 is version 9.
    EXPECT_EQ(list[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(list[i].name, names[i]);
    // Only the form is checked: 64 lowercase hex digits. ChangedScriptIsRefused relies on that
    // lowercase form when it restores a checksum with lower().
    EXPECT_TRUE(std::regex_match(migrations::checksum(list[i].sql), std::regex("[0-9a-f]{64}")));
  }
  EXPECT_EQ(migrations::latest_version(), 9);
}

// A script checked out with Windows line endings must keep its checksum, or files migrated by
// another build would be refused as changed. Any other difference counts, even the single blank
// before the line break in the last pair.
TEST(Migrations, ChecksumIgnoresCarriageReturnsOnly) {
  EXPECT_EQ(migrations::checksum("SELECT 1;\r\n-- note\r\n"),
            migrations::checksum("SELECT 1;\n-- note\n"));
  EXPECT_NE(migrations::checksum("SELECT 1;\n"), migrations::checksum("SELECT 1; \n"));
  // SHA-256 of the empty text.
  EXPECT_EQ(migrations::checksum("\r\r"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Each test gets its own directory and so its own file. path() only names that file; it exists
// once a store or connection has opened it.
class MigrationsOnFile : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir.file("kestrulan.db"); }
  TempDir dir;
};

TEST_F(MigrationsOnFile, NewFileRecordsAllNineAndReopeningAddsNothing) {
  {
    auto store = Store::open(path());
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(*store->schema_version(), 9);
  }
  auto conn = raw_connection(path());
  // The snapshot includes applied_at, so reopening must not only add no rows but also leave the
  // existing records untouched: a script that was recorded again would carry a new time.
  const std::string before =
      first_text(conn,
                 "SELECT group_concat(version || ':' || name || ':' || applied_at, ',') FROM "
                 "schema_migration");
  EXPECT_EQ(first_text(conn, "SELECT group_concat(name, ',') FROM schema_migration"),
            "foundation,invoicing,accounting_exports,damage_case,attachments,case_documents,email,"
            "staff,payment_reminders");
  // The recorded time is UTC text with milliseconds, for example 2025-03-01T10:00:00.000Z.
  // regex_match has to cover the whole string, so extra characters fail.
  EXPECT_TRUE(std::regex_match(first_text(conn, "SELECT applied_at FROM schema_migration LIMIT 1"),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  {
    auto again = Store::open(path());
    ASSERT_TRUE(again) << again.error().message();
  }
  EXPECT_EQ(first_text(conn,
                       "SELECT group_concat(version || ':' || name || ':' || applied_at, "
                       "',') FROM schema_migration"),
            before);
}

TEST_F(MigrationsOnFile, NewerFileIsRefusedBeforeAnythingIsApplied) {
  {
    auto conn = raw_connection(path());
    // Builds the record table by hand with a single version, 10, one above the newest known
    // migration. No script exists for it, so the refusal has to come from the version number and
    // not from a checksum comparison.
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TABLE schema_migration (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
        "checksum TEXT NOT NULL, applied_at TEXT NOT NULL) STRICT;"
        "INSERT INTO schema_migration VALUES (10, 'future', 'x', '2030-01-01T00:00:00.000Z');"));
  }
  auto store = Store::open(path());
  ASSERT_FALSE(store);
  ASSERT_TRUE(store.error().is<Error::IncompatibleDatabase>());
  EXPECT_EQ(store.error().message(),
            "incompatible database: schema version 10 is newer than this application supports "
            "(9); please update Kestrulan");
  auto conn = raw_connection(path());
  // The program's scripts create organization, so its absence shows that the version check ran
  // before the first script.
  EXPECT_FALSE(has_table(conn, "organization"));
}

TEST_F(MigrationsOnFile, ChangedScriptIsRefused) {
  { ASSERT_TRUE(Store::open(path())); }
  {
    auto conn = raw_connection(path());
    // Upper case alters the stored text but not the hash it stands for, so this also shows that
    // checksums are compared exactly, letter case included.
    ASSERT_TRUE(conn.execute_batch(
        "UPDATE schema_migration SET checksum = upper(checksum) WHERE version = 3"));
  }
  auto store = Store::open(path());
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().is<Error::IncompatibleDatabase>());
  EXPECT_EQ(store.error().message(),
            "incompatible database: migration 3 (accounting_exports) does not match the applied "
            "schema");

  // The same refusal when the program's script is what changed.
  auto conn = raw_connection(path());
  std::vector<Migration> changed(migrations::all().begin(), migrations::all().end());
  // An added SQL comment leaves the resulting schema the same, yet it still counts as a change,
  // because the checksum covers the whole script text.
  const std::string edited = std::string(changed[1].sql) + "\n-- edited\n";
  changed[1].sql = edited;
  // Undoes the earlier edit, so migration 2 is the only mismatch left and the message must name
  // it.
  ASSERT_TRUE(conn.execute_batch(
      "UPDATE schema_migration SET checksum = lower(checksum) WHERE version = 3"));
  auto migrated = migrations::migrate_with(conn, changed);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().message(),
            "incompatible database: migration 2 (invoicing) does not match the applied schema");
}

TEST_F(MigrationsOnFile, FailingScriptLeavesNeitherItsTablesNorItsRecord) {
  auto conn = raw_connection(path());
  // The second script creates b before its insert breaks the NOT NULL rule. The table therefore
  // exists for a moment, and only a rollback can make it disappear again.
  const std::vector<Migration> list = {
      {1, "first", "CREATE TABLE a (x INTEGER) STRICT;"},
      {2, "second",
       "CREATE TABLE b (x INTEGER NOT NULL) STRICT;\n"
       "INSERT INTO b (x) VALUES (NULL);\n"},
      {3, "third", "CREATE TABLE c (x INTEGER) STRICT;"},
  };
  auto migrated = migrations::migrate_with(conn, list);
  ASSERT_FALSE(migrated);
  EXPECT_TRUE(migrated.error().is<Error::Storage>());
  EXPECT_EQ(migrated.error().message(), "storage error: NOT NULL constraint failed: b.x");
  // Autocommit is on again only when no transaction is left open, so the connection stays usable
  // after the failure.
  EXPECT_TRUE(conn.is_autocommit());
  // The first script keeps its table and record because it was committed separately. The third
  // never runs, since the list stops at the first failure.
  EXPECT_TRUE(has_table(conn, "a"));
  EXPECT_FALSE(has_table(conn, "b"));
  EXPECT_FALSE(has_table(conn, "c"));
  EXPECT_EQ(first_text(conn, "SELECT group_concat(version) FROM schema_migration"), "1");
  EXPECT_EQ(*migrations::current_version(conn), 1);
}

TEST_F(MigrationsOnFile, GapIsFilledAfterVerification) {
  auto conn = raw_connection(path());
  std::vector<Migration> list = {
      {1, "first", "CREATE TABLE a (x INTEGER) STRICT;"},
      {2, "second", "CREATE TABLE b (x INTEGER) STRICT;"},
      {3, "third", "CREATE TABLE c (x INTEGER) STRICT;"},
  };
  ASSERT_TRUE(migrations::migrate_with(conn, std::span(list).first(1)));
  // Leaves versions 1 and 3 recorded and 2 missing. The checksum of the third script has to be the
  // real one, or the run would be refused as a mismatch before filling the gap.
  ASSERT_TRUE(
      conn.execute_batch("CREATE TABLE c (x INTEGER) STRICT;"
                         "INSERT INTO schema_migration VALUES (3, 'third', '" +
                         migrations::checksum(list[2].sql) + "', '2025-01-01T00:00:00.000Z')"));
  // The highest recorded version is already 3, so the runner has to look for each missing version
  // instead of continuing after the highest. Running the third script again would fail, because
  // table c exists.
  ASSERT_TRUE(migrations::migrate_with(conn, list));
  EXPECT_TRUE(has_table(conn, "b"));
  EXPECT_EQ(first_text(conn, "SELECT group_concat(version) FROM schema_migration"), "1,2,3");
}

TEST_F(MigrationsOnFile, CurrentVersionOfEmptyAndMissingTable) {
  auto conn = raw_connection(path());
  auto missing = migrations::current_version(conn);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "storage error: no such table: schema_migration");
  // Even an empty list creates the record table, which turns the error above into version 0.
  ASSERT_TRUE(migrations::migrate_with(conn, {}));
  EXPECT_EQ(*migrations::current_version(conn), 0);
}

// A file built in place to version 8, with a case document in it, is brought
// to version 9: the rebuilt case_document keeps its rows and now takes the
// kind "reminder".
TEST_F(MigrationsOnFile, FileBuiltInPlaceIsMigratedKeepingItsRows) {
  {
    auto conn = raw_connection(path());
    // Eight stays fixed when migrations are added, because the test needs the schema just before
    // case_document is rebuilt. The version expected after Store::open follows the newest
    // migration instead.
    ASSERT_TRUE(migrations::migrate_with(conn, migrations::all().first(8)));
    // Values for the six columns from version to archived_at. {0} appears twice because the same
    // actor created and updated the rows.
    const std::string meta =
        fmt::format("1, '2025-01-02T00:00:00.000Z', '2025-01-02T00:00:00.000Z', '{0}', '{0}', NULL",
                    fixed_id(3));
    // Parents come before children, since foreign keys are enforced on this connection:
    // organization, actor, customer, job, document. Doubled braces are fmt's escape, so the stored
    // source is {"calculation_version":1}.
    ASSERT_TRUE(conn.execute_batch(fmt::format(
        "INSERT INTO organization (id, name, created_at) VALUES ('{0}', 'W', 'x');"
        "INSERT INTO actor (id, organization_id, kind, display_name, created_at) VALUES "
        "('{1}', '{0}', 'local_owner', 'M', 'x');"
        "INSERT INTO customer (id, organization_id, kind, last_name, country_code, version, "
        "created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{2}', '{0}', "
        "'individual', 'Huber', 'DE', {3});"
        "INSERT INTO job (id, organization_id, job_number, customer_id, status, version, "
        "created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{4}', '{0}', "
        "'2025-0001', '{2}', 'anfrage', {3});"
        "INSERT INTO case_document (id, organization_id, job_id, kind, title, file_name, "
        "media_type, size_bytes, sha256, source, version, created_at, updated_at, created_by, "
        "updated_by, archived_at) VALUES ('{5}', '{0}', '{4}', 'estimate', 'Kostenvoranschlag', "
        "'k.pdf', 'application/pdf', 99, '{6}', '{{\"calculation_version\":1}}', {3});",
        fixed_id(1), fixed_id(3), fixed_id(10), meta, fixed_id(12), fixed_id(80),
        std::string(64, 'c'))));
    // Version 8 must reject this row, otherwise its acceptance after the migration would prove
    // nothing. The failed insert also leaves id 81 free for the second attempt.
    auto refused = conn.execute_batch(fmt::format(
        "INSERT INTO case_document (id, organization_id, job_id, kind, title, file_name, "
        "media_type, size_bytes, sha256, source, version, created_at, updated_at, created_by, "
        "updated_by, archived_at) VALUES ('{}', '{}', '{}', 'reminder', 't', 'r.pdf', "
        "'application/pdf', 1, '{}', '{{}}', {})",
        fixed_id(81), fixed_id(1), fixed_id(12), std::string(64, 'c'), meta));
    ASSERT_FALSE(refused);
  }
  auto store = Store::open(path());
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_EQ(*store->schema_version(), 9);
  auto& conn = store->connection();
  // The table holds one row here, so this compares the migrated document itself. Title, size and
  // source must come through the rebuild unchanged.
  EXPECT_EQ(first_text(conn,
                       "SELECT title || '|' || size_bytes || '|' || source FROM "
                       "case_document"),
            "Kostenvoranschlag|99|{\"calculation_version\":1}");
  // Same document as the refused one. Its closing values are written out because meta ended with
  // the block above.
  EXPECT_TRUE(conn.execute_batch(fmt::format(
      "INSERT INTO case_document (id, organization_id, job_id, kind, title, file_name, "
      "media_type, size_bytes, sha256, source, version, created_at, updated_at, created_by, "
      "updated_by, archived_at) VALUES ('{}', '{}', '{}', 'reminder', 't', 'r.pdf', "
      "'application/pdf', 1, '{}', '{{}}', 1, 'x', 'x', '{}', '{}', NULL)",
      fixed_id(81), fixed_id(1), fixed_id(12), std::string(64, 'c'), fixed_id(3), fixed_id(3))));
  // The guards came back with the rebuilt table.
  auto deleted = conn.execute_batch("DELETE FROM case_document");
  // SQLite drops a table's triggers together with the table, so a rebuild that did not create them
  // again would let this delete succeed.
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "case_document: rows are archived, not deleted");
}

}  // namespace
