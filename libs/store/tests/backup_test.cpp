#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/restore.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <filesystem>
#include <kestrulan_testing/sqlite3_shell.hpp>

#include "backup_db.hpp"
#include "backup_fixture.hpp"

namespace {

using brenvolta_core::Timestamp;
using namespace brenvolta_store::backup;

// Runs `sql` on the database `db` with the sqlite3 shell, which must
// succeed.
void shell_writes(const std::filesystem::path& db, const std::filesystem::path& script,
                  const std::string& sql) {
  const auto run = run_sqlite3_shell(db, script, sql);
  ASSERT_EQ(run.status, 0) << sql << "\n" << run.output;
}

TEST(BackupFormat, LabelPadsEveryField) {
  // 2025-03-07 00:00:00.003 UTC
  EXPECT_EQ(timestamp_label(Timestamp::from_unix_millis(1741305600003)), "20250307-000000-003");
  EXPECT_EQ(timestamp_label(Timestamp::from_unix_millis(1767225599999)), "20251231-235959-999");
}

TEST(BackupFormat, SiblingStaysInTheSameFolder) {
  EXPECT_EQ(sibling("/data/kestrulan.db", ".restore-journal"),
            "/data/kestrulan.db.restore-journal");
  EXPECT_EQ(sibling("kestrulan.db", "-wal"), "kestrulan.db-wal");
  EXPECT_EQ(sibling("/data/..", ".x"), "/data/../.x");
}

TEST(BackupFormat, DigestStreamsAcrossPieceBoundaries) {
  TempDir dir;
  for (std::size_t size : {0, 65535, 65536, 65537, 200000}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    write_bytes(dir.file("f"), bytes);
    auto digest = file_digest(dir.file("f"));
    ASSERT_TRUE(digest) << digest.error().message();
    EXPECT_EQ(digest->size, size);
    EXPECT_EQ(digest->sha256, brenvolta_core::hashing::sha256_hex(bytes)) << size;
  }
  EXPECT_EQ(file_digest(dir.file("missing")).error().message(),
            "backup error: open: No such file or directory");
  std::filesystem::create_symlink(dir.file("f"), dir.file("link"));
  EXPECT_EQ(file_digest(dir.file("link")).error().message(),
            "backup error: open: Too many levels of symbolic links");
}

TEST(BackupFormat, ManifestJsonForms) {
  BackupManifest manifest;
  manifest.app_version = "0.4.0";
  manifest.created_at = Timestamp::from_unix_millis(1741305600003);
  manifest.organization_name = "Müller & Söhne \"Nord\"";
  manifest.workspace_id = brenvolta_core::WorkspaceId::parse(fixed_id(1)).value();
  manifest.organization_id = brenvolta_core::OrganizationId::parse(fixed_id(2)).value();
  manifest.schema_version = 9;
  manifest.files = {{"kestrulan.db", "database", 4096, std::string(64, 'a')}};
  manifest.record_counts = {{"vehicle", 1}, {"accounting_export", 0}, {"attachment", 2}};
  const std::string text = manifest_text(manifest).value();
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"organization_name\": \"Müller & Söhne \\\"Nord\\\"\""), std::string::npos);
  EXPECT_LT(text.find("accounting_export"), text.find("\"attachment\""));
  EXPECT_LT(text.find("\"attachment\""), text.find("\"vehicle\""));
  EXPECT_EQ(brenvolta_core::json::read_text<BackupManifest>(text).value(), manifest);

  const std::string compact = brenvolta_core::json::to_text(manifest).value();
  EXPECT_EQ(compact.rfind(R"({"format_version":1,"app_version":"0.4.0","created_at":"2025-)", 0),
            0u);

  BackupManifest empty;
  const std::string nulls = brenvolta_core::json::to_text(empty).value();
  EXPECT_NE(nulls.find(R"("workspace_id":null,"organization_id":null,"organization_name":null)"),
            std::string::npos);
}

