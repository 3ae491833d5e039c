// The statistics of a year of 5,000 issued documents through the command
// body on the application state: 200 customers with a vehicle each, half
// of the invoices for a job with one of nine damage types, most of them
// paid in full or in part, one in fifty cancelled, and 300 open jobs with a
// saved calculation. The workspace is built once, with the operation time
// moved through the year so that every document is issued on its own day.
// Beside it, the revenue read of the year through the store, and the same
// rows read by one statement that has SQLite extract the snapshot members
// with json_extract and sort the rows, through the bare C API.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/jobs.hpp>
#include <brenvolta_core/services/pdr.hpp>
#include <brenvolta_core/services/records.hpp>
#include <brenvolta_desktop/commands/workspace.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/queries/statistics.hpp>
#include <brenvolta_store/store.hpp>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace inv = brenvolta_core::services::invoicing;
namespace records = brenvolta_core::services::records;
using brenvolta_core::CalendarDate;
using brenvolta_core::Money;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_core::Timestamp;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// Three benchmarks read one filled database, held by a single Year object that the first of them
// to run builds and the others reuse. The Year constructor writes customers, invoices, payments
// and open jobs through a store, lets go of that store, and then opens the application state on
// the same file. Each benchmark checks the error text of Year before its timed loop, because the
// state stays null when the filling failed. Inside the loops the reads go through the state: as
// the full command, as the store's revenue query, and as one hand-written statement.
constexpr int kDocuments = 5000;
constexpr int kCustomers = 200;
constexpr int kOpenJobs = 300;

// fill stores this configuration before it makes the first draft. The draft lines name the tax
// code ust19, so the code here and the one in fill have to stay the same.
const char* kConfig = R"({
  "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
             "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
  "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                 "treatment": "taxable", "invoice_note": null}],
  "tax_rounding": "per_tax_code_total",
  "invoice_series": {"series": "RE", "prefix": "RE-", "width": 6, "yearly_reset": false},
  "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 6, "yearly_reset": false},
  "payment_terms_days": 14})";

// finished_job picks from this list by its number modulo the size. Invoiced jobs come with even
// numbers only, but since nine is odd they still reach every entry: 0, 2, 4, 6, 8, then 10 % 9 =
// 1, and so on.
const std::vector<std::string> kDamageTypes = {"Hagel", "Parkschaden", "Marder",
                                               "Sturm", "Vandalismus", "Auffahrunfall",
                                               "Delle", "Kratzer",     "Tür"};

// The context of `ctx` at 10:00 UTC of the day'th day of 2025.
OperationContext on_day(const OperationContext& ctx, int day) {
  // Only the time of the copy changes, so the organization and the other members stay those of the
  // workspace.
  OperationContext at = ctx;
  const auto date = CalendarDate::from_ymd(2025, 1, 1)->add_days(day);
  // Whole days become seconds, 36000 seconds add the ten hours, and the factor 1000 gives
  // milliseconds. Day 0 is day 20089 since the epoch, which gives 1735725600000.
  at.now = Timestamp::from_unix_millis((date->days_since_epoch() * 86400 + 36000) * 1000);
  return at;
}

// The members are destroyed in reverse order, so the state goes before the folder that holds its
// database file. Keep the folder declared first.
struct Year {
  bench_support::TempFolder folder;
  std::unique_ptr<brenvolta_desktop_lib::state::AppState> state;
  // Empty after a successful filling. Otherwise it holds the message of the step that failed, and
  // state is still null.
  std::string error;

  // The inner block ends the life of the store used for filling before AppState opens the same
  // database file. A failure returns early with the message kept in error, since a constructor has
  // no result to hand back.
  Year() {
    {
      auto made = bench_support::create_workspace(folder);
      if (!made) {
        error = made.error();
        return;
      }
      const auto& ctx = made->ctx;
      // The whole year is filled inside one write call, so the thousands of records share a single
      // SqliteTx.
      auto built = made->store.write([&](SqliteTx& tx) { return fill(tx, ctx); });
      if (!built) {
        error = built.error().message();
        return;
      }
    }
    state = brenvolta_desktop_lib::state::AppState::open(folder.database(), {});
  }

  // Every fourth customer is a business with a company name, which makes 50 of the 200; the rest
  // are individuals. The number in the names and the street keeps the customers distinct.
  static brenvolta_core::CustomerData customer_data(int n) {
    brenvolta_core::CustomerData c;
    c.kind = n % 4 == 0 ? brenvolta_core::CustomerKind::Business
                        : brenvolta_core::CustomerKind::Individual;
    if (n % 4 == 0) c.company_name = "Autohaus " + std::to_string(n);
    c.first_name = "Kim";
    c.last_name = "Kunde " + std::to_string(n);
    c.street = "Ringstr. " + std::to_string(n);
    c.postal_code = "80331";
    c.city = "München";
    c.country_code = "DE";
    return c;
  }

