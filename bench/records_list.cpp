// The record services against the bare SQL underneath them, in one run:
//  - list_customers with a search text over 50,000 customers, beside the same
//    statement prepared, bound and stepped with the SQLite C API reading every
//    column as text;
//  - create_customer end to end (request hash, operation look-up, insert,
//    outbox event, audit entry, applied operation, commit), beside a bare
//    BEGIN IMMEDIATE / INSERT / COMMIT of one customer row on the same file.
// At exit each pair's mean times and their ratio are printed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <array>
#include <brenvolta_core/services/records.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/store.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "bench_support.hpp"

namespace {

using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

constexpr int kCustomers = 50'000;

// The allocator set as the Kestrulan programs set it (keep_freed_memory):
// freed memory stays with the process instead of being faulted in anew by
// every list.
[[maybe_unused]] const int kAllocatorSet =
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) + mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
// Written in lower case because SQLite's LIKE ignores ASCII case by default. Of the rows made by
// fill, those with i % 20 == 0 match through their last name, which is 50,000 / 20 = 2,500.
constexpr const char* kSearch = "huber";

// Each pair is filled from two separate benchmarks, one writing measured_ns and the other
// baseline_ns, so a meaningful ratio needs both in the same run. A benchmark called several times
// overwrites its value, and the last call's stands when the destructor prints.
struct Means {
  bench_support::Pair list{"list_customers with search over 50,000 customers", "bare SQL"};
  bench_support::Pair create{"create_customer end to end", "bare SQL"};
  ~Means() {
    bench_support::print(list);
    bench_support::print(create);
  }
} means;

// One workspace on a temporary file, removed at exit.
struct Workspace {
  // Declared before the store so that it is destroyed after it: the database is closed before its
  // folder goes.
  bench_support::TempFolder folder;
  // Stays empty when the workspace could not be created, as there is no Store to hold then.
  std::optional<Store> store;
  OperationContext ctx;
  // Empty means usable. The benchmarks check it before they touch store or db(), since a failed
  // creation leaves store without a value.
  std::string error;

  Workspace() {
    auto made = bench_support::create_workspace(folder);
    if (!made) {
      error = made.error();
      return;
    }
    store.emplace(std::move(made->store));
    ctx = made->ctx;
  }
  // Needs a store that holds a value. The handle is the one the Store itself works on, so callers
  // use it but must not close it.
  sqlite3* db() { return store->connection().handle(); }
};