TEST_F(BackupTest, WritesAVerifiedCopyWithEveryReferencedFileOnce) {
  const std::string photo = store_file("photo one");
  const std::string shared = store_file("logo and photo");
  add_photo(photo);
  add_photo(shared);
  add_photo(shared);
  set_logo(shared);
  make_customer("Späth");

  const auto target = dir.file("nested") / "backups";
  auto info = store->create_backup(target);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(entries(target), std::vector<std::string>{info->directory.filename().string()});
  EXPECT_EQ(info->directory.filename().string().size(), 36u);
  EXPECT_EQ(info->directory.filename().string().substr(17),
            timestamp_label(info->manifest.created_at));

  const auto& files = info->manifest.files;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "kestrulan.db");
  EXPECT_EQ(files[0].role, "database");
  const auto [low, high] = std::minmax(photo, shared);
  EXPECT_EQ(files[1],
            (BackupFile{"attachments/" + low, "attachment", low == shared ? 14u : 9u, low}));
  EXPECT_EQ(files[2].name, "attachments/" + high);
  EXPECT_EQ(info->manifest.record_counts.at("customer"), 2);
  EXPECT_EQ(info->manifest.record_counts.at("attachment"), 3);
  EXPECT_EQ(info->manifest.record_counts.size(), 13u);
  EXPECT_EQ(info->manifest.organization_name, "Dellenwerk");
  EXPECT_EQ(info->manifest.schema_version, 9);

  EXPECT_EQ(verify_backup(info->directory).value(), info->manifest);
  EXPECT_EQ(read_bytes(info->directory / "attachments" / photo), "photo one");
  // Owner-only throughout; the copy is one file in rollback-journal mode.
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_EQ(mode_of(info->directory), 0700u);
  EXPECT_EQ(mode_of(info->directory / "attachments"), 0700u);
  EXPECT_EQ(mode_of(info->directory / "manifest.json"), 0600u);
  EXPECT_EQ(mode_of(info->directory / "kestrulan.db"), 0600u);
  const std::string copy = read_bytes(info->directory / "kestrulan.db");
  EXPECT_EQ(copy[18], 1);  // file format bytes: 1 = rollback journal, 2 = WAL
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
}

TEST_F(BackupTest, DatabaseWithoutFilesHasNoAttachmentsFolder) {
  auto info = backup();
  EXPECT_TRUE(info.mended.empty());
  EXPECT_EQ(info.manifest.files.size(), 1u);
  EXPECT_EQ(entries(info.directory), (std::vector<std::string>{"kestrulan.db", "manifest.json"}));
}

TEST_F(BackupTest, MissingStoredFileFailsAndLeavesNoFolder) {
  const std::string sha = brenvolta_core::hashing::sha256_hex("never stored");
  add_photo(sha);
  const auto target = dir.file("backups");
  auto info = store->create_backup(target);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(),
            fmt::format("backup error: photo {} cannot be backed up: business rule violated: "
                        "attachment_file_missing",
                        sha));
  EXPECT_TRUE(entries(target).empty());
}

// The copy is checked while the stored files are copied and after its list
// of them was read; a failed check is still the error answered, as it comes
// before both. A copy of a newer version's database fails the check, first
// with a stored file missing, then also with its settings table gone, so
// that the list cannot be read.
TEST_F(BackupTest, FailedCheckOfTheCopyComesBeforeItsStoredFiles) {
  add_photo(brenvolta_core::hashing::sha256_hex("never stored"));
  exec(
      "INSERT INTO schema_migration (version, name, checksum, applied_at) "
      "VALUES (10, 'later', 'x', '2025-01-02T00:00:00.000Z')");
  for (const char* change : {"", "DROP TABLE organization_setting"}) {
    SCOPED_TRACE(change);
    exec(change);
    auto info = store->create_backup(dir.file("backups"));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().message(),
              "incompatible database: backup schema version 10 is newer than this application "
              "supports (9); please update Kestrulan");
    EXPECT_TRUE(entries(dir.file("backups")).empty());
  }
}

// The copy is made without the live connection's own flushes (it is flushed
// with the rest of the backup) and with a small page cache; the live
// connection keeps its level and its cache size.
TEST_F(BackupTest, LiveConnectionKeepsItsFlushLevelAndCache) {
  const std::string level = scalar("PRAGMA synchronous");
  const std::string cache = scalar("PRAGMA cache_size");
  EXPECT_EQ(cache, "-65536");
  exec("PRAGMA synchronous = EXTRA");
  backup();
  EXPECT_EQ(scalar("PRAGMA synchronous"), "3");
  EXPECT_EQ(scalar("PRAGMA cache_size"), cache);
  EXPECT_EQ(scalar("PRAGMA mmap_size"), "0");
  exec("PRAGMA synchronous = " + level);
  EXPECT_TRUE(store->create_verified_backup(dir.file("more")));
  EXPECT_EQ(scalar("PRAGMA synchronous"), level);
  EXPECT_EQ(scalar("PRAGMA cache_size"), cache);
}