  // Creates the job and completes it at once, passing on the version that the creation returned.
  // The caller gets the job as it stands after the status change. fill uses this both for invoiced
  // jobs and for the ones that stay without an invoice.
  static Result<brenvolta_core::Job> finished_job(SqliteTx& tx, const OperationContext& ctx,
                                                  const brenvolta_core::CustomerId& customer,
                                                  int n) {
    brenvolta_core::JobData data;
    data.customer_id = customer;
    data.case_details.damage_type = kDamageTypes[static_cast<std::size_t>(n) % kDamageTypes.size()];
    auto job = BRV_TRY(records::create_job(tx, ctx, OperationId::new_id(), data));
    return records::change_job_status(tx, ctx, OperationId::new_id(), job.id, job.meta.version,
                                      brenvolta_core::JobStatus::Abgeschlossen);
  }

  // The order matters: the configuration comes before the invoices, and the customers before the
  // documents and jobs that refer to them by id. A failing step ends the filling with its error,
  // which the Year constructor then keeps.
  static Result<bool> fill(SqliteTx& tx, const OperationContext& start) {
    auto config =
        BRV_TRY(brenvolta_core::json::read_value<brenvolta_core::invoice::InvoicingConfig>(
            nlohmann::json::parse(kConfig)));
    BRV_TRY(inv::update_invoicing_config(tx, start, OperationId::new_id(), std::nullopt, config));
    std::vector<brenvolta_core::CustomerId> customers;
    for (int n = 0; n < kCustomers; ++n) {
      // Integer division spreads the customers over the year: number 0 falls on day 0, number 199
      // on 199 * 365 / 200 = 363.
      const auto ctx = on_day(start, n * 365 / kCustomers);
      auto customer =
          BRV_TRY(records::create_customer(tx, ctx, OperationId::new_id(), customer_data(n)));
      brenvolta_core::VehicleData vehicle;
      vehicle.customer_id = customer.id;
      vehicle.make = "VW";
      BRV_TRY(records::create_vehicle(tx, ctx, OperationId::new_id(), vehicle));
      // The position in this vector is the customer's number, which the loops below use to go
      // round the customers.
      customers.push_back(customer.id);
    }
    for (int i = 0; i < kDocuments; ++i) {
      // Documents 0 to 13 fall on day 0, and document 14 is the first on day 1. The last one,
      // 4999, gives day 364, which is 31 December, so the date range of the benchmarks takes in
      // the whole year.
      const auto ctx = on_day(start, i * 365 / kDocuments);
      const auto& customer = customers[static_cast<std::size_t>(i % kCustomers)];
      brenvolta_core::invoice::InvoiceDraftData data;
      data.customer_id = customer;
      // Only even documents get a job, made for the same customer and on the same day as the
      // invoice. Odd ones leave job_id unset, so the reads also meet documents without a damage
      // type.
      if (i % 2 == 0) data.job_id = BRV_TRY(finished_job(tx, ctx, customer, i)).id;
      data.service_date = ctx.now.date();
      for (int l = 0; l < 2; ++l) {
        brenvolta_core::invoice::DraftLine line;
        line.description = "Delle Position " + std::to_string(l + 1);
        line.quantity = *brenvolta_core::Decimal::parse("1.5");
        // The price grows by one cent with each document, from 45.00 to 94.99, so the totals vary
        // over the year.
        line.unit_price = Money::from_cents(4500 + i);
        line.tax_code = "ust19";
        data.lines.push_back(line);
      }
      auto draft = BRV_TRY(inv::create_invoice_draft(tx, ctx, OperationId::new_id(), data));
      auto issued = BRV_TRY(inv::issue_invoice(tx, ctx, OperationId::new_id(), draft.id,
                                               draft.meta.version, ctx.now.date()));
      // The remainder 4 of 50 is also a remainder 4 of 5, so the 100 cancelled invoices come out
      // of the fifth that gets no payment. Of the 5000 invoices, 3000 are paid in full, 1000 by
      // half, and 900 stay open without being cancelled.
      if (i % 50 == 4) {
        BRV_TRY(inv::cancel_invoice(tx, ctx, OperationId::new_id(), issued.id, ctx.now.date(),
                                    "Doppelt erfasst"));
      } else if (i % 5 < 4) {
        const auto gross = issued.snapshot.totals.gross;
        BRV_TRY(inv::record_payment(
            tx, ctx, OperationId::new_id(),
            {issued.id, i % 5 == 3 ? Money::from_cents(gross.cents() / 2) : gross,
             brenvolta_core::PaymentMethod::BankTransfer, ctx.now.date(), "Zahlung",
             std::nullopt}));
      }
    }
    // One calculation with a single panel serves all the open jobs, as only their number and dates
    // need to differ.
    brenvolta_core::pdr::CalculationData calculation;
    calculation.hourly_rate = Money::from_cents(8500);
    brenvolta_core::pdr::PanelEntry bonnet;
    bonnet.panel = brenvolta_core::pdr::Panel::Motorhaube;
    bonnet.pricing = brenvolta_core::pdr::PanelPrice{Money::from_cents(15000)};
    calculation.panels = {bonnet};
    // These jobs are completed but never named by an invoice, unlike the ones made in the loop
    // above.
    for (int n = 0; n < kOpenJobs; ++n) {
      const auto ctx = on_day(start, n * 365 / kOpenJobs);
      const auto job =
          BRV_TRY(finished_job(tx, ctx, customers[static_cast<std::size_t>(n % kCustomers)], n));
      BRV_TRY(brenvolta_core::services::pdr::save_job_calculation(
          tx, ctx, OperationId::new_id(), job.id, std::nullopt, calculation));
    }
    return true;
  }
};