// A workspace holding 50,000 customers: one in twenty named Huber, every
// fifth a business, the rest spread over other names and cities.
void fill(Workspace& w) {
  {
    if (!w.error.empty()) return;
    static constexpr std::array<const char*, 20> names = {
        "Huber",  "Maier",    "Bauer", "Wagner",  "Becker",  "Schulz", "Hoffmann",
        "Koch",   "Richter",  "Klein", "Wolf",    "Neumann", "Braun",  "Zimmermann",
        "Krüger", "Hartmann", "Lange", "Schmitt", "Werner",  "Krause"};
    static constexpr std::array<const char*, 5> cities = {"Graz", "München", "Wien", "Linz",
                                                          "Salzburg"};
    sqlite3* db = w.db();
    // One transaction spans all the inserts. Without it SQLite would commit each of the 50,000
    // rows on its own, which would make the setup far slower.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO customer (id, organization_id, kind, company_name, "
                       "first_name, last_name, city, country_code, email, phone, version, "
                       "created_at, updated_at, created_by, updated_by) VALUES (?1, ?2, ?3, ?4, "
                       "'Anna', ?5, ?6, 'DE', ?7, '+49 89 12345', 1, ?8, ?8, ?9, ?9)",
                       -1, &stmt, nullptr);
    const std::string org = w.ctx.organization_id.to_string();
    const std::string now = w.ctx.now.to_string();
    const std::string actor = w.ctx.actor_id.to_string();
    for (int i = 0; i < kCustomers; ++i) {
      const std::string id = brenvolta_core::CustomerId::new_id().to_string();
      // The running number keeps last names distinct: i = 0 gives "Huber 0" and i = 20 gives
      // "Huber 20".
      const std::string last = std::string(names[i % names.size()]) + " " + std::to_string(i);
      // As 20 is a multiple of 5, a name's place in the list settles its kind: places 4, 9, 14 and
      // 19 are businesses. Huber at place 0 is therefore never one, and a search for it finds
      // individuals only.
      const bool business = i % 5 == 4;
      const std::string company = last + " GmbH";
      const std::string email = "kunde" + std::to_string(i) + "@example.de";
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text. SQLITE_STATIC is used below
      // only for string literals, which outlive the statement.
      sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, org.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 3, business ? "business" : "individual", -1, SQLITE_STATIC);
      if (business) {
        sqlite3_bind_text(stmt, 4, company.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        // Bindings survive sqlite3_reset, so the null must be set explicitly. Otherwise row 5
        // would still carry "Becker 4 GmbH" from row 4.
        sqlite3_bind_null(stmt, 4);
      }
      sqlite3_bind_text(stmt, 5, last.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 6, cities[i % cities.size()], -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 7, email.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 8, now.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 9, actor.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) != SQLITE_DONE) {
        // The message is copied at once, because later calls on the same connection, such as the
        // COMMIT below, replace it. A non-empty error then makes both search benchmarks skip.
        w.error = sqlite3_errmsg(db);
        break;
      }
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
}

// Both search benchmarks share this workspace. The static flag runs fill once per process, however
// often the library calls a benchmark function to settle its iteration count.
Workspace& filled() {
  static Workspace ws;
  static const bool once = (fill(ws), true);
  (void)once;
  return ws;
}

void BM_ListCustomersWithSearch(benchmark::State& state) {
  auto& ws = filled();
  if (!ws.error.empty()) {
    state.SkipWithError(ws.error.c_str());
    return;
  }
  std::size_t found = 0;
  // Taken after filled() has returned, so the first call's setup does not count towards the mean.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto list =
        brenvolta_store::queries::list_customers(*ws.store, ws.ctx.organization_id, kSearch, false);
    if (!list) {
      state.SkipWithError(list.error().message().c_str());
      break;
    }
    found = list->size();
    benchmark::DoNotOptimize(list->data());
  }
  means.list.measured_ns = bench_support::mean_ns(start, state);
  // The bare statement reports the same counter, which shows whether both sides found equally many
  // rows.
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_ListCustomersWithSearch)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareSqlCustomerSearch(benchmark::State& state) {
  auto& ws = filled();
  if (!ws.error.empty()) {
    state.SkipWithError(ws.error.c_str());
    return;
  }
  // Uses the store's own column list so that both sides read the same columns. A null ?3 would
  // switch the search off, and COALESCE sorts businesses by company name and individuals by last
  // name. The doubled backslash reaches SQLite as a single one.
  const std::string sql =
      std::string("SELECT ") + std::string(brenvolta_store::rows::kCustomerColumns) +
      " FROM customer WHERE organization_id = ?1 AND (?2 OR archived_at IS NULL) AND (?3 IS NULL"
      " OR company_name LIKE ?3 ESCAPE '\\' OR first_name LIKE ?3 ESCAPE '\\'"
      " OR last_name LIKE ?3 ESCAPE '\\' OR city LIKE ?3 ESCAPE '\\'"
      " OR email LIKE ?3 ESCAPE '\\' OR phone LIKE ?3 ESCAPE '\\')"
      " ORDER BY COALESCE(company_name, last_name) COLLATE NOCASE, first_name COLLATE NOCASE";
  const std::string org = ws.ctx.organization_id.to_string();
  // Gives "%huber%", a match anywhere in the column. The search text holds no %, _ or backslash,
  // so nothing in it needs escaping.
  const std::string pattern = std::string("%") + kSearch + "%";
  sqlite3* db = ws.db();
  std::size_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Preparing and finalizing inside the loop makes every iteration pay for compiling the
    // statement as well as running it.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, org.c_str(), -1, SQLITE_TRANSIENT);
    // With 0 here only rows whose archived_at is null pass.
    sqlite3_bind_int64(stmt, 2, 0);
    sqlite3_bind_text(stmt, 3, pattern.c_str(), -1, SQLITE_TRANSIENT);
    std::size_t rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(stmt);
      for (int c = 0; c < columns; ++c) {
        // The text call comes first because it converts the value to text, and
        // sqlite3_column_bytes then gives the length of that text. A null column adds 0.
        sqlite3_column_text(stmt, c);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      }
      ++rows;
    }
    sqlite3_finalize(stmt);
    found = rows;
    // Using the sum keeps the compiler from discarding the work of adding up the lengths.
    benchmark::DoNotOptimize(bytes);
  }
  means.list.baseline_ns = bench_support::mean_ns(start, state);
  state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_BareSqlCustomerSearch)->UseRealTime()->Unit(benchmark::kMillisecond);

