// app_status through the command body as the history of changes grows, in
// one run: on a workspace of 1,000 outbox events beside one of 1,000,000
// (every one pending, as nothing acknowledges them), and beside the count of
// every pending event on the large one, the statement a status read runs
// the first time after the store is opened. The events are written with
// bare SQL in one transaction. At exit each pair's mean times and their
// ratio are printed.
#include <benchmark/benchmark.h>

#include <brenvolta_desktop/commands/workspace.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/store.hpp>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "bench_support.hpp"

namespace {

using brenvolta_store::Store;

struct Means {
  bench_support::Pair growth{"app_status at 1,000,000 events", "at 1,000 events"};
  bench_support::Pair count{"app_status at 1,000,000 events", "every pending event counted"};
  ~Means() {
    bench_support::print(growth);
    bench_support::print(count);
  }
} means;

// A workspace whose outbox holds `events` pending events, and its
// application state.
struct History {
  bench_support::TempFolder folder;
  std::unique_ptr<brenvolta_desktop_lib::state::AppState> state;
  std::string error;

  explicit History(int events) {
    {
      auto made = bench_support::create_workspace(folder);
      if (!made) {
        error = made.error();
        return;
      }
      auto written = made->store.connection().execute(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)\n"
          "INSERT INTO sync_outbox (event_id, organization_id, entity_type, entity_id, "
          "operation, entity_version, payload_version, payload, operation_id, actor_id, "
          "device_id, created_at)\n"
          "SELECT printf('%08x-0000-7000-8000-%012x', i, i), ?2, 'customer', "
          "printf('%08x-0000-7000-9000-%012x', i / 3, i / 3), 'upsert', i % 3 + 1, 1, "
          "'{\"last_name\":\"Huber\"}', printf('%08x-0000-7000-a000-%012x', i, i), ?3, ?4, "
          "'2025-03-01T08:00:00.000Z' FROM n",
          {std::int64_t{events}, made->ctx.organization_id.to_string(),
           made->ctx.actor_id.to_string(), made->ctx.device_id.to_string()});
      if (!written) {
        error = written.error().message;
        return;
      }
      (void)made->store.checkpoint();
    }
    state = brenvolta_desktop_lib::state::AppState::open(folder.database(), {});
  }
};

History& small() {
  static History h(1'000);
  return h;
}

History& large() {
  static History h(1'000'000);
  return h;
}

void app_status(benchmark::State& state, History& h, double& mean) {
  if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
  std::uint64_t pending = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto status = brenvolta_desktop_lib::commands::workspace::app_status(*h.state);
    if (!status.pending_sync_events) return state.SkipWithError("app_status failed");
    pending = *status.pending_sync_events;
  }
  mean = bench_support::mean_ns(start, state);
  state.counters["pending"] = static_cast<double>(pending);
}

void BM_AppStatusAt1000Events(benchmark::State& state) {
  app_status(state, small(), means.growth.baseline_ns);
}
BENCHMARK(BM_AppStatusAt1000Events)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AppStatusAt1000000Events(benchmark::State& state) {
  app_status(state, large(), means.growth.measured_ns);
  means.count.measured_ns = means.growth.measured_ns;
}
BENCHMARK(BM_AppStatusAt1000000Events)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_EveryPendingEventCountedAt1000000Events(benchmark::State& state) {
  auto& h = large();
  if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
  std::int64_t pending = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto counted = h.state->with([&](Store& store) -> brenvolta_desktop_lib::CommandResult<bool> {
      auto stmt = store.connection().prepare(
          "SELECT COUNT(*) FROM sync_outbox WHERE status = 'pending' AND seq > ?1");
      if (stmt) {
        auto row = brenvolta_store::read_first_row(
            *stmt, {std::numeric_limits<std::int64_t>::min()},
            [](const brenvolta_store::sqlite::Row& row) { return row.integer(0); });
        if (row) pending = *row;
      }
      return true;
    });
    benchmark::DoNotOptimize(counted);
  }
  means.count.baseline_ns = bench_support::mean_ns(start, state);
  state.counters["pending"] = static_cast<double>(pending);
}
BENCHMARK(BM_EveryPendingEventCountedAt1000000Events)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
