// The photo report of 40 photos as a phone takes them: 24-megapixel JPEGs
// (6000 × 4000, photo-like noise, every fourth one turned upright by its Exif
// orientation), made here once and kept for later runs. Measured through
// generate_case_document on a real store, each beside its reference in the
// same run:
//   - the first report (no scaled copy cached yet) against decoding the same
//     40 files with `djpeg -scale 1/4`, one after the other;
//   - a later report (the copies cached) against the report built, rendered
//     and stored from those same copies, ready in memory;
// and import_photos of the 40 originals (into a file folder emptied before
// each run), to be compared between builds. The allocator is set as the
// programs set it. A later report also counts the most resident memory it
// took above what the process held just before it. At exit each pair's
// first run in this process (cold, as a user's first after starting the
// program) and the median of its other runs over all repetitions are
// printed, with the ratios of both.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_desktop/commands/photos.hpp>
#include <brenvolta_desktop/runtime.hpp>
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/render.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/queries/documents.hpp>
#include <brenvolta_store/queries/photos.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/tx.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/peak_memory.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "command_workshop.hpp"

extern char** environ;

namespace {

namespace lib = brenvolta_desktop_lib;
namespace build = brenvolta_documents::build;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using bench_support::CommandWorkshop;

constexpr int kPhotos = 40;
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

[[maybe_unused]] const bool kAllocatorSet = (lib::keep_freed_memory(), true);

struct Times {
  bench_support::Timed first{"first photo report of 40 originals",
                             "djpeg -scale 1/4 of the 40, one after the other"};
  bench_support::Timed later{"later photo report of 40 originals",
                             "report from the 40 copies ready in memory"};
  ~Times() {
    bench_support::print(first);
    bench_support::print(later);
  }
} times;

const std::filesystem::path& originals_folder() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "kestrulan-bench-report-originals";
  return path;
}

std::filesystem::path original_path(int i) {
  return originals_folder() / ("IMG_" + std::to_string(1000 + i) + ".jpg");
}

// One photo: a gradient whose direction and tint vary with `i`, with noise
// so that the entropy coding carries as much as a camera's picture, at
// quality 92 with 4:2:0 as phones write them.
std::vector<std::uint8_t> make_original(int i) {
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  std::uint32_t random = 0x9E3779B9u * static_cast<std::uint32_t>(i + 1);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = &rgb[std::size_t{kWidth} * 3 * y];
    for (int x = 0; x < kWidth; ++x) {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      const int noise = static_cast<int>(random % 33) - 16;
      const int base[3] = {255 * ((x + 150 * i) % kWidth) / kWidth, 255 * y / kHeight,
                           96 + ((x / 40) ^ (y / 40) ^ i) % 96};
      for (int c = 0; c < 3; ++c) {
        row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise, 0, 255));
      }
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return i % 4 == 3 ? kestrulan_testing::jpeg_with_orientation(jpeg, 6) : jpeg;
}

// Writes the originals that are not there yet, on a few threads.
void make_originals() {
  std::filesystem::create_directories(originals_folder());
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int i = next++; i < kPhotos; i = next++) {
      if (std::filesystem::exists(original_path(i))) continue;
      const auto jpeg = make_original(i);
      const auto partial = original_path(i).string() + ".partial";
      std::ofstream(partial, std::ios::binary)
          .write(reinterpret_cast<const char*>(jpeg.data()),
                 static_cast<std::streamsize>(jpeg.size()));
      std::filesystem::rename(partial, original_path(i));
    }
  };
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work);
}

// The command workshop with a vehicle of its customer, and the originals
// made.
class Workshop {
 public:
  Workshop() {
    make_originals();
    vehicle_ = call("create_vehicle", {{"opId", CommandWorkshop::op()},
                                       {"data",
                                        {{"customer_id", shop_.customer()},
                                         {"make", "VW"},
                                         {"model", "Golf"},
                                         {"registration_number", "HH-DW 123"}}}})["id"];
  }

