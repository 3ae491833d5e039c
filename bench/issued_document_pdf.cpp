// issued_document_pdf for a 12-line invoice: the first call for a document
// (build, render, store and register its PDF) and a later call (the lookup
// of the registered case document), through the command on a real store.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <brenvolta_desktop/commands/documents.hpp>
#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/scripted_platform.hpp>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_support.hpp"

namespace {

namespace lib = brenvolta_desktop_lib;
using nlohmann::json;

std::filesystem::path fresh_folder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kestrulan-bench-XXXXXX").string();
  return std::filesystem::path(::mkdtemp(pattern.data()));
}

std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// A workspace with an invoicing configuration and a customer, and the
// command table over it; issue() issues one more 12-line invoice.
class Workshop {
 public:
  Workshop() : folder_(fresh_folder()), commands_(lib::command_table()) {
    state_ = lib::state::AppState::open(folder_ / "kestrulan.db", lib::state::EmailServices{});
    call("initialize_workspace", {{"input",
                                   {{"organization_name", "Dellenwerk Nord"},
                                    {"owner_display_name", "Mia"},
                                    {"device_name", "Werkstatt"}}}});
    call("update_invoicing_config", {{"opId", op()},
                                     {"expectedVersion", nullptr},
                                     {"config", json::parse(bench_support::kWorkshopConfig)}});
    customer_ = call("create_customer", {{"opId", op()},
                                         {"data",
                                          {{"kind", "business"},
                                           {"company_name", "Autohaus Müller KG"},
                                           {"street", "Lindenallee 7"},
                                           {"postal_code", "20259"},
                                           {"city", "Hamburg"},
                                           {"country_code", "DE"}}}})["id"];
  }
  ~Workshop() {
    state_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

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
    auto draft =
        call("create_draft",
             {{"opId", op()},
              {"data", {{"customer_id", customer_}, {"service_date", today}, {"lines", lines}}}});
    auto issued = call("issue_invoice", {{"opId", op()},
                                         {"draftId", draft["id"]},
                                         {"version", draft["version"]},
                                         {"issueDate", today}});
    return issued["id"];
  }

  json pdf(const std::string& id) { return call("issued_document_pdf", {{"id", id}}); }

 private:
  // Runs a synchronous command's table entry on this thread.
  json call(const std::string& command, const json& args) {
    for (const auto& entry : commands_) {
      if (entry.name != command) continue;
      const lib::dispatch::Payload payload = args;
      lib::dispatch::Call call(command, payload, {*state_, platform_});
      return json::parse(entry.body(call).body);
    }
    return nullptr;
  }

  std::filesystem::path folder_;
  std::vector<lib::dispatch::Command> commands_;
  std::unique_ptr<lib::state::AppState> state_;
  lib::platform::ScriptedPlatform platform_;
  json customer_;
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
