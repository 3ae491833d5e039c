// A repair order with a logo in its letterhead, measured through
// generate_case_document on a real store for a small logo (a 400 × 150 PNG)
// and three large ones the import accepts: a 4000 × 3000 PNG of a smooth
// gradient, a 2800 × 2100 photo-like PNG and an 8000 × 8000 lossless WebP.
// Each large logo is measured
//   - on a later document (its printed copy kept) against the small logo's
//     later document;
//   - on a first document (the copy made: the folder of copies emptied
//     before each run) against importing that logo (FileStore::import_bytes,
//     which decodes it to check it).
// At exit each pair's warm median is printed with their ratio.
#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include <algorithm>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/file_store.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <kestrulan_testing/images.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "command_workshop.hpp"

namespace {

using bench_support::CommandWorkshop;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct LogoKind {
  const char* name;
  std::vector<std::uint8_t> (*make)();
};

std::vector<std::uint8_t> small_png() {
  return kestrulan_testing::png_file(400, 150);
}

std::vector<std::uint8_t> gradient_png() {
  return kestrulan_testing::png_file(4000, 3000);
}

// Noise over a gradient, as a photograph holds it: PNG compresses it little.
std::vector<std::uint8_t> photo_like_png() {
  auto pixels = kestrulan_testing::gradient_pixels(2800, 2100);
  std::uint32_t random = 0x9E3779B9u;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    const int noise = static_cast<int>(random % 33) - 16;
    pixels[i] = static_cast<std::uint8_t>(std::clamp(pixels[i] + noise, 0, 255));
  }
  return kestrulan_testing::png_of(2800, 2100, pixels);
}

std::vector<std::uint8_t> large_webp() {
  const auto pixels = kestrulan_testing::gradient_pixels(8000, 8000);
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(pixels.data(), 8000, 8000, 8000 * 4, &out);
  std::vector<std::uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

const LogoKind kKinds[] = {
    {"400x150 PNG", small_png},
    {"4000x3000 gradient PNG", gradient_png},
    {"2800x2100 photo-like PNG", photo_like_png},
    {"8000x8000 lossless WebP", large_webp},
};

// A workshop with one job, the logo of each kind stored, and the kind now
// set in the document settings.
class Letterheads {
 public:
  Letterheads() {
    job_ = shop_.call("create_job", {{"opId", CommandWorkshop::op()},
                                     {"data", {{"customer_id", shop_.customer()}}}})["id"];
    const auto files = brenvolta_store::FileStore::for_database(shop_.folder().database());
    for (const auto& kind : kKinds) {
      auto bytes = kind.make();
      auto stored = files.import_bytes(bytes);
      if (!stored) continue;
      logos_[kind.name] = {{"sha256", stored->sha256},
                           {"media_type", std::string(stored->media_type.as_str())}};
      bytes_[kind.name] = std::move(bytes);
    }
  }

  bool use(const std::string& kind) {
    if (!logos_.contains(kind)) return false;
    const auto current = shop_.call("get_document_settings", json::object());
    const auto updated =
        shop_.call("update_document_settings", {{"opId", CommandWorkshop::op()},
                                                {"expectedVersion", current["version"]},
                                                {"settings", {{"logo", logos_[kind]}}}});
    // The command answers the settings' new version.
    return updated.is_number_integer();
  }

  bool repair_order() {
    const auto made = shop_.call("generate_case_document",
                                 {{"opId", CommandWorkshop::op()},
                                  {"jobId", job_},
                                  {"kind", "repair_order"},
                                  {"options", {{"tax_code", nullptr}, {"note", nullptr}}}});
    return made.contains("sha256");
  }

  void forget_copies() {
    std::filesystem::remove_all(
        brenvolta_store::FileStore::for_database(shop_.folder().database()).thumbnails_folder());
  }

  const std::vector<std::uint8_t>& bytes(const std::string& kind) { return bytes_[kind]; }
  const std::filesystem::path& root() const { return shop_.folder().path; }

 private:
  CommandWorkshop shop_;
  std::string job_;
  std::map<std::string, json> logos_;
  std::map<std::string, std::vector<std::uint8_t>> bytes_;
};

Letterheads& letterheads() {
  static Letterheads l;
  return l;
}

// The measured series by name, printed at exit in pairs.
struct Report {
  std::map<std::string, bench_support::Series> series;
  ~Report();
} report;

double ns_since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void BM_LaterRepairOrder(benchmark::State& state) {
  const std::string kind = kKinds[state.range(0)].name;
  auto& l = letterheads();
  if (!l.use(kind) || !l.repair_order()) return state.SkipWithError("document failed");
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!l.repair_order()) return state.SkipWithError("document failed");
    report.series["later " + kind].add(ns_since(start));
  }
  state.SetLabel(kind);
}

void BM_FirstRepairOrder(benchmark::State& state) {
  const std::string kind = kKinds[state.range(0)].name;
  auto& l = letterheads();
  if (!l.use(kind)) return state.SkipWithError("no logo");
  for (auto _ : state) {
    state.PauseTiming();
    l.forget_copies();
    state.ResumeTiming();
    const auto start = Clock::now();
    if (!l.repair_order()) return state.SkipWithError("document failed");
    report.series["first " + kind].add(ns_since(start));
  }
  state.SetLabel(kind);
}

void BM_ImportLogo(benchmark::State& state) {
  const std::string kind = kKinds[state.range(0)].name;
  auto& l = letterheads();
  const auto files = brenvolta_store::FileStore::for_database(l.root() / "import" / "x.db");
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!files.import_bytes(l.bytes(kind))) return state.SkipWithError("import failed");
    report.series["import " + kind].add(ns_since(start));
  }
  state.SetLabel(kind);
}

BENCHMARK(BM_LaterRepairOrder)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRepairOrder)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportLogo)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

Report::~Report() {
  const std::string small = kKinds[0].name;
  for (std::size_t i = 1; i < std::size(kKinds); ++i) {
    const std::string kind = kKinds[i].name;
    const std::string later = "later repair order with the " + kind + " logo";
    const std::string first = "first repair order with the " + kind + " logo";
    const std::string small_later = "with the " + small + " logo";
    bench_support::print(bench_support::Pair{later.c_str(), small_later.c_str(),
                                             series["later " + kind].warm_median(),
                                             series["later " + small].warm_median()},
                         bench_support::Unit::milliseconds);
    bench_support::print(bench_support::Pair{first.c_str(), "importing that logo",
                                             series["first " + kind].warm_median(),
                                             series["import " + kind].warm_median()},
                         bench_support::Unit::milliseconds);
  }
}

}  // namespace
