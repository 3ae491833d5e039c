// The bookkeeping export of a period of 2,000 invoices, each paid once:
// the preview (services::accounting::preview_csv_export in Store::read) and
// the recording (execute_csv_export in Store::write), beside the bare SQLite
// read of the same document and payment rows in the same run. At exit the
// ratios of the mean times are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/accounting.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/records.hpp>
#include <brenvolta_store/store.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "bench_support.hpp"

namespace {

namespace acc = brenvolta_core::services::accounting;
namespace inv = brenvolta_core::services::invoicing;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// Sets both how many invoices fill() makes and the row count the preview must report. The labels
// in Means spell the number out, so they have to be changed along with it.
constexpr int kInvoices = 2000;

// The benchmarks store their means here and the destructor prints at program exit, so the order in
// which they run does not matter. Both pairs get their baseline from BM_BareRead; when that is
// filtered out, neither line is printed.
struct Means {
  bench_support::Pair preview{"preview 2,000 invoices", "bare SQLite read"};
  bench_support::Pair execute{"execute 2,000 invoices", "bare SQLite read"};
  ~Means() {
    bench_support::print(preview, bench_support::Unit::milliseconds);
    bench_support::print(execute, bench_support::Unit::milliseconds);
  }
} means;

// The code "ust19" is repeated in the account mapping and on every draft line in fill(), so the
// three must stay the same.
const char* kConfig = R"({
  "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
             "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
  "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                 "treatment": "taxable", "invoice_note": null}],
  "tax_rounding": "per_tax_code_total",
  "invoice_series": {"series": "RE", "prefix": "RE-", "width": 6, "yearly_reset": false},
  "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 6, "yearly_reset": false},
  "payment_terms_days": 14})";

// A workspace with 2,000 invoices of three lines issued today, each paid,
// and an account mapping; built once for the whole program.
struct Period {
  // Members are destroyed in reverse order: the store closes its database before the folder is
  // deleted.
  bench_support::TempFolder folder;
  // Stays empty when the workspace could not be made, so check `error` before dereferencing it.
  std::optional<Store> store;
  // Its time is read once. Issue dates, payment dates and the export period all come from it and
  // agree even if the run passes midnight.
  OperationContext ctx;
  std::string error;

  Period() {
    auto made = bench_support::create_workspace(folder);
    if (!made) {
      error = made.error();
      return;
    }
    store.emplace(std::move(made->store));
    ctx = made->ctx;
    // The whole period is filled in a single write call; a failure comes back as its result and is
    // kept as text for the benchmarks to report.
    auto built = store->write([&](SqliteTx& tx) { return fill(tx); });
    if (!built) error = built.error().message();
  }

  brenvolta_core::Result<bool> fill(SqliteTx& tx) {
    auto config =
        BRV_TRY(brenvolta_core::json::read_value<brenvolta_core::invoice::InvoicingConfig>(
            nlohmann::json::parse(kConfig)));
    BRV_TRY(inv::update_invoicing_config(tx, ctx, OperationId::new_id(), std::nullopt, config));
    // The keys must match what the loop below produces: "ust19" from the lines and "bank_transfer"
    // from the payments.
    BRV_TRY(
        acc::update_account_mapping(tx, ctx, OperationId::new_id(), std::nullopt,
                                    {{{"ust19", "8400"}}, "1400", {{"bank_transfer", "1200"}}}));
    brenvolta_core::CustomerData customer;
    customer.last_name = "Huber";
    customer.street = "Ringstr. 5";
    customer.postal_code = "80331";
    customer.city = "München";
    customer.country_code = "DE";
    auto made = BRV_TRY(brenvolta_core::services::records::create_customer(
        tx, ctx, OperationId::new_id(), customer));
    for (int i = 0; i < kInvoices; ++i) {
      brenvolta_core::invoice::InvoiceDraftData data;
      data.customer_id = made.id;
      data.service_date = ctx.now.date();
      for (int l = 0; l < 3; ++l) {
        brenvolta_core::invoice::DraftLine line;
        line.description = "Delle Position " + std::to_string(l + 1);
        line.quantity = *brenvolta_core::Decimal::parse("1.5");
        // The price rises by one cent per invoice, from 45.00 to 64.99, so amounts differ. The
        // first invoice has three lines of 1.5 × 45.00 = 67.50, or 202.50 before tax.
        line.unit_price = brenvolta_core::Money::from_cents(4500 + i);
        line.tax_code = "ust19";
        data.lines.push_back(line);
      }
      auto draft = BRV_TRY(inv::create_invoice_draft(tx, ctx, OperationId::new_id(), data));
      // Issuing takes the id and version the draft was just given, and its result supplies the id
      // and total for the payment.
      auto issued = BRV_TRY(inv::issue_invoice(tx, ctx, OperationId::new_id(), draft.id,
                                               draft.meta.version, ctx.now.date()));
      // Paying the gross total from the issued snapshot settles the invoice in full without
      // working out the tax here.
      BRV_TRY(inv::record_payment(
          tx, ctx, OperationId::new_id(),
          {issued.id, issued.snapshot.totals.gross, brenvolta_core::PaymentMethod::BankTransfer,
           ctx.now.date(), "Überweisung " + std::to_string(i), std::nullopt}));
    }
    return true;
  }

