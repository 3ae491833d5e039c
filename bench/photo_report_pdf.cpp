// A photo report of 40 photos (1,400 × 1,050 JPEGs, as the file store scales
// them for documents) built, rendered and stored as a PDF, beside the
// one-page invoice rendered and stored the same way. Reports the PDF size,
// and at exit each one's first run in this process (cold, as a user's first
// after starting the program) beside the median of its other runs over all
// repetitions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/render.hpp>
#include <brenvolta_store/file_store.hpp>
#include <chrono>
#include <filesystem>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/sample_invoice.hpp>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace build = brenvolta_documents::build;
using brenvolta_documents::render::ExtraFile;
using brenvolta_documents::render::render_pdf;

// Owns a fresh temporary directory for the length of one benchmark call. Whoever declares it
// before the objects that use files in it gets it destroyed after them.
class Folder {
 public:
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrulan-bench-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs the writable buffer of pattern.
    // The name it returns lies in that buffer and is copied into path before pattern goes.
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ec;
    // The overload with an error_code reports a failed removal there instead of throwing, which
    // would end the program from within a destructor.
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// Lives at namespace scope, so its destructor prints after the benchmarks have run. The series
// collect across repeated calls of the same benchmark.
struct Times {
  bench_support::Series invoice;
  bench_support::Series report;
  ~Times() {
    bench_support::print("one-page invoice", invoice);
    bench_support::print("photo report of 40 photos", report);
  }
} times;

void render_and_store(benchmark::State& state,
                      const brenvolta_documents::model::DocumentModel& model,
                      const std::vector<ExtraFile>& files, bench_support::Series& series) {
  const Folder folder;
  const auto store = brenvolta_store::FileStore::for_database(folder.path / "kestrulan.db");
  std::size_t size = 0;
  for (auto _ : state) {
    // The clock starts inside the loop, leaving the folder, the store object and the model's
    // construction out of the measurement.
    const auto start = std::chrono::steady_clock::now();
    auto pdf = render_pdf(model, files);
    if (!pdf) {
      state.SkipWithError(pdf.error().message().c_str());
      return;
    }
    auto stored = store.store_pdf(*pdf);
    if (!stored) {
      state.SkipWithError(stored.error().message().c_str());
      return;
    }
    size = pdf->size();
    const std::chrono::duration<double, std::nano> elapsed =
        std::chrono::steady_clock::now() - start;
    // Manual time is given in seconds while the series takes nanoseconds: 25,000,000 ns is passed
    // on as 0.025 s and shown as 25 ms.
    state.SetIterationTime(elapsed.count() * 1e-9);
    series.add(elapsed.count());
  }
  state.counters["pdf_bytes"] = static_cast<double>(size);
}

void BM_OnePageInvoice(benchmark::State& state) {
  render_and_store(state, kestrulan_testing::invoice(12), {}, times.invoice);
}
BENCHMARK(BM_OnePageInvoice)->UseManualTime()->Unit(benchmark::kMillisecond);

// The report is built once per call, ahead of the timed loop, so its figures cover rendering and
// storing only.
void BM_FortyPhotoReport(benchmark::State& state) {
  brenvolta_core::invoice::config::InvoicingConfig config;
  config.issuer.name = "Dellenwerk Nord GmbH";
  config.issuer.street = "Industriestraße 12";
  config.issuer.postal_code = "22525";
  config.issuer.city = "Hamburg";
  brenvolta_core::CustomerData customer;
  customer.last_name = "Huber";
  customer.country_code = "DE";
  brenvolta_core::Job job;
  job.job_number = "A-00012";
  const std::optional<build::Logo> logo;
  const std::optional<brenvolta_core::Vehicle> vehicle;
  const build::CaseContext context{
      config, customer, job, logo, vehicle, *brenvolta_core::CalendarDate::from_ymd(2026, 3, 5)};
  const auto jpeg = kestrulan_testing::jpeg_file(1400, 1050);
  std::vector<build::ReportPhoto> photos(40);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    photos[i].attachment.original_name = "IMG_" + std::to_string(i) + ".jpg";
    // The panels repeat after 19 photos: photo 18 gets entry 18, photo 19 entry 0 again and photo
    // 39 entry 1. The list must hold at least 19 entries.
    photos[i].attachment.details.panel = brenvolta_core::pdr::Panel::all()[i % 19];
    // Every photo carries the same picture bytes; only the names and panels differ.
    photos[i].jpeg = jpeg;
  }
  auto built = build::photo_report(context, photos);
  if (!built) {
    state.SkipWithError(built.error().message().c_str());
    return;
  }
  render_and_store(state, built->model, built->files, times.report);
}
BENCHMARK(BM_FortyPhotoReport)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