TEST_F(BackupTest, PartialFolderOfAnEarlierRunIsLeftAlone) {
  std::filesystem::create_directories(dir.file("backups") /
                                      "kestrulan-backup-20200101-000000-000.partial");
  auto info = backup();
  EXPECT_EQ(entries(dir.file("backups")).size(), 2u);
  EXPECT_TRUE(verify_backup(info.directory));
}

TEST(BackupWithoutWorkspace, ManifestHasTheThreeNulls) {
  TempDir dir;
  auto store = brenvolta_store::Store::open(dir.file("kestrulan.db")).value();
  auto info = store.create_backup(dir.file("b")).value();
  EXPECT_FALSE(info.manifest.workspace_id);
  EXPECT_FALSE(info.manifest.organization_name);
  EXPECT_NE(read_bytes(info.directory / "manifest.json").find("\"organization_name\": null"),
            std::string::npos);
  EXPECT_TRUE(verify_backup(info.directory));
}

// Each case damages a copy of one valid backup in its own way; verification
// names the first problem in its fixed order.
TEST_F(BackupTest, VerificationErrorsInTheirOrder) {
  const std::string photo = store_file("photo one");
  const std::string other = store_file("photo two");
  add_photo(photo);
  add_photo(other);
  const auto good = backup().directory;
  const auto [low, high] = std::minmax(photo, other);

  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"partial name", nullptr, "backup error: incomplete backup (interrupted while writing)"},
      {"no manifest", [](auto& f) { std::filesystem::remove(f / "manifest.json"); },
       "backup error: read manifest: No such file or directory"},
      {"manifest not JSON",
       [](auto& f) { write_bytes(f / "manifest.json", "{\"format_version\": 1"); },
       "backup error: invalid manifest: EOF while parsing an object at line 1 column 20"},
      {"wrong version", [](auto& f) { edit_manifest(f, [](auto& m) { m["format_version"] = 2; }); },
       "backup error: unsupported backup format 2"},
      {"database not first",
       [](auto& f) { edit_manifest(f, [](auto& m) { std::swap(m["files"][0], m["files"][1]); }); },
       "backup error: backup manifest must list the database first and only once"},
      {"second database",
       [](auto& f) { edit_manifest(f, [](auto& m) { m["files"].push_back(m["files"][0]); }); },
       "backup error: unexpected file in backup: kestrulan.db"},
      {"extra entry",
       [](auto& f) {
         write_bytes(f / "notes.txt", "x");
         edit_manifest(f, [](auto& m) {
           m["files"].push_back({{"name", "notes.txt"},
                                 {"role", "attachment"},
                                 {"size", 1},
                                 {"sha256", brenvolta_core::hashing::sha256_hex("x")}});
         });
       },
       "backup error: unexpected file in backup: notes.txt"},
      {"path outside the folder",
       [](auto& f) {
         edit_manifest(f,
                       [](auto& m) { m["files"][1]["name"] = "attachments/../../kestrulan.db"; });
       },
       "backup error: unexpected file in backup: attachments/../../kestrulan.db"},
      {"upper-case hash",
       [&](auto& f) {
         edit_manifest(f, [&](auto& m) {
           std::string upper = low;
           for (auto& c : upper) c = static_cast<char>(std::toupper(c));
           m["files"][1]["sha256"] = upper;
           m["files"][1]["name"] = "attachments/" + upper;
         });
       },
       "backup error: unexpected file in backup: attachments/" +
           [&] {
             std::string upper = low;
             for (auto& c : upper) c = static_cast<char>(std::toupper(c));
             return upper;
           }()},
      {"tampered file", [&](auto& f) { write_bytes(f / "attachments" / low, "photo 0ne"); },
       fmt::format("backup error: attachments/{} does not match its checksum", low)},
      {"missing file", [&](auto& f) { std::filesystem::remove(f / "attachments" / high); },
       "backup error: open: No such file or directory"},
      {"symlink",
       [&](auto& f) {
         std::filesystem::rename(f / "attachments" / low, f / "real");
         std::filesystem::create_symlink(f / "real", f / "attachments" / low);
       },
       "backup error: open: Too many levels of symbolic links"},
      {"attachments folder is a symlink",
       [&](auto& f) {
         std::filesystem::rename(f / "attachments", f / "elsewhere");
         std::filesystem::create_directory_symlink(f / "elsewhere", f / "attachments");
       },
       "backup error: open: Not a directory"},
      {"counts differ",
       [](auto& f) { edit_manifest(f, [](auto& m) { m["record_counts"]["customer"] = 7; }); },
       "backup error: database content does not match the manifest"},
      {"referenced file not listed",
       [&](auto& f) { edit_manifest(f, [](auto& m) { m["files"].erase(2); }); },
       fmt::format("backup error: photo {} is missing from the backup", high)},
  };
  for (const auto& c : cases) {
    const auto copy = dir.file(c.damage ? "case" : "case.partial");
    std::filesystem::remove_all(copy);
    std::filesystem::copy(good, copy, std::filesystem::copy_options::recursive);
    if (c.damage) c.damage(copy);
    auto verified = verify_backup(copy);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().message(), c.message) << c.name;
  }
  EXPECT_TRUE(verify_backup(good));
}

