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

// What the sqlite3 shell runs to leave virtual tables that this program's
// SQLite cannot open, as other tools do: "r_zip", of the shell's own zipfile
// module, and "r_icu4" and "r_icu5", FTS4 and FTS5 tables of a build with the
// ICU tokenizer (made with a tokenizer that is here, each given the row
// "Delle", and then declared as that build declares them).
inline const char* const kForeignVirtualTables = R"(
CREATE VIRTUAL TABLE r_zip USING zipfile('x.zip');
CREATE VIRTUAL TABLE r_icu4 USING fts4(body, tokenize=simple);
INSERT INTO r_icu4 VALUES ('Delle');
CREATE VIRTUAL TABLE r_icu5 USING fts5(body);
INSERT INTO r_icu5 VALUES ('Delle');
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = 'CREATE VIRTUAL TABLE r_icu4 USING fts4(body, tokenize=icu de_DE)'
  WHERE name = 'r_icu4';
UPDATE sqlite_schema SET sql = 'CREATE VIRTUAL TABLE r_icu5 USING fts5(body, tokenize=''icu de_DE'')'
  WHERE name = 'r_icu5';
)";