  // First and last day are the same, which covers everything because fill() dates all invoices and
  // payments to that day. Only `confirm` differs between preview (false) and recording (true).
  brenvolta_core::accounting::ExportRequest request(bool confirm) const {
    return {ctx.now.date(), ctx.now.date(), true, confirm};
  }
};

// Built on the first call, before that benchmark's loop starts, then shared by all three
// benchmarks and by repeated calls of the same one.
Period& period() {
  static Period p;
  return p;
}

double elapsed_ns(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// The library may call this several times while it settles on an iteration count; each completed
// call overwrites the mean, so the last one is printed.
void BM_PreviewExport(benchmark::State& state) {
  auto& p = period();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto preview = p.store->read(
        [&](SqliteTx& tx) { return acc::preview_csv_export(tx, p.ctx, p.request(false)); });
    total += elapsed_ns(start);
    // Checked after the clock is read, so it stays out of `total`. Two rows per invoice are
    // expected, 4,000 in all; another count means the wrong work was timed.
    if (!preview || preview->row_count != 2 * kInvoices) {
      return state.SkipWithError(preview ? "wrong row count" : preview.error().message().c_str());
    }
  }
  means.preview.measured_ns = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PreviewExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExecuteExport(benchmark::State& state) {
  auto& p = period();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto manifest = p.store->write([&](SqliteTx& tx) {
      // A new operation id each time makes every iteration an operation of its own, not a repeat
      // of the one before.
      return acc::execute_csv_export(tx, p.ctx, OperationId::new_id(), p.request(true));
    });
    total += elapsed_ns(start);
    if (!manifest) return state.SkipWithError(manifest.error().message().c_str());
  }
  means.execute.measured_ns = total / static_cast<double>(state.iterations());
}
// The count is fixed because each iteration writes to the workspace the other benchmarks share.
BENCHMARK(BM_ExecuteExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same rows read with bare SQLite: every document column of the period
// and every payment column, each text column's bytes touched.
void BM_BareRead(benchmark::State& state) {
  auto& p = period();
  if (!p.error.empty()) return state.SkipWithError(p.error.c_str());
  // Uses the store's own connection, so the baseline runs with the same connection settings as the
  // exports.
  sqlite3* db = p.store->connection().handle();
  const std::string org = p.ctx.organization_id.to_string();
  const std::string day = p.ctx.now.date().to_string();
  const char* statements[] = {
      "SELECT id, organization_id, kind, document_number, customer_id, job_id, draft_id, "
      "corrects_document_id, snapshot, snapshot_sha256, issued_at, issued_by, device_id FROM "
      "issued_document WHERE organization_id = ?1 AND issue_date BETWEEN ?2 AND ?3 ORDER BY "
      "issue_date, document_number",
      "SELECT id, organization_id, document_id, amount, method, received_on, reference, note, "
      "reverses_payment_id, recorded_at, recorded_by, device_id FROM payment WHERE "
      "organization_id = ?1 AND received_on BETWEEN ?2 AND ?3"};
  double total = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const char* sql : statements) {
      sqlite3_stmt* stmt = nullptr;
      // Preparing and finalizing happen inside the timed part, so the baseline includes compiling
      // both statements in each iteration.
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
      // SQLITE_STATIC makes SQLite keep the pointer without copying; `org` and `day` outlive every
      // statement. Binding `day` to both ends of the inclusive BETWEEN selects the same single day
      // as request().
      sqlite3_bind_text(stmt, 1, org.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, day.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 3, day.c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          // Asking for the length makes SQLite convert a number to text first; a NULL adds 0.
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
      }
      sqlite3_finalize(stmt);
    }
    total += elapsed_ns(start);
  }
  // Keeps the sum in use, so the compiler cannot drop the additions.
  benchmark::DoNotOptimize(bytes);
  means.preview.baseline_ns = total / static_cast<double>(state.iterations());
  // Both exports are measured against this one read, as they cover the same invoices and payments.
  means.execute.baseline_ns = means.preview.baseline_ns;
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