  // A new job of the customer; its id.
  std::string new_job() {
    return call("create_job", {{"opId", CommandWorkshop::op()},
                               {"data",
                                {{"customer_id", shop_.customer()},
                                 {"vehicle_id", vehicle_},
                                 {"damage_description", "Hagelschaden Dach und Motorhaube"},
                                 {"insurance_company", "Allianz"}}}})["id"];
  }

  // import_photos of the 40 originals into the job, after its dialog; the
  // number of photos added.
  std::size_t import_originals(const std::string& job) {
    std::vector<std::string> locations;
    for (int i = 0; i < kPhotos; ++i) locations.push_back(original_path(i).string());
    const auto job_id = brenvolta_core::JobId::parse(job);
    if (!job_id) return 0;
    auto imported =
        lib::commands::photos::import_photo_files(shop_.state(), locations, std::nullopt, *job_id);
    return imported ? imported->added.size() : 0;
  }

  json report(const std::string& job) {
    return call("generate_case_document",
                {{"opId", CommandWorkshop::op()},
                 {"jobId", job},
                 {"kind", "photo_report"},
                 {"options", {{"tax_code", nullptr}, {"note", nullptr}}}});
  }

  // The report of the job built, rendered and stored from the JPEGs given
  // (one per photo, in the list's order), as generate_case_document does
  // with the copies it reads; the PDF's size, or 0.
  std::size_t report_from(const std::string& job,
                          const std::vector<std::vector<std::uint8_t>>& jpegs) {
    namespace queries = brenvolta_store::queries;
    auto size = shop_.state().with_ctx(
        [&](brenvolta_store::Store& store,
            const brenvolta_core::OperationContext& ctx) -> lib::CommandResult<std::size_t> {
          const auto job_id = *brenvolta_core::JobId::parse(job);
          auto found = *queries::job(store, ctx.organization_id, job_id);
          auto customer = *queries::customer(store, ctx.organization_id, found->data.customer_id);
          const std::optional<brenvolta_core::Vehicle> vehicle =
              *queries::vehicle(store, ctx.organization_id, *found->data.vehicle_id);
          auto config = *store.read([&](brenvolta_store::SqliteTx& tx) {
            return brenvolta_core::services::invoicing::invoicing_config(tx, ctx);
          });
          auto attachments = *queries::list_attachments(store, ctx.organization_id, job_id, false);
          std::vector<build::ReportPhoto> photos;
          for (std::size_t i = 0; i < attachments.size(); ++i) {
            photos.push_back({std::move(attachments[i]), jpegs[i]});
          }
          const std::optional<build::Logo> logo;
          const build::CaseContext context{config.first, customer->data, *found,
                                           logo,         vehicle,        ctx.now.date()};
          auto built = build::photo_report(context, photos);
          if (!built) return std::size_t{0};
          auto pdf = brenvolta_documents::render::render_pdf(built->model, built->files);
          if (!pdf || !queries::store_pdf(store, *pdf)) return std::size_t{0};
          return pdf->size();
        });
    return size ? *size : 0;
  }

  // The cached copies of the job's photos, in the list's order, as the
  // first report left them.
  std::vector<std::vector<std::uint8_t>> cached_copies(const std::string& job) {
    std::vector<std::vector<std::uint8_t>> copies;
    const auto files = brenvolta_store::FileStore::for_database(shop_.folder().database());
    for (const auto& photo : call("list_photos", {{"jobId", job}, {"includeArchived", false}})) {
      for (const auto& entry : std::filesystem::directory_iterator(files.thumbnails_folder())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(photo["sha256"].get<std::string>())) {
          std::ifstream in(entry.path(), std::ios::binary);
          copies.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
      }
    }
    return copies;
  }

  std::filesystem::path root() const { return shop_.folder().path; }

 private:
  json call(const std::string& command, const json& args) { return shop_.call(command, args); }

  bench_support::CommandWorkshop shop_;
  json vehicle_;
};

