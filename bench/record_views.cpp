// The detail reads of a customer and of a vehicle with 50 jobs, in one run:
//  - get_customer and get_vehicle through the command bodies on a workspace
//    of 10,000 jobs (200 customers with one vehicle and 50 jobs each),
//    beside the same commands on a workspace that holds only that
//    customer, its vehicle and its 50 jobs: a cost that follows the record's
//    own jobs is the same on both;
//  - beside them, on the large workspace, the reading that lists every job
//    of the organization and keeps the customer's or the vehicle's.
// At exit each pair's mean times and their ratio are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <brenvolta_core/services/jobs.hpp>
#include <brenvolta_core/services/records.hpp>
#include <brenvolta_desktop/commands/records.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/store.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace records = brenvolta_core::services::records;
namespace queries = brenvolta_store::queries;
namespace commands = brenvolta_desktop_lib::commands::records;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

constexpr int kJobsEach = 50;

struct Means {
  bench_support::Pair customer{"get_customer at 10,000 jobs", "at its own 50 jobs"};
  bench_support::Pair vehicle{"get_vehicle at 10,000 jobs", "at its own 50 jobs"};
  bench_support::Pair customer_list{"get_customer at 10,000 jobs",
                                    "every job listed and its own kept"};
  bench_support::Pair vehicle_list{"get_vehicle at 10,000 jobs",
                                   "every job listed and its own kept"};
  ~Means() {
    for (const auto* pair : {&customer, &vehicle, &customer_list, &vehicle_list}) {
      bench_support::print(*pair);
    }
  }
} means;

// A workspace of `customers` customers, each with one vehicle and 50 jobs
// on it, the customers' jobs created in turn; its application state, and
// the last customer and vehicle.
struct Workshop {
  bench_support::TempFolder folder;
  std::unique_ptr<brenvolta_desktop_lib::state::AppState> state;
  std::string customer_id;
  std::string vehicle_id;
  std::string error;

  explicit Workshop(int customers) {
    {
      auto made = bench_support::create_workspace(folder);
      if (!made) {
        error = made.error();
        return;
      }
      const auto& ctx = made->ctx;
      auto built = made->store.write([&](SqliteTx& tx) { return fill(tx, ctx, customers); });
      if (!built) {
        error = built.error().message();
        return;
      }
    }
    state = brenvolta_desktop_lib::state::AppState::open(folder.database(), {});
  }

  Result<bool> fill(SqliteTx& tx, const OperationContext& ctx, int count) {
    std::vector<brenvolta_core::Vehicle> vehicles;
    for (int n = 0; n < count; ++n) {
      brenvolta_core::CustomerData c;
      c.kind = brenvolta_core::CustomerKind::Individual;
      c.first_name = "Kim";
      c.last_name = "Kunde " + std::to_string(n);
      c.country_code = "DE";
      auto customer = BRV_TRY(records::create_customer(tx, ctx, OperationId::new_id(), c));
      brenvolta_core::VehicleData v;
      v.customer_id = customer.id;
      v.make = "VW";
      v.registration_number = "M-K " + std::to_string(n);
      vehicles.push_back(BRV_TRY(records::create_vehicle(tx, ctx, OperationId::new_id(), v)));
    }
    for (int i = 0; i < kJobsEach; ++i) {
      for (const auto& vehicle : vehicles) {
        brenvolta_core::JobData data;
        data.customer_id = *vehicle.data.customer_id;
        data.vehicle_id = vehicle.id;
        data.damage_description = "Hagelschaden Dach und Motorhaube";
        BRV_TRY(records::create_job(tx, ctx, OperationId::new_id(), data));
      }
    }
    customer_id = vehicles.back().data.customer_id->to_string();
    vehicle_id = vehicles.back().id.to_string();
    return true;
  }
};

Workshop& large() {
  static Workshop w(200);
  return w;
}

Workshop& single() {
  static Workshop w(1);
  return w;
}

template <typename Read>
void run(benchmark::State& state, Workshop& w, double& mean, Read read) {
  if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
  std::size_t jobs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto view = read(w);
    if (!view) return state.SkipWithError(view.error().message.c_str());
    jobs = view->jobs.size();
    benchmark::DoNotOptimize(view->jobs.data());
  }
  mean = bench_support::mean_ns(start, state);
  state.counters["jobs"] = static_cast<double>(jobs);
}

auto get_customer(Workshop& w) {
  return commands::get_customer(*w.state, w.customer_id);
}

auto get_vehicle(Workshop& w) {
  return commands::get_vehicle(*w.state, w.vehicle_id);
}

// The jobs as read by listing every job of the organization and keeping
// those of the customer or of the vehicle.
struct KeptJobs {
  std::vector<brenvolta_core::Job> jobs;
};

brenvolta_desktop_lib::CommandResult<KeptJobs> every_job_kept(Workshop& w, bool of_vehicle) {
  return w.state->with_ctx([&](Store& store, const OperationContext& ctx)
                               -> brenvolta_desktop_lib::CommandResult<KeptJobs> {
    auto all = queries::list_jobs(store, ctx.organization_id, std::nullopt);
    if (!all)
      return brenvolta_desktop_lib::fail(brenvolta_desktop_lib::CommandError::from(all.error()));
    std::erase_if(*all, [&](const brenvolta_core::Job& job) {
      return of_vehicle ? (!job.data.vehicle_id || job.data.vehicle_id->to_string() != w.vehicle_id)
                        : job.data.customer_id.to_string() != w.customer_id;
    });
    return KeptJobs{std::move(*all)};
  });
}

void BM_GetCustomerAt10000Jobs(benchmark::State& state) {
  run(state, large(), means.customer.measured_ns, get_customer);
  means.customer_list.measured_ns = means.customer.measured_ns;
}
BENCHMARK(BM_GetCustomerAt10000Jobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GetCustomerAtItsOwnJobs(benchmark::State& state) {
  run(state, single(), means.customer.baseline_ns, get_customer);
}
BENCHMARK(BM_GetCustomerAtItsOwnJobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_EveryJobKeptForCustomerAt10000Jobs(benchmark::State& state) {
  run(state, large(), means.customer_list.baseline_ns,
      [](Workshop& w) { return every_job_kept(w, false); });
}
BENCHMARK(BM_EveryJobKeptForCustomerAt10000Jobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GetVehicleAt10000Jobs(benchmark::State& state) {
  run(state, large(), means.vehicle.measured_ns, get_vehicle);
  means.vehicle_list.measured_ns = means.vehicle.measured_ns;
}
BENCHMARK(BM_GetVehicleAt10000Jobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GetVehicleAtItsOwnJobs(benchmark::State& state) {
  run(state, single(), means.vehicle.baseline_ns, get_vehicle);
}
BENCHMARK(BM_GetVehicleAtItsOwnJobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_EveryJobKeptForVehicleAt10000Jobs(benchmark::State& state) {
  run(state, large(), means.vehicle_list.baseline_ns,
      [](Workshop& w) { return every_job_kept(w, true); });
}
BENCHMARK(BM_EveryJobKeptForVehicleAt10000Jobs)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
