#include <sqlite3.h>
#include <sys/stat.h>

#include <brenvolta_store/schema_check.hpp>
#include <brenvolta_store/store.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <kestrulan_testing/sqlite3_shell.hpp>
#include <optional>
#include <thread>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_core::Result;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;
namespace sqlite = brenvolta_store::sqlite;

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(StoreTest, NewFileIsSetUpWithWalFullSyncAndForeignKeys) {
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar("PRAGMA synchronous"), "2");
  EXPECT_EQ(scalar("PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(scalar("PRAGMA quick_check"), "ok");
  EXPECT_EQ(*store->schema_version(), 9);
  EXPECT_EQ(store->files().root(), dir.path());
}

TEST_F(StoreTest, DatabaseAndFileFolderAreForTheOwnerOnly) {
  EXPECT_EQ(mode_of(db_path()), 0600u);
  EXPECT_EQ(mode_of(dir.file("kestrulan.db-wal")), 0600u);
  EXPECT_EQ(mode_of(dir.file("kestrulan.db-shm")), 0600u);
  EXPECT_EQ(mode_of(store->files().attachments_folder()), 0700u);
  EXPECT_EQ(store->files().attachments_folder(), dir.file("attachments"));
}

TEST_F(StoreTest, ConstraintViolationsAndTriggerAbortsSurfaceAsStorageErrors) {
  insert_identity();
  insert_customer(10);
  auto result = store->write([&](SqliteTx& tx) -> Result<std::int64_t> {
    return brenvolta_store::db(tx.connection().execute("DELETE FROM customer WHERE id = ?1",
                                                       sqlite::Params{fixed_id(10)}));
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<Error::Storage>());
  EXPECT_EQ(result.error().message(), "storage error: customer: rows are archived, not deleted");
}

TEST(StoreOpen, TextFileIsRefusedAsDamagedAndLeftUnchanged) {
  TempDir dir;
  const auto path = dir.file("kestrulan.db");
  const std::string text = "Dies ist keine Datenbank, sondern eine Notiz.\n";
  std::ofstream(path, std::ios::binary) << text;
  auto store = Store::open(path);
  ASSERT_FALSE(store);
  ASSERT_TRUE(store.error().is<Error::Integrity>());
  EXPECT_EQ(store.error().message(), "database integrity check failed: file is not a database");
  EXPECT_EQ(read_file(path), text);
  EXPECT_FALSE(std::filesystem::exists(dir.file("kestrulan.db-wal")));
}

// The first column of the first row of `sql`, as text, on a connection of
// its own.
std::string scalar_of(const std::filesystem::path& path, const std::string& sql) {
  auto conn = sqlite::Connection::open(path, sqlite::kOpenReadWriteNoFollow).value();
  auto stmt = conn.prepare("SELECT CAST((" + sql + ") AS TEXT)").value();
  EXPECT_TRUE(stmt.step().value()) << sql;
  return stmt.row().text(0).value();
}

// Overwrites the page type of the root page of `object`, which the
// integrity check then finds damaged.
void damage_root_page(const std::filesystem::path& path, const std::string& object) {
  const auto page = std::stoll(
      scalar_of(path, "SELECT rootpage FROM sqlite_schema WHERE name = '" + object + "'"));
  const auto size = std::stoll(scalar_of(path, "SELECT page_size FROM pragma_page_size"));
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp((page - 1) * size);
  file.put('\x07');
  ASSERT_TRUE(file.good()) << object;
}

// Virtual tables of other tools that this program's SQLite cannot open (the
// sqlite3 shell's zipfile, FTS4 and FTS5 with the ICU tokenizer) do not stop
// the database from opening, and are left as they are; a damaged page of
// the program's own tables or indexes, or of an FTS table's rows, still
// does.
TEST(StoreOpen, VirtualTablesThatCannotBeOpenedAreLeftOutOfTheIntegrityCheck) {
  using brenvolta_store::schema::UnopenedTable;
  for (const std::string damaged : {"", "customer_by_org", "customer", "r_icu4_content"}) {
    SCOPED_TRACE(damaged);
    TempDir dir;
    const auto path = dir.file("kestrulan.db");
    ASSERT_TRUE(Store::open(path));
    const auto written = run_sqlite3_shell(path, dir.file("tables.sql"), kForeignVirtualTables);
    ASSERT_EQ(written.status, 0) << written.output;
    if (!damaged.empty()) damage_root_page(path, damaged);
    auto store = Store::open(path);
    if (!damaged.empty()) {
      ASSERT_FALSE(store);
      EXPECT_TRUE(store.error().is<Error::Integrity>()) << store.error().message();
      continue;
    }
    ASSERT_TRUE(store) << store.error().message();
    const auto unopened = brenvolta_store::schema::tables_that_cannot_open(store->connection());
    ASSERT_TRUE(unopened) << unopened.error().message();
    EXPECT_EQ(store->left_out_of_check().unopened, *unopened);
    ASSERT_EQ(unopened->size(), 3u);
    EXPECT_EQ((*unopened)[0], (UnopenedTable{"r_zip", "no such module: zipfile"}));
    EXPECT_EQ((*unopened)[1], (UnopenedTable{"r_icu4", "unknown tokenizer: icu"}));
    EXPECT_EQ((*unopened)[2].name, "r_icu5");
    EXPECT_EQ(scalar_of(path, "SELECT c0body FROM r_icu4_content"), "Delle");
  }
}

// SQLite's own check of FTS5 tables and other virtual tables came with
// 3.44; before it, SQLite checks no virtual table.
bool sqlite_checks_virtual_tables() {
  return sqlite3_libversion_number() >= 3044000;
}

// A workspace with damage that SQLite's check finds is refused whatever
// stands beside it, and one without is opened: a table that cannot open
// (zipfile, FTS4 or FTS5 with the ICU tokenizer) changes neither answer.
// The FTS5 table that opens is checked where SQLite checks virtual tables,
// and named as left out where it does not.
TEST(StoreOpen, DamageIsFoundAlikeWithOrWithoutATableThatCannotOpen) {
  struct Case {
    std::string name;
    std::string sql;
    // The refusal's text; none for a workspace that opens.
    std::optional<std::string> refused;
  };
  const std::string prefix = "database integrity check failed: ";
  const std::vector<Case> cases = {
      {"healthy", "", std::nullopt},
      {"setting nested 3,000 deep", deep_json_setting(),
       prefix + "CHECK constraint failed in organization_setting"},
      {"setting with a lone surrogate escape",
       "INSERT INTO organization_setting VALUES ('o', 'k', '\"\\ud800\"', 1, 'x', 'a');",
       std::nullopt},
      {"damaged FTS5 index", kDamagedFts5Index,
       sqlite_checks_virtual_tables()
           ? std::optional<std::string>(prefix + "fts5: corruption found reading blob")
           : std::nullopt},
  };
  const std::vector<std::pair<std::string, std::string>> besides = {
      {"", ""}, {"r_zip", kZipfileTable}, {"r_icu4", kIcuFts4Table}, {"r_icu5", kIcuFts5Table}};
  for (const auto& c : cases) {
    std::optional<std::string> first_refusal;
    for (const auto& [beside, beside_sql] : besides) {
      SCOPED_TRACE(c.name + " beside " + (beside.empty() ? "nothing" : beside));
      TempDir dir;
      const auto path = dir.file("kestrulan.db");
      ASSERT_TRUE(Store::open(path));
      const auto written = run_sqlite3_shell(path, dir.file("tables.sql"), c.sql + beside_sql);
      ASSERT_EQ(written.status, 0) << written.output;
      // Opened as a restore opens the database of a backup, on a hardened
      // connection, the answer is the same.
      {
        auto untrusted = Store::open(path, Store::SchemaTrust::untrusted);
        EXPECT_EQ(untrusted.has_value(), !c.refused);
        if (!untrusted && c.refused) {
          EXPECT_TRUE(untrusted.error().message().starts_with(*c.refused))
              << untrusted.error().message();
        }
      }
      auto store = Store::open(path);
      if (c.refused) {
        ASSERT_FALSE(store);
        EXPECT_TRUE(store.error().is<Error::Integrity>());
        EXPECT_TRUE(store.error().message().starts_with(*c.refused)) << store.error().message();
        if (!first_refusal) first_refusal = store.error().message();
        EXPECT_EQ(store.error().message(), *first_refusal);
        continue;
      }
      ASSERT_TRUE(store) << store.error().message();
      const auto& left_out = store->left_out_of_check();
      std::vector<std::string> unopened;
      for (const auto& table : left_out.unopened) unopened.push_back(table.name);
      EXPECT_EQ(unopened,
                beside.empty() ? std::vector<std::string>{} : std::vector<std::string>{beside});
      const bool fts = c.sql == kDamagedFts5Index;
      EXPECT_EQ(left_out.not_checked,
                fts ? std::vector<std::string>{"r_fts"} : std::vector<std::string>{});
    }
  }
}

TEST(StoreOpen, RestoreJournalBlocksOpeningWithoutCreatingAnything) {
  TempDir dir;
  const auto path = dir.file("kestrulan.db");
  std::ofstream(dir.file("kestrulan.db.restore-journal")) << "{}";
  auto store = Store::open(path);
  ASSERT_FALSE(store);
  ASSERT_TRUE(store.error().is<Error::Backup>());
  EXPECT_EQ(store.error().message(),
            "backup error: a restore was interrupted; run recovery before opening the database");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(dir.file("attachments")));
}

TEST(StoreOpen, MissingFolderIsAStorageError) {
  TempDir dir;
  auto store = Store::open(dir.file("missing/kestrulan.db"));
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().is<Error::Storage>());
  EXPECT_EQ(store.error().message(), "storage error: unable to open database file");
}