// The workshop with one job holding the 40 originals, made once.
struct Reported {
  Workshop workshop;
  std::string job = workshop.new_job();
  std::size_t imported = workshop.import_originals(job);
};

Reported& reported() {
  static Reported r;
  return r;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FirstReportOf40Originals(benchmark::State& state) {
  auto& r = reported();
  if (r.imported != kPhotos) return state.SkipWithError("import failed");
  const auto thumbnails =
      brenvolta_store::FileStore::for_database(r.workshop.root() / "kestrulan.db")
          .thumbnails_folder();
  for (auto _ : state) {
    std::filesystem::remove_all(thumbnails);
    const auto start = Clock::now();
    const auto document = r.workshop.report(r.job);
    const double elapsed = seconds_since(start);
    if (!document.contains("id")) return state.SkipWithError(document.dump().c_str());
    state.SetIterationTime(elapsed);
    times.first.measured.add(elapsed * 1e9);
  }
}
BENCHMARK(BM_FirstReportOf40Originals)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_DjpegQuarterOf40Originals(benchmark::State& state) {
  make_originals();
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kPhotos; ++i) {
      const std::string file = original_path(i).string();
      const char* argv[] = {"djpeg",     "-scale",     "1/4",  "-outfile",
                            "/dev/null", file.c_str(), nullptr};
      pid_t pid = 0;
      int status = 0;
      if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
          waitpid(pid, &status, 0) != pid || status != 0) {
        return state.SkipWithError("djpeg failed");
      }
    }
    const double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    times.first.baseline_times.add(elapsed * 1e9);
  }
}
BENCHMARK(BM_DjpegQuarterOf40Originals)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LaterReportOf40Originals(benchmark::State& state) {
  auto& r = reported();
  if (r.imported != kPhotos) return state.SkipWithError("import failed");
  // The copies are cached, by the first reports when they ran; the first
  // iteration is then the process's first later report.
  const auto thumbnails =
      brenvolta_store::FileStore::for_database(r.workshop.root() / "kestrulan.db")
          .thumbnails_folder();
  std::error_code ec;
  if (std::filesystem::is_empty(thumbnails, ec) || ec) r.workshop.report(r.job);
  double peak_over_start = 0;
  for (auto _ : state) {
    const kestrulan_testing::PeakMemory peak;
    const auto start = Clock::now();
    const auto document = r.workshop.report(r.job);
    const double elapsed = seconds_since(start);
    if (!document.contains("id")) return state.SkipWithError(document.dump().c_str());
    peak_over_start = std::max(peak_over_start, peak.grown_mib());
    state.SetIterationTime(elapsed);
    times.later.measured.add(elapsed * 1e9);
  }
  state.counters["peak_rss_over_start_MiB"] = peak_over_start;
}
BENCHMARK(BM_LaterReportOf40Originals)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReportFrom40ReadyCopies(benchmark::State& state) {
  auto& r = reported();
  if (r.imported != kPhotos) return state.SkipWithError("import failed");
  r.workshop.report(r.job);
  const auto copies = r.workshop.cached_copies(r.job);
  if (copies.size() != kPhotos) return state.SkipWithError("copies missing");
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    bytes = r.workshop.report_from(r.job, copies);
    const double elapsed = seconds_since(start);
    if (bytes == 0) return state.SkipWithError("report failed");
    state.SetIterationTime(elapsed);
    times.later.baseline_times.add(elapsed * 1e9);
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportFrom40ReadyCopies)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ImportPhotosOf40Originals(benchmark::State& state) {
  Workshop workshop;
  const auto attachments =
      brenvolta_store::FileStore::for_database(workshop.root() / "kestrulan.db")
          .attachments_folder();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string job = workshop.new_job();
    std::filesystem::remove_all(attachments);
    state.ResumeTiming();
    if (workshop.import_originals(job) != kPhotos) return state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_ImportPhotosOf40Originals)
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
