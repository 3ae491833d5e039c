// Answers each line on its standard input with the text given as its second
// argument (and a newline) after running the store's status query on the
// database file named by its first argument, with the store's connection
// settings, each time from the highest sequence number the previous one
// found, as the store counts the pending events: app_status's pipe, system calls and SQLite work
// without the rest of the command, for bench_command_costs. Its lines are read as
// kestrulan-headless reads them. Exits 0 at the end of input.
#include <sqlite3.h>
#include <unistd.h>

#include <brenvolta_store/pending_events.hpp>
#include <cstdint>
#include <limits>
#include <string>

#include "line_reader.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string answer = std::string(argv[2]) + "\n";
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    return 3;
  }
  sqlite3_exec(db,
               "PRAGMA busy_timeout = 5000; PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v3(db, brenvolta_store::PendingEvents::kQuery, -1, SQLITE_PREPARE_PERSISTENT,
                         &query, nullptr) != SQLITE_OK) {
    return 4;
  }
  kestrulan_headless::LineReader lines(0);
  std::int64_t figures = 0;
  std::int64_t highest_seq = std::numeric_limits<std::int64_t>::min();
  while (lines.next()) {
    sqlite3_bind_int64(query, 1, highest_seq);
    if (sqlite3_step(query) != SQLITE_ROW) return 5;
    figures += sqlite3_column_int64(query, 0) + sqlite3_column_int64(query, 1);
    if (sqlite3_column_type(query, 2) != SQLITE_NULL) highest_seq = sqlite3_column_int64(query, 2);
    sqlite3_reset(query);
    if (::write(1, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return 6;
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return figures >= 0 ? 0 : 7;
}