TEST(StoreOpen, ReopeningAFileKeepsItsData) {
  TempDir dir;
  const auto path = dir.file("kestrulan.db");
  {
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->connection().execute_batch(
        "INSERT INTO organization (id, name, created_at) VALUES ('" + fixed_id(1) +
        "', 'W', 'x')"));
  }
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().message();
  auto stmt = store->connection().prepare("SELECT name FROM organization");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(*stmt->row().text(0), "W");
}

// A second connection's writer waits for the first one's write lock instead
// of failing at once, and opening waits the same way.
TEST(StoreOpen, SecondWriterWaitsForTheLock) {
  TempDir dir;
  const auto path = dir.file("kestrulan.db");
  auto first = Store::open(path);
  ASSERT_TRUE(first);
  auto second = Store::open(path);
  ASSERT_TRUE(second);

  ASSERT_TRUE(first->connection().execute_batch("BEGIN IMMEDIATE"));
  std::promise<void> started;
  auto waiting = std::async(std::launch::async, [&] {
    started.set_value();
    return second->write([](SqliteTx& tx) -> Result<bool> {
      BRV_TRY(brenvolta_store::db(tx.connection().execute(
          "INSERT INTO organization (id, name, created_at) VALUES (?1, 'W', 'x')",
          sqlite::Params{fixed_id(1)})));
      return true;
    });
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(first->connection().execute_batch("COMMIT"));
  auto written = waiting.get();
  EXPECT_TRUE(written) << written.error().message();
}

// Past the busy timeout the writer gives up with SQLite's text; nothing runs.
TEST(StoreOpen, WriterGivesUpAfterTheBusyTimeout) {
  TempDir dir;
  const auto path = dir.file("kestrulan.db");
  auto first = Store::open(path);
  ASSERT_TRUE(first);
  auto second = Store::open(path);
  ASSERT_TRUE(second);
  ASSERT_TRUE(first->connection().execute_batch("BEGIN IMMEDIATE"));
  bool ran = false;
  auto written = second->write([&](SqliteTx&) -> Result<bool> {
    ran = true;
    return true;
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "storage error: database is locked");
  EXPECT_FALSE(ran);
  ASSERT_TRUE(first->connection().execute_batch("ROLLBACK"));
}

}  // namespace