// A backup database holding virtual tables that SQLite cannot open is
// refused for the table it should not hold, not taken for a damaged file.
TEST_F(BackupTest, InspectionNamesAVirtualTableThatCannotBeOpened) {
  const auto database = dir.file("inspected.db");
  std::filesystem::copy_file(backup().directory / "kestrulan.db", database);
  shell_writes(database, dir.file("tables.sql"), kForeignVirtualTables);
  auto inspected = inspect_database(database);
  ASSERT_FALSE(inspected);
  EXPECT_EQ(inspected.error().message(),
            "backup error: backup database has an unexpected table: r_zip");
}

// The inspection judges a backup database as opening a workspace does:
// damage its check finds (an FTS5 index, where SQLite checks virtual
// tables) is named whether or not a table that cannot open stands beside
// it; where it finds none, the foreign table is what the backup is refused
// for.
TEST_F(BackupTest, InspectionFindsDamageAlikeWithOrWithoutATableThatCannotOpen) {
  const auto original = backup().directory / "kestrulan.db";
  const std::string expected =
      sqlite3_libversion_number() >= 3044000
          ? "database integrity check failed: fts5: corruption found reading blob"
          : "backup error: backup database has an unexpected table: r_fts";
  for (const std::string beside : {"", kZipfileTable, kIcuFts4Table, kIcuFts5Table}) {
    SCOPED_TRACE(beside);
    const auto database = dir.file("inspected.db");
    std::filesystem::remove(database);
    std::filesystem::copy_file(original, database);
    shell_writes(database, dir.file("tables.sql"), kDamagedFts5Index + beside);
    auto inspected = inspect_database(database);
    ASSERT_FALSE(inspected);
    EXPECT_TRUE(inspected.error().message().starts_with(expected)) << inspected.error().message();
  }
}

// The listed files are hashed on several threads; whatever finishes first,
// the failure named is the first in list order.
TEST_F(BackupTest, VerificationNamesTheFirstDamagedFileInListOrder) {
  for (int i = 0; i < 24; ++i) add_photo(store_file(fmt::format("photo {}", i)));
  const auto good = backup().directory;
  const auto files = verify_backup(good).value().files;
  const auto name = [&](std::size_t i) { return files.at(i).name; };
  const auto tamper = [&](std::size_t i) {
    return [&, i](const std::filesystem::path& f) { write_bytes(f / name(i), "tampered"); };
  };
  const auto remove = [&](std::size_t i) {
    return [&, i](const std::filesystem::path& f) { std::filesystem::remove(f / name(i)); };
  };
  const auto checksum = [&](std::size_t i) {
    return fmt::format("backup error: {} does not match its checksum", name(i));
  };
  struct Case {
    std::vector<std::function<void(const std::filesystem::path&)>> damage;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{tamper(20), tamper(3)}, checksum(3)},
      {{tamper(24), tamper(23), tamper(22), tamper(21)}, checksum(21)},
      {{remove(17), tamper(5)}, checksum(5)},
      {{tamper(17), remove(5)}, "backup error: open: No such file or directory"},
      {{tamper(24), tamper(0)}, "backup error: kestrulan.db does not match its checksum"},
  };
  for (std::size_t at = 0; at < cases.size(); ++at) {
    const auto copy = dir.file("case");
    std::filesystem::remove_all(copy);
    std::filesystem::copy(good, copy, std::filesystem::copy_options::recursive);
    for (const auto& damage : cases[at].damage) damage(copy);
    auto verified = verify_backup(copy);
    ASSERT_FALSE(verified) << "case " << at;
    EXPECT_EQ(verified.error().message(), cases[at].message) << "case " << at;
  }
}

