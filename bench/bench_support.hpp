// What the benchmark programs share: a measured mean paired with its
// baseline's and printed with their ratio, the times of every iteration with
// the process's first one apart, the mean time of a timed loop, and a new
// workspace in a temporary folder.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <brenvolta_core/record.hpp>
#include <brenvolta_store/store.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace bench_support {

// The mean time of one measured run beside that of its baseline, both in
// nanoseconds; zero until the benchmark that measures it has run.
struct Pair {
  const char* what;      // the measured run, as "get_customer at 10,000 jobs"
  const char* baseline;  // what it is measured against, as "at its own 50 jobs"
  double measured_ns = 0;
  double baseline_ns = 0;
};

// The unit a pair's times are printed in: that of its benchmarks.
enum class Unit { microseconds, milliseconds };

// Prints one line "<what>: <time> <unit>, <baseline> <time> <unit>, ratio
// <measured / baseline>" to standard output, the times to two decimals and
// the ratio to three; prints nothing while either time is zero (its
// benchmark was filtered out or skipped).
inline void print(const Pair& pair, Unit unit = Unit::microseconds) {
  if (pair.measured_ns <= 0 || pair.baseline_ns <= 0) return;
  const bool ms = unit == Unit::milliseconds;
  const double scale = ms ? 1e6 : 1e3;
  const char* name = ms ? "ms" : "us";
  std::printf("%s: %.2f %s, %s %.2f %s, ratio %.3f\n", pair.what, pair.measured_ns / scale, name,
              pair.baseline, pair.baseline_ns / scale, name, pair.measured_ns / pair.baseline_ns);
}

// The wall time of every iteration of a benchmark in nanoseconds, over all
// its repetitions in the order they ran. The first is the process's first
// run, cold as a user's first run after starting the program; the others
// are warm.
struct Series {
  std::vector<double> ns;

  void add(double iteration_ns) { ns.push_back(iteration_ns); }
  double first() const { return ns.empty() ? 0 : ns.front(); }
  // The median of the warm iterations (of all when there is only one).
  double warm_median() const {
    std::vector<double> warm(ns.size() > 1 ? ns.begin() + 1 : ns.begin(), ns.end());
    if (warm.empty()) return 0;
    std::sort(warm.begin(), warm.end());
    const std::size_t mid = warm.size() / 2;
    return warm.size() % 2 == 1 ? warm[mid] : (warm[mid - 1] + warm[mid]) / 2;
  }
  std::size_t warm_count() const { return ns.size() > 1 ? ns.size() - 1 : ns.size(); }
};

// A measured run and its baseline, each with the times of all iterations.
struct Timed {
  const char* what;
  const char* baseline;
  Series measured;
  Series baseline_times;
};

// Prints one series "<what>: first <time> <unit>, warm median <time> <unit> of
// <n>"; nothing when it has no iteration.
inline void print(const char* what, const Series& series, Unit unit = Unit::milliseconds) {
  if (series.ns.empty()) return;
  const bool ms = unit == Unit::milliseconds;
  const double scale = ms ? 1e6 : 1e3;
  const char* name = ms ? "ms" : "us";
  std::printf("%s: first %.2f %s, warm median %.2f %s of %zu\n", what, series.first() / scale, name,
              series.warm_median() / scale, name, series.warm_count());
}

// Prints both series of the pair and the ratios measured / baseline of their
// first runs and of their warm medians; nothing while either has no
// iteration.
inline void print(const Timed& pair, Unit unit = Unit::milliseconds) {
  if (pair.measured.ns.empty() || pair.baseline_times.ns.empty()) return;
  print(pair.what, pair.measured, unit);
  print(pair.baseline, pair.baseline_times, unit);
  std::printf("  ratio: first %.3f, warm medians %.3f\n",
              pair.measured.first() / pair.baseline_times.first(),
              pair.measured.warm_median() / pair.baseline_times.warm_median());
}

// The mean wall time in nanoseconds of one iteration of `state`'s loop, timed
// from `start` (taken just before the loop) until now: call it right after
// the loop. Zero when the loop ran no iteration.
inline double mean_ns(std::chrono::steady_clock::time_point start, const benchmark::State& state) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (state.iterations() == 0) return 0;
  return std::chrono::duration<double, std::nano>(elapsed).count() /
         static_cast<double>(state.iterations());
}

// A folder made afresh under the system's temporary directory
// (kestrulan-bench-XXXXXX), removed with everything in it when this is
// destroyed. Declare it before the members that keep its files open, so that
// they are closed first. When the folder cannot be made, `path` is empty and
// `error` holds the text of the failure.
struct TempFolder {
  std::filesystem::path path;
  std::string error;

  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrulan-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = "mkdtemp " + pattern + ": " + std::strerror(errno);
      return;
    }
    path = pattern;
  }
  ~TempFolder() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The workspace database in it: "kestrulan.db".
  std::filesystem::path database() const { return path / "kestrulan.db"; }
};

// A workspace just made: its open store, and the context of the local
// owner's operations on it with the time read once, when it was made.
struct NewWorkspace {
  brenvolta_store::Store store;
  brenvolta_core::OperationContext ctx;
};

// Creates the database of `folder` and its workspace, the workshop
// "Dellenwerk" on the device "PC" with the owner "Mia". The text of the error
// when the folder was not made or opening, initializing or reading the
// context fails.
inline std::expected<NewWorkspace, std::string> create_workspace(const TempFolder& folder) {
  if (!folder.error.empty()) return std::unexpected(folder.error);
  auto opened = brenvolta_store::Store::open(folder.database());
  if (!opened) return std::unexpected(opened.error().message());
  if (auto made = opened->initialize_workspace({"Dellenwerk", "PC", "Mia"}); !made) {
    return std::unexpected(made.error().message());
  }
  auto ctx = opened->local_context();
  if (!ctx) return std::unexpected(ctx.error().message());
  return NewWorkspace{std::move(*opened), *ctx};
}

// The settings of a workshop that issues invoices: its issuer, one 19 % tax
// code and the invoice and cancellation series, as `update_invoicing_config` takes them.
inline constexpr const char* kWorkshopConfig = R"({
  "issuer": {"name": "Dellenwerk Nord GmbH", "street": "Industriestraße 12",
             "postal_code": "22525", "city": "Hamburg", "country_code": "DE",
             "tax_number": "27/123/45678"},
  "tax_codes": [{"code": "ust19", "label": "19 % USt", "rate_percent": "19",
                 "treatment": "taxable", "invoice_note": null}],
  "tax_rounding": "per_tax_code_total",
  "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
  "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
  "payment_terms_days": 14})";

}  // namespace bench_support
