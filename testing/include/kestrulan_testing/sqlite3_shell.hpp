#pragma once

#include <filesystem>
#include <fstream>
#include <kestrulan_testing/shell_run.hpp>
#include <string>

// Runs `sql` on the database `db` with the system's sqlite3 shell, as another
// tool would, through the script file `script`. The shell keeps the system's
// SQLite library even when the tests load another one.
inline ShellRun run_sqlite3_shell(const std::filesystem::path& db,
                                  const std::filesystem::path& script, const std::string& sql) {
  std::ofstream(script, std::ios::binary | std::ios::trunc) << sql;
  return run_shell("env -u LD_LIBRARY_PATH sqlite3 '" + db.string() + "' < '" + script.string() +
                   "'");
}

// What the sqlite3 shell runs to leave a virtual table that this program's
// SQLite cannot open, as other tools do: "r_zip", of the shell's own zipfile
// module, and "r_icu4" and "r_icu5", FTS4 and FTS5 tables of a build with the
// ICU tokenizer (made with a tokenizer that is here, each given the row
// "Delle", and then declared as that build declares them).
inline const char* const kZipfileTable = R"(
CREATE VIRTUAL TABLE r_zip USING zipfile('x.zip');
)";
inline const char* const kIcuFts4Table = R"(
CREATE VIRTUAL TABLE r_icu4 USING fts4(body, tokenize=simple);
INSERT INTO r_icu4 VALUES ('Delle');
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = 'CREATE VIRTUAL TABLE r_icu4 USING fts4(body, tokenize=icu de_DE)'
  WHERE name = 'r_icu4';
PRAGMA writable_schema = OFF;
)";
inline const char* const kIcuFts5Table = R"(
CREATE VIRTUAL TABLE r_icu5 USING fts5(body);
INSERT INTO r_icu5 VALUES ('Delle');
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = 'CREATE VIRTUAL TABLE r_icu5 USING fts5(body, tokenize=''icu de_DE'')'
  WHERE name = 'r_icu5';
PRAGMA writable_schema = OFF;
)";

// All three.
inline const std::string kForeignVirtualTables =
    std::string(kZipfileTable) + kIcuFts4Table + kIcuFts5Table;

// What the sqlite3 shell runs to leave an FTS5 table "r_fts" that opens,
// with the row "Delle", whose index is damaged: the blocks of its terms are
// gone.
inline const char* const kDamagedFts5Index = R"(
CREATE VIRTUAL TABLE r_fts USING fts5(body);
INSERT INTO r_fts VALUES ('Delle');
DELETE FROM r_fts_data WHERE id > 10;
)";

// What the sqlite3 shell runs to leave a row of organization_setting whose
// value breaks its CHECK (json_valid(value)) for SQLite: an array nested
// 3,000 deep (written with the check turned off, as the shell allows).
inline std::string deep_json_setting() {
  return "PRAGMA ignore_check_constraints = ON;\n"
         "INSERT INTO organization_setting VALUES ('o', 'deep', '" +
         std::string(3000, '[') + std::string(3000, ']') +
         "', 1, '2025-01-01T00:00:00.000Z', 'a');\n"
         "PRAGMA ignore_check_constraints = OFF;\n";
}