// What the live schema gained or lost is mended in the copy, named in the
// answer in the order of the live schema (the missing last); the
// statistics tables are kept and no difference; the live database keeps
// its schema.
TEST_F(BackupTest, SchemaDifferencesAreMendedInTheCopyAndNamed) {
  using brenvolta_store::schema::Difference;
  using brenvolta_store::schema::Drift;
  add_photo(store_file("photo"));
  const std::string index = scalar(
      "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'attachment' AND sql "
      "IS NOT NULL ORDER BY name LIMIT 1");
  exec(
      "ALTER TABLE job ADD COLUMN extra TEXT DEFAULT 'x'; CREATE TABLE t_extra (x); "
      "CREATE INDEX i_extra ON customer (last_name); DROP INDEX " +
      index + "; ANALYZE");
  const std::string live = scalar("SELECT group_concat(name) FROM sqlite_schema");
  auto info = backup();
  EXPECT_EQ(info.mended, (std::vector<Difference>{{Drift::changed, "table", "job"},
                                                  {Drift::unexpected, "table", "t_extra"},
                                                  {Drift::unexpected, "index", "i_extra"},
                                                  {Drift::missing, "index", index}}));
  EXPECT_TRUE(brenvolta_store::backup::verify_backup(info.directory));
  auto copy = brenvolta_store::sqlite::Connection::open(
                  info.directory / "kestrulan.db", brenvolta_store::sqlite::kOpenReadOnlyNoFollow)
                  .value();
  auto rows = copy.prepare(
                      "SELECT (SELECT job_number FROM job), (SELECT COUNT(*) FROM sqlite_stat1), "
                      "(SELECT COUNT(*) FROM pragma_table_info('job') WHERE name = 'extra')")
                  .value();
  ASSERT_TRUE(rows.step().value());
  EXPECT_EQ(rows.row().text(0).value(), "A-1");
  EXPECT_GT(rows.row().integer(1).value(), 0);
  EXPECT_EQ(rows.row().integer(2).value(), 0);
  EXPECT_EQ(scalar("SELECT group_concat(name) FROM sqlite_schema"), live);
}

// A virtual table made by a tool whose SQLite has a module this program's
// lacks (the sqlite3 shell's zipfile) cannot be dropped from the copy: it is
// taken out of the copy's schema, so that backups, their verification and a
// restore succeed, while the live database keeps it. A virtual table whose
// module is here (FTS5, with its shadow tables) is dropped as before.
TEST_F(BackupTest, VirtualTableWithoutItsModuleIsLeftOutOfTheCopy) {
  using brenvolta_store::schema::Difference;
  using brenvolta_store::schema::Drift;
  add_photo(store_file("photo"));
  exec("CREATE VIRTUAL TABLE r_text USING fts5(body); INSERT INTO r_text VALUES ('Delle')");
  shell_writes(db_path(), dir.file("zip.sql"),
               R"(CREATE VIRTUAL TABLE r_zip USING zipfile('x.zip');
                       CREATE VIRTUAL TABLE "r ""q" USING "zipfile"('y.zip');)");
  ASSERT_EQ(scalar("SELECT count(*) FROM r_zip"), "no such module: zipfile");
  const std::string live = scalar("SELECT group_concat(name) FROM sqlite_schema");

  auto first = backup();
  EXPECT_EQ(std::count(first.mended.begin(), first.mended.end(),
                       Difference{Drift::unexpected, "table", "r_zip"}),
            1);
  EXPECT_EQ(std::count(first.mended.begin(), first.mended.end(),
                       Difference{Drift::unexpected, "table", "r \"q"}),
            1);
  expect_mended_backup_restores(
      first, live, [&] { return scalar("SELECT group_concat(name) FROM sqlite_schema"); });
}

