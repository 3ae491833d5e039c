// Insert-and-commit of one customer: through Store::write and SqliteTx, and
// as a bare SQLite statement on a connection with the same settings (WAL,
// synchronous FULL, foreign keys, busy timeout) and the same schema. At exit
// the ratio of the two mean times is printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <brenvolta_core/customer.hpp>
#include <brenvolta_store/store.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using brenvolta_core::Customer;
using brenvolta_core::CustomerId;
using brenvolta_core::CustomerKind;
using brenvolta_core::RecordMeta;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// Two benchmarks insert the same kind of customer, each into a database in its own temporary
// folder that is removed after the loop. Each one prepares its workspace first, takes a start
// time, runs the loop, and leaves its mean time in the shared object means. The destructor of that
// object prints the comparison when the program ends, so it needs both benchmarks to have run in
// the same process.
std::filesystem::path fresh_folder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kestrulan-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable string and not
  // a literal.
  return std::filesystem::path(::mkdtemp(pattern.data()));
}

// Zero stands for a benchmark that has not run, for example because a filter left it out, and then
// nothing is printed. When the library calls a benchmark repeatedly with growing iteration counts,
// each call overwrites the value, so the last one counts.
struct Means {
  double store_ns = 0;
  double bare_ns = 0;
  ~Means() {
    if (store_ns > 0 && bare_ns > 0) {
      std::printf(
          "customer insert-and-commit: Store::write %.1f us, bare SQLite %.1f us, ratio %.2f\n",
          store_ns / 1000, bare_ns / 1000, store_ns / bare_ns);
    }
  }
} means;

// Call this right after the loop: before it the iteration count is 0, and any cleanup done first
// would be added to the time. For example, 1000 iterations in 250 ms give 250000 ns.
double mean_ns(std::chrono::steady_clock::time_point start, benchmark::State& state) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

void BM_StoreWriteCustomer(benchmark::State& state) {
  const auto folder = fresh_folder();
  auto opened = Store::open(folder / "kestrulan.db");
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  // The optional lets the store be destroyed by reset before its folder is deleted, not only at
  // the end of the function.
  std::optional<Store> store(std::move(*opened));
  if (auto w = store->initialize_workspace({"Dellenwerk", "PC", "Mia"}); !w) {
    state.SkipWithError(w.error().message().c_str());
    return;
  }
  const auto ctx = *store->local_context();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Customer c;
    c.id = CustomerId::new_id();
    c.organization_id = ctx.organization_id;
    c.data.kind = CustomerKind::Individual;
    c.data.last_name = "Huber";
    c.data.city = "Graz";
    c.data.country_code = "AT";
    c.meta = RecordMeta::created(ctx);
    auto written = store->write([&](SqliteTx& tx) { return tx.insert_customer(c); });
    if (!written) state.SkipWithError(written.error().message().c_str());
  }
  means.store_ns = mean_ns(start, state);
  store.reset();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StoreWriteCustomer)->UseRealTime();

// Accepts the three codes of a successful call, since exec and prepare return SQLITE_OK while a
// finished insert returns SQLITE_DONE.
void check(benchmark::State& state, sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    state.SkipWithError(sqlite3_errmsg(db));
}

void BM_BareSqliteCustomer(benchmark::State& state) {
  const auto folder = fresh_folder();
  const auto path = folder / "kestrulan.db";
  // Both ids are kept as text outside the block, because the store they come from is gone when the
  // bare connection needs them.
  std::string org, actor;
  {
    // The same schema and workspace, made by the store, then closed.
    auto store = Store::open(path);
    if (!store) {
      state.SkipWithError(store.error().message().c_str());
      return;
    }
    auto w = store->initialize_workspace({"Dellenwerk", "PC", "Mia"});
    org = w->organization_id.to_string();
    actor = w->local_actor_id.to_string();
  }
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  // Foreign key checking and the synchronous level belong to a connection, not to the file, so the
  // store's own settings do not carry over to this one. With FULL, each commit in WAL mode waits
  // for a sync.
  check(state, db,
        sqlite3_exec(
            db, "PRAGMA foreign_keys = 1; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL",
            nullptr, nullptr, nullptr));
  // The fixed values match the customer that the store benchmark builds. One time fills both time
  // columns, and one actor both actor columns.
  const char* sql =
      "INSERT INTO customer (id, organization_id, kind, last_name, city, country_code, version, "
      "created_at, updated_at, created_by, updated_by) VALUES (?1, ?2, 'individual', 'Huber', "
      "'Graz', 'AT', 1, ?3, ?3, ?4, ?4)";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::string id = CustomerId::new_id().to_string();
    const std::string now = brenvolta_core::Timestamp::now().to_string();
    check(state, db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    sqlite3_stmt* stmt = nullptr;
    // Preparing inside the loop makes the compilation of the statement part of every measured
    // insert.
    check(state, db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, org.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, actor.c_str(), -1, SQLITE_TRANSIENT);
    check(state, db, sqlite3_step(stmt));
    sqlite3_finalize(stmt);
    check(state, db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
  }
  // Taken before the close, because closing the last connection checkpoints the WAL, which does
  // not belong to the inserts.
  means.bare_ns = mean_ns(start, state);
  sqlite3_close_v2(db);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BareSqliteCustomer)->UseRealTime();

}  // namespace
