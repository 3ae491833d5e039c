// Rendering speed of the PDF renderer, warm and in-process: a one-page invoice
// with 12 positions and a table of about 50 pages. Reports the PDF size too.

#include <benchmark/benchmark.h>

#include <brenvolta_documents/model.hpp>
#include <brenvolta_documents/render.hpp>
#include <kestrulan_testing/sample_invoice.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace brenvolta_documents::model;
using brenvolta_documents::render::render_pdf;
using kestrulan_testing::invoice;

// Pages of a PDF written by cairo: one "/Type /Page" object each.
int page_count(const std::vector<std::uint8_t>& pdf) {
  const std::string_view text(reinterpret_cast<const char*>(pdf.data()), pdf.size());
  int pages = 0;
  for (auto at = text.find("/Type /Page"); at != std::string_view::npos;
       at = text.find("/Type /Page", at + 1)) {
    if (at + 11 < text.size() && text[at + 11] != 's') ++pages;
  }
  return pages;
}

void render(benchmark::State& state, const DocumentModel& model) {
  std::size_t size = 0;
  auto warm = render_pdf(model, {});  // fonts are parsed once per process, not per document
  if (!warm) {
    state.SkipWithError(warm.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto pdf = render_pdf(model, {});
    size = pdf ? pdf->size() : 0;
    benchmark::DoNotOptimize(size);
  }
  state.counters["pdf_bytes"] = static_cast<double>(size);
  state.counters["pages"] = page_count(*warm);
}

void BM_OnePageInvoice(benchmark::State& state) {
  render(state, invoice(12));
}
BENCHMARK(BM_OnePageInvoice)->Unit(benchmark::kMillisecond);

// About 26 positions fit a page, so 1,500 fill some 50 pages.
void BM_FiftyPageTable(benchmark::State& state) {
  render(state, invoice(1500));
}
BENCHMARK(BM_FiftyPageTable)->Unit(benchmark::kMillisecond);

}  // namespace