// Virtual tables that this program's SQLite cannot open, as other tools
// leave them: zipfile declared with a comment before the module's name or
// behind a comment holding "USING", FTS5 with a tokenizer option of a newer
// SQLite (which SQLite 3.45 and newer open, and the mend drops), FTS4 and
// FTS5 with the ICU tokenizer (the FTS ones made with a tokenizer that is
// here, given a row, and then declared as that tool declares them). Each
// is taken out of the copy, its shadow tables with it, and named among the
// mended objects; backups, their verification, a restore and a backup after
// it succeed; the live database is left as it was.
TEST_F(BackupTest, VirtualTableThatCannotBeOpenedIsLeftOutOfTheCopy) {
  using brenvolta_store::schema::Difference;
  using brenvolta_store::schema::Drift;
  struct Case {
    std::string name;
    std::string made;
    std::string declared;  // written into "sqlite_schema" afterwards, when not empty
    std::string refusal;   // this program's SQLite on searching the table
  };
  const std::vector<Case> cases = {
      {"r_zip", "CREATE VIRTUAL TABLE r_zip USING /*c*/ zipfile('x.zip')", "",
       "no such module: zipfile"},
      {"r_zip_using", "CREATE VIRTUAL TABLE r_zip_using /* USING fts5 */ USING zipfile('y.zip')",
       "", "no such module: zipfile"},
      {"r_trigram", "CREATE VIRTUAL TABLE r_trigram USING fts5(body, tokenize='trigram')",
       "CREATE VIRTUAL TABLE r_trigram USING fts5(body, tokenize='trigram remove_diacritics 1')",
       sqlite3_libversion_number() < 3045000 ? "error in tokenizer constructor" : "1"},
      {"r_icu4", "CREATE VIRTUAL TABLE r_icu4 USING fts4(body, tokenize=simple)",
       "CREATE VIRTUAL TABLE r_icu4 USING fts4(body, tokenize=icu de_DE)",
       "unknown tokenizer: icu"},
      {"r_icu5", "CREATE VIRTUAL TABLE r_icu5 USING fts5(body)",
       "CREATE VIRTUAL TABLE r_icu5 USING fts5(body, tokenize='icu de_DE')",
       "no such tokenizer: icu"},
  };
  add_photo(store_file("photo"));
  std::string script;
  for (const auto& c : cases) {
    script += c.made + ";\n";
    if (!c.declared.empty()) script += "INSERT INTO " + c.name + " VALUES ('Delle');\n";
  }
  script += "PRAGMA writable_schema = ON;\n";
  for (const auto& c : cases) {
    if (c.declared.empty()) continue;
    std::string literal;
    for (const char ch : c.declared) literal += ch == '\'' ? "''" : std::string(1, ch);
    script +=
        fmt::format("UPDATE sqlite_schema SET sql = '{}' WHERE name = '{}';\n", literal, c.name);
  }
  store.reset();
  shell_writes(db_path(), dir.file("tables.sql"), script);
  store.emplace(brenvolta_store::Store::open(db_path()).value());
  for (const auto& c : cases) {
    ASSERT_EQ(scalar(fmt::format("SELECT count(*) FROM {0} WHERE {0} MATCH 'Delle'", c.name)),
              c.refusal)
        << c.name;
  }
  const auto live = [&] {
    return scalar(
               "SELECT group_concat(type || ' ' || name || ' ' || rootpage || ' ' || "
               "coalesce(sql, ''), char(10)) FROM sqlite_schema") +
           scalar(
               "SELECT group_concat(c0) FROM (SELECT c0 FROM r_trigram_content UNION ALL SELECT "
               "c0body FROM r_icu4_content UNION ALL SELECT c0 FROM r_icu5_content)");
  };
  const std::string before = live();
  ASSERT_TRUE(before.ends_with("Delle,Delle,Delle")) << before;

  auto first = backup();
  for (const auto& c : cases) {
    EXPECT_EQ(std::count(first.mended.begin(), first.mended.end(),
                         Difference{Drift::unexpected, "table", c.name}),
              1)
        << c.name;
    if (!c.declared.empty()) {
      EXPECT_EQ(std::count(first.mended.begin(), first.mended.end(),
                           Difference{Drift::unexpected, "table", c.name + "_content"}),
                1)
          << c.name;
    }
  }
  expect_mended_backup_restores(first, before, live);
}