// Works on a workspace of its own, made anew for each call, so the inserted Hubers do not add to
// the rows the search benchmarks find.
void BM_CreateCustomerEndToEnd(benchmark::State& state) {
  Workspace ws;
  if (!ws.error.empty()) {
    state.SkipWithError(ws.error.c_str());
    return;
  }
  brenvolta_core::CustomerData data;
  data.kind = brenvolta_core::CustomerKind::Individual;
  data.first_name = "Anna";
  data.last_name = "Huber";
  data.city = "Graz";
  data.country_code = "AT";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // A new id for each iteration makes every pass a separate operation, although the customer
    // data stays the same.
    const auto op = OperationId::new_id();
    auto created = ws.store->write([&](SqliteTx& tx) {
      return brenvolta_core::services::records::create_customer(tx, ws.ctx, op, data);
    });
    if (!created) {
      state.SkipWithError(created.error().message().c_str());
      break;
    }
  }
  means.create.measured_ns = bench_support::mean_ns(start, state);
}
BENCHMARK(BM_CreateCustomerEndToEnd)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Inserts the same field values as the end-to-end benchmark, also into a fresh workspace, so both
// sides start from the same state.
void BM_BareSqlCustomerInsert(benchmark::State& state) {
  Workspace ws;
  if (!ws.error.empty()) {
    state.SkipWithError(ws.error.c_str());
    return;
  }
  const char* sql =
      "INSERT INTO customer (id, organization_id, kind, first_name, last_name, city, "
      "country_code, version, created_at, updated_at, created_by, updated_by) VALUES (?1, ?2, "
      "'individual', 'Anna', 'Huber', 'Graz', 'AT', 1, ?3, ?3, ?4, ?4)";
  const std::string org = ws.ctx.organization_id.to_string();
  const std::string actor = ws.ctx.actor_id.to_string();
  sqlite3* db = ws.db();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::string id = brenvolta_core::CustomerId::new_id().to_string();
    const std::string now = brenvolta_core::Timestamp::now().to_string();
    // BEGIN IMMEDIATE takes the write lock at the start instead of at the first write.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, org.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, now.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 4, actor.c_str(), -1, SQLITE_TRANSIENT);
    // The result is kept so that the statement can be finalized and the transaction ended before
    // it is checked.
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    // Each row gets its own commit within the timed loop, unlike in fill, because the service call
    // on the other side commits once per customer too.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_DONE) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
  }
  means.create.baseline_ns = bench_support::mean_ns(start, state);
}
// Wall time is reported because a commit can wait on the disk, and CPU time would not include that
// wait.
BENCHMARK(BM_BareSqlCustomerInsert)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