// The benchmark library may call a benchmark function several times while it looks for a fitting
// iteration count. The function-local static keeps the costly filling to one time per process, and
// it runs before the timed loop of whichever benchmark comes first.
Year& year() {
  static Year y;
  return y;
}

void BM_StatisticsOfAYear(benchmark::State& state) {
  auto& y = year();
  if (!y.error.empty()) return state.SkipWithError(y.error.c_str());
  for (auto _ : state) {
    auto statistics = brenvolta_desktop_lib::commands::workspace::statistics(*y.state, "2025-01-01",
                                                                             "2025-12-31");
    // Returning leaves the timed loop at the first error, so a failed read does not go on being
    // measured.
    if (!statistics) return state.SkipWithError(statistics.error().message.c_str());
    // Using the result keeps the compiler from dropping work whose outcome nobody reads.
    benchmark::DoNotOptimize(statistics->total_net);
  }
}
BENCHMARK(BM_StatisticsOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its largest read alone: the revenue documents of the year.
void BM_RevenueDocumentsOfAYear(benchmark::State& state) {
  auto& y = year();
  if (!y.error.empty()) return state.SkipWithError(y.error.c_str());
  // The dates are parsed before the loop, so the timing covers the read alone. They match the
  // range that the other two benchmarks use.
  const auto from = *CalendarDate::parse("2025-01-01");
  const auto to = *CalendarDate::parse("2025-12-31");
  for (auto _ : state) {
    // The return type is spelled out because the two returns differ, one an error and one a count.
    // The rows are released inside the lambda, so freeing them counts towards the time.
    auto documents = y.state->with_ctx([&](Store& store, const OperationContext& ctx)
                                           -> brenvolta_desktop_lib::CommandResult<std::size_t> {
      auto read = brenvolta_store::queries::revenue_documents(store, ctx.organization_id, from, to);
      if (!read)
        return brenvolta_desktop_lib::fail(brenvolta_desktop_lib::CommandError::from(read.error()));
      return read->size();
    });
    if (!documents) return state.SkipWithError(documents.error().message.c_str());
    benchmark::DoNotOptimize(*documents);
  }
}
BENCHMARK(BM_RevenueDocumentsOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RevenueRowsWithJsonExtractOfAYear(benchmark::State& state) {
  auto& y = year();
  if (!y.error.empty()) return state.SkipWithError(y.error.c_str());
  // The left joins keep documents that have no job, and COALESCE turns the missing sum of an
  // unpaid document into 0. BETWEEN includes both end dates, and comparing them as text works
  // because ISO dates sort in calendar order.
  const char* sql =
      "SELECT d.id, d.kind, d.customer_id, d.issue_date,\n"
      "       json_extract(d.snapshot, '$.recipient.name') AS recipient_name,\n"
      "       json_extract(d.snapshot, '$.totals.net') AS net,\n"
      "       json_extract(d.snapshot, '$.totals.gross') AS gross,\n"
      "       (SELECT COALESCE(SUM(p.amount), 0) FROM payment p\n"
      "          WHERE p.organization_id = d.organization_id AND p.document_id = d.id) AS paid,\n"
      "       EXISTS (SELECT 1 FROM issued_document c WHERE c.organization_id = d.organization_id\n"
      "          AND c.corrects_document_id = d.id) AS cancelled,\n"
      "       cu.kind AS customer_kind, j.damage_type\n"
      "  FROM issued_document d\n"
      "  LEFT JOIN customer cu ON cu.organization_id = d.organization_id AND cu.id = "
      "d.customer_id\n"
      "  LEFT JOIN job j ON j.organization_id = d.organization_id AND j.id = d.job_id\n"
      "  WHERE d.organization_id = ?1 AND d.issue_date BETWEEN '2025-01-01' AND '2025-12-31'\n"
      "  ORDER BY d.issue_date, d.document_number";
  for (auto _ : state) {
    auto rows = y.state->with_ctx(
        [&](Store& store,
            const OperationContext& ctx) -> brenvolta_desktop_lib::CommandResult<std::size_t> {
          sqlite3* db = store.connection().handle();
          sqlite3_stmt* stmt = nullptr;
          // The statement is prepared and finalized in every iteration, so its compilation is part
          // of the measured time.
          sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
          const std::string org = ctx.organization_id.to_string();
          sqlite3_bind_text(stmt, 1, org.c_str(), -1, SQLITE_TRANSIENT);
          std::size_t count = 0;
          while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Every column is fetched as text, so the time also includes turning the numeric
            // columns into strings, not just stepping through the rows.
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) sqlite3_column_text(stmt, c);
            ++count;
          }
          sqlite3_finalize(stmt);
          return count;
        });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_RevenueRowsWithJsonExtractOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