// To take such a table out, the mend writes the copy's schema directly: the
// connection's defensive flag and "writable_schema" are as they were
// afterwards, whether the mend succeeded or failed (on a copy opened
// read-only).
TEST_F(BackupTest, MendLeavesTheSchemaGuardAsItWas) {
  namespace sqlite = brenvolta_store::sqlite;
  exec("CREATE TABLE t_extra (x)");
  shell_writes(db_path(), dir.file("zip.sql"),
               "CREATE VIRTUAL TABLE r_zip USING zipfile('x.zip');");
  const auto made = dir.file("made.db");
  ASSERT_TRUE(conn().execute("VACUUM INTO ?1", {made.string()}));
  {
    auto template_conn = open_copy(made, sqlite::kOpenReadWriteNoFollow).value();
    ASSERT_TRUE(set_journal_mode(template_conn, "DELETE"));
  }
  struct Case {
    bool defensive;
    int flags;
    bool mends;
  };
  for (const auto& c : {Case{true, sqlite::kOpenReadWriteNoFollow, true},
                        Case{false, sqlite::kOpenReadWriteNoFollow, true},
                        Case{true, sqlite::kOpenReadOnlyNoFollow, false},
                        Case{false, sqlite::kOpenReadOnlyNoFollow, false}}) {
    SCOPED_TRACE(fmt::format("defensive {}, read-only {}", c.defensive, !c.mends));
    const auto copy = dir.file("copy.db");
    std::filesystem::copy_file(made, copy, std::filesystem::copy_options::overwrite_existing);
    auto copy_conn = open_copy(copy, c.flags).value();
    ASSERT_EQ(
        sqlite3_db_config(copy_conn.handle(), SQLITE_DBCONFIG_DEFENSIVE, c.defensive, nullptr),
        SQLITE_OK);
    const auto mended = mend_schema(copy_conn);
    EXPECT_EQ(mended.has_value(), c.mends);
    int defensive = -1;
    sqlite3_db_config(copy_conn.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    EXPECT_EQ(defensive, c.defensive ? 1 : 0);
    auto writable = copy_conn.prepare_uncached("PRAGMA writable_schema").value();
    ASSERT_TRUE(writable.step().value());
    EXPECT_EQ(writable.row().integer(0).value(), 0);
  }
}

// A changed table whose rows the migrations' table refuses cannot be
// mended: the backup fails naming it, and no folder remains.
TEST_F(BackupTest, MendThatCannotHoldFailsTheBackup) {
  add_photo(store_file("photo"));
  // The column is added first: newer SQLite checks the table's rows when a
  // column is added.
  exec(fmt::format(
      "ALTER TABLE customer ADD COLUMN extra TEXT; PRAGMA ignore_check_constraints = ON; INSERT "
      "INTO customer (id, organization_id, kind, last_name, country_code, version, created_at, "
      "updated_at, created_by, updated_by) VALUES ('{0}', '{1}', 'bogus', 'Falsch', 'DE', 1, "
      "{2}, {2}, '{3}', '{3}'); PRAGMA ignore_check_constraints = OFF",
      fixed_id(950), ctx.organization_id.to_string(), "'2025-01-02T00:00:00.000Z'",
      ctx.actor_id.to_string()));
  auto info = store->create_backup(dir.file("backups"));
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().message().starts_with(
      "storage error: schema cannot be mended at the table customer: CHECK constraint failed"))
      << info.error().message();
  EXPECT_TRUE(entries(dir.file("backups")).empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('customer') WHERE name = 'extra'"), "1");
}

TEST_F(BackupTest, CraftedViewCannotCallUnsafeFunctions) {
  auto info = backup();
  {
    auto conn =
        brenvolta_store::sqlite::Connection::open(
            info.directory / "kestrulan.db", brenvolta_store::sqlite::kOpenReadWriteCreateNoMutex)
            .value();
    ASSERT_TRUE(conn.execute_batch(
        "DROP TABLE attachment; CREATE VIEW attachment AS SELECT 'x' AS sha256;"
        "ALTER TABLE organization_setting RENAME TO organization_setting_real;"
        "CREATE VIEW organization_setting AS SELECT 'documents.settings' AS key, "
        "load_extension('/tmp/anything') AS value;"));
  }
  auto refs = referenced_attachments(info.directory / "kestrulan.db");
  ASSERT_FALSE(refs);
  EXPECT_NE(refs.error().message().find("unsafe use of load_extension()"), std::string::npos)
      << refs.error().message();
}

}  // namespace
