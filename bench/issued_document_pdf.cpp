// issued_document_pdf for a 12-line invoice: the first call for a document
// (build, render, store and register its PDF) and a later call (the lookup
// of the registered case document), through the command on a real store.
#include <benchmark/benchmark.h>

#include <brenvolta_desktop/commands/documents.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "command_workshop.hpp"

namespace {

using nlohmann::json;

using bench_support::CommandWorkshop;

// The command workshop; issue() issues one more 12-line invoice.
class Workshop {
 public:
  std::string issue() {
    const std::string today = brenvolta_core::Timestamp::now().date().to_string();
    json lines = json::array();
    for (int i = 1; i <= 12; ++i) {
      lines.push_back({{"description", "Ausbeulen ohne Lackieren, Delle " + std::to_string(i)},
                       {"quantity", i % 3 == 0 ? "1.5" : "2"},
                       {"unit", "h"},
                       {"unit_price", 8500},
                       {"discount_percent", i % 4 == 0 ? "10" : "0"},
                       {"tax_code", "ust19"}});
    }
    auto draft = call(
        "create_draft",
        {{"opId", CommandWorkshop::op()},
         {"data", {{"customer_id", shop_.customer()}, {"service_date", today}, {"lines", lines}}}});
    auto issued = call("issue_invoice", {{"opId", CommandWorkshop::op()},
                                         {"draftId", draft["id"]},
                                         {"version", draft["version"]},
                                         {"issueDate", today}});
    return issued["id"];
  }

  json pdf(const std::string& id) { return call("issued_document_pdf", {{"id", id}}); }

 private:
  json call(const std::string& command, const json& args) { return shop_.call(command, args); }

  CommandWorkshop shop_;
};

}  // namespace

namespace {

void BM_IssuedDocumentPdfFirstCall(benchmark::State& state) {
  Workshop workshop;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string id = workshop.issue();
    state.ResumeTiming();
    auto document = workshop.pdf(id);
    if (!document.contains("id")) state.SkipWithError(document.dump().c_str());
  }
}
BENCHMARK(BM_IssuedDocumentPdfFirstCall)->Unit(benchmark::kMillisecond);

void BM_IssuedDocumentPdfLookup(benchmark::State& state) {
  Workshop workshop;
  const std::string id = workshop.issue();
  workshop.pdf(id);
  for (auto _ : state) {
    auto document = workshop.pdf(id);
    if (!document.contains("id")) state.SkipWithError(document.dump().c_str());
  }
}
BENCHMARK(BM_IssuedDocumentPdfLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
