// Speed of minting ids from the process generator, alone and from several
// threads contending for its lock, and of the text form.

#include <benchmark/benchmark.h>

#include <brenvolta_core/ids.hpp>

namespace {

using brenvolta_core::ids::CustomerId;

void BM_MintId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CustomerId::new_id());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MintId);
BENCHMARK(BM_MintId)->Threads(4);

void BM_MintIdText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CustomerId::new_id().to_string());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MintIdText);

void BM_ParseId(benchmark::State& state) {
  const std::string text = CustomerId::new_id().to_string();
  for (auto _ : state) benchmark::DoNotOptimize(CustomerId::parse(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseId);

}  // namespace
