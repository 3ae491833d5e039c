// Issuing an invoice end to end (services::invoicing::issue_invoice in one
// Store::write: draft, configuration and customer reads, number, snapshot,
// hash, document, draft update, change records, applied operation) beside
// the bare SQLite writes of the same rows in one transaction; and the store's
// list of 10,000 issued documents (rows read and snapshots decoded) beside
// the bare query stepping over the same rows. At exit the ratios of the mean
// times are printed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/records.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/store.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace inv = brenvolta_core::services::invoicing;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// Each benchmark builds its own workspace in a new temporary folder through Fixture, times its
// work with a steady clock inside the loop, and leaves the mean in the global means, whose
// destructor prints once both halves of a pair have run. The bare insert benchmark first lets the
// services issue one document, then closes the store and writes to the same database file through
// its own SQLite connection. The list pair shares ListFixture, so both sides read equal data. A
// failed set-up marks the benchmark as skipped and returns before the loop.
std::filesystem::path fresh_folder() {
  // mkdtemp replaces the six X in place with the unique suffix, so the pattern has to be a
  // writable string and not a literal.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kestrulan-bench-XXXXXX").string();
  return std::filesystem::path(::mkdtemp(pattern.data()));
}

// Filled by the benchmarks and printed from the destructor of the one global object, which runs at
// normal program exit. The library may call a benchmark several times with growing iteration
// counts; each call overwrites its field, so the last one counts.
struct Means {
  double issue_ns = 0;
  double bare_issue_ns = 0;
  double list_ns = 0;
  double bare_list_ns = 0;
  ~Means() {
    // Zero means the benchmark has not run, for instance because a filter left it out. The pair is
    // then not printed, which also keeps the division away from zero.
    if (issue_ns > 0 && bare_issue_ns > 0) {
      std::printf("issue_invoice: services %.1f us, bare SQLite %.1f us, ratio %.2f\n",
                  issue_ns / 1000, bare_issue_ns / 1000, issue_ns / bare_issue_ns);
    }
    if (list_ns > 0 && bare_list_ns > 0) {
      std::printf("list 10,000 documents: store %.1f ms, bare SQLite %.1f ms, ratio %.2f\n",
                  list_ns / 1e6, bare_list_ns / 1e6, list_ns / bare_list_ns);
    }
  }
} means;

// Valid after the loop, when the iteration count covers the whole run: a total of 6,000,000 ns
// over 4 iterations gives 1,500,000 ns, printed as 1500.0 us.
double mean_ns(double total_ns, benchmark::State& state) {
  return total_ns / static_cast<double>(state.iterations());
}

// Parts of this text are repeated elsewhere and must change together: the tax code "ust19" in the
// draft lines, the series "RE" in the bare SQL, and the prefix and width in the copied document
// numbers.
const char* kConfig = R"({
  "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
             "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
  "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                 "treatment": "taxable", "invoice_note": null}],
  "tax_rounding": "per_tax_code_total",
  "invoice_series": {"series": "RE", "prefix": "RE-", "width": 6, "yearly_reset": false},
  "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 6, "yearly_reset": false},
  "payment_terms_days": 14})";

// A workspace with the invoicing configuration and one customer with an
// address.
struct Fixture {
  std::filesystem::path folder = fresh_folder();
  std::optional<Store> store;
  OperationContext ctx;
  brenvolta_core::CustomerId customer;

  // Must succeed before draft() or any use of ctx and customer. On failure it has already reported
  // the error to the benchmark, so the caller just returns.
  bool open(benchmark::State& state) {
    auto opened = Store::open(folder / "kestrulan.db");
    if (!opened) {
      state.SkipWithError(opened.error().message().c_str());
      return false;
    }
    store.emplace(std::move(*opened));
    (void)store->initialize_workspace({"Dellenwerk", "PC", "Mia"});
    // Read after the workspace is initialized, since the organization, actor and device ids used
    // by every later write come from here.
    ctx = *store->local_context();
    auto config = brenvolta_core::json::read_value<brenvolta_core::invoice::InvoicingConfig>(
        nlohmann::json::parse(kConfig));
    // The expected version is nullopt because this fixture has not written a configuration before.
    auto configured = store->write([&](SqliteTx& tx) {
      return inv::update_invoicing_config(tx, ctx, OperationId::new_id(), std::nullopt, *config);
    });
    brenvolta_core::CustomerData data;
    data.last_name = "Huber";
    data.street = "Ringstr. 5";
    data.postal_code = "80331";
    data.city = "München";
    data.country_code = "DE";
    auto made = store->write([&](SqliteTx& tx) {
      return brenvolta_core::services::records::create_customer(tx, ctx, OperationId::new_id(),
                                                                data);
    });
    if (!configured || !made) {
      state.SkipWithError("set-up failed");
      return false;
    }
    customer = made->id;
    return true;
  }

  // Writes one open draft in a transaction of its own and returns it with the id and version that
  // issuing needs. Its customer comes from open().
  brenvolta_core::Result<brenvolta_core::invoice::InvoiceDraft> draft() {
    brenvolta_core::invoice::InvoiceDraftData data;
    data.customer_id = customer;
    data.service_date = ctx.now.date();
    for (int i = 0; i < 5; ++i) {
      brenvolta_core::invoice::DraftLine line;
      line.description = "Delle Position " + std::to_string(i + 1);
      line.quantity = *brenvolta_core::Decimal::parse("1.5");
      line.unit = "Stk";
      // Prices run from 4500 to 4504 cents. With a quantity of 1.5 the second line comes to 1.5 ×
      // 4501 = 6751.5 cents, so the lines do not all give whole cents.
      line.unit_price = brenvolta_core::Money::from_cents(4500 + i);
      line.tax_code = "ust19";
      data.lines.push_back(line);
    }
    return store->write([&](SqliteTx& tx) {
      return inv::create_invoice_draft(tx, ctx, OperationId::new_id(), data);
    });
  }

  ~Fixture() {
    // The database has to be closed before its folder is deleted. Where a benchmark has already
    // reset the store, this does nothing.
    store.reset();
    std::filesystem::remove_all(folder);
  }
};

void BM_IssueInvoice(benchmark::State& state) {
  Fixture f;
  if (!f.open(state)) return;
  double total = 0;
  for (auto _ : state) {
    // Issuing uses up a draft, so each iteration needs a new one. Creating it is kept out of both
    // measurements: the library's by the pause, the printed mean by starting the clock afterwards.
    state.PauseTiming();
    auto draft = f.draft();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto issued = f.store->write([&](SqliteTx& tx) {
      return inv::issue_invoice(tx, f.ctx, OperationId::new_id(), draft->id, draft->meta.version,
                                f.ctx.now.date());
    });
    // The clock is read after write() has returned, so the end of the transaction is part of the
    // measured time.
    total +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (!issued) state.SkipWithError(issued.error().message().c_str());
  }
  means.issue_ns = mean_ns(total, state);
}
// Wall-clock time is reported because a durable write spends much of its time waiting for the
// disk, which CPU time would not show.
BENCHMARK(BM_IssueInvoice)->UseRealTime();

// Accepts the success codes of prepare and exec as well as those of step, where both a row and the
// end of the statement are fine. The message belongs to the connection's latest call, so this must
// come before another call on db.
void check(benchmark::State& state, sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    state.SkipWithError(sqlite3_errmsg(db));
}

// Runs `sql` with the texts bound as ?1, ?2, …
void run(benchmark::State& state, sqlite3* db, const char* sql,
         std::initializer_list<std::string> params) {
  sqlite3_stmt* stmt = nullptr;
  check(state, db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
  int i = 0;
  // SQLite numbers parameters from 1, hence the increment before use. A parameter that appears
  // twice in the SQL is bound once: ?5 in the draft insert fills both created_at and updated_at.
  for (const auto& p : params) sqlite3_bind_text(stmt, ++i, p.c_str(), -1, SQLITE_TRANSIENT);
  // One step is enough even for the UPDATE with RETURNING, because SQLite makes all changes before
  // it hands out the first row. The row itself is not read.
  check(state, db, sqlite3_step(stmt));
  sqlite3_finalize(stmt);
}

void BM_BareIssueRows(benchmark::State& state) {
  Fixture f;
  if (!f.open(state)) return;
  // One document issued by the services gives the texts the bare writes repeat.
  auto first = f.draft();
  auto template_document = f.store->write([&](SqliteTx& tx) {
    return inv::issue_invoice(tx, f.ctx, OperationId::new_id(), first->id, 1, f.ctx.now.date());
  });
  if (!template_document) {
    state.SkipWithError(template_document.error().message().c_str());
    return;
  }
  // The texts are built once, before the loop, so the bare figure contains no snapshot building,
  // JSON writing or hashing.
  const std::string snapshot = *template_document->snapshot.canonical_json();
  const std::string document_json = *brenvolta_core::json::to_text(*template_document);
  const std::string org = f.ctx.organization_id.to_string();
  const std::string actor = f.ctx.actor_id.to_string();
  const std::string device = f.ctx.device_id.to_string();
  const std::string customer = f.customer.to_string();
  const std::string day = f.ctx.now.date().to_string();
  const std::string now = f.ctx.now.to_string();
  // Closes the store so that the connection opened next is the one writing to the file. The folder
  // stays until f is destroyed.
  f.store.reset();

  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's own locking of the connection, which requires that one thread at a time
  // uses it; here that is the benchmark's thread.
  sqlite3_open_v2((f.folder / "kestrulan.db").c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  // Foreign key checks and the synchronous level are settings of the connection, not of the file,
  // so they must be set again here. With WAL and FULL each commit syncs the log, and that cost
  // belongs in the comparison.
  check(state, db,
        sqlite3_exec(
            db, "PRAGMA foreign_keys = 1; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL",
            nullptr, nullptr, nullptr));
  int number = 1;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string draft = brenvolta_core::InvoiceDraftId::new_id().to_string();
    // Runs outside a transaction, so it commits by itself before the clock starts. The later
    // UPDATE relies on the version 1 written here.
    run(state, db,
        "INSERT INTO invoice_draft (id, organization_id, status, customer_id, service_date, lines, "
        "version, created_at, updated_at, created_by, updated_by) VALUES (?1, ?2, 'open', ?3, ?4, "
        "'[]', 1, ?5, ?5, ?6, ?6)",
        {draft, org, customer, day, now, actor});
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const std::string id = brenvolta_core::IssuedDocumentId::new_id().to_string();
    const std::string op = OperationId::new_id().to_string();
    // The first pass gives RE-1000002. Seven digits keep these numbers apart from the six-digit
    // ones that the configured width produces.
    const std::string doc_number = "RE-" + std::to_string(1000000 + ++number);
    // IMMEDIATE takes the write lock at the start instead of at the first write. Nine statements
    // follow before the commit.
    check(state, db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    run(state, db,
        "INSERT INTO number_sequence (organization_id, series, next_value) VALUES (?1, 'RE', 1) "
        "ON CONFLICT DO NOTHING",
        {org});
    // RETURNING sees the row after the update, so subtracting 1 gives the number just taken: a
    // next_value of 5 becomes 6 and 5 is returned. The document number above does not depend on
    // it.
    run(state, db,
        "UPDATE number_sequence SET next_value = next_value + 1 WHERE organization_id = ?1 AND "
        "series = 'RE' RETURNING next_value - 1",
        {org});
    run(state, db,
        "INSERT INTO issued_document (id, organization_id, kind, document_number, issue_date, "
        "service_date, due_date, customer_id, job_id, draft_id, corrects_document_id, currency, "
        "net_total, tax_total, gross_total, snapshot, snapshot_sha256, config_version, issued_at, "
        "issued_by, device_id) VALUES (?1, ?2, 'invoice', ?3, ?4, ?4, NULL, ?5, NULL, ?6, NULL, "
        "'EUR', 100, 19, 119, ?7, ?8, 1, ?9, ?10, ?11)",
        {id, org, doc_number, day, customer, draft, snapshot, template_document->snapshot_sha256,
         now, actor, device});
    for (const char* type : {"issued_document", "invoice_draft"}) {
      run(state, db,
          "INSERT INTO sync_outbox (event_id, organization_id, entity_type, entity_id, operation, "
          "entity_version, payload_version, payload, operation_id, actor_id, device_id, "
          "created_at) VALUES (?1, ?2, ?3, ?4, 'upsert', 1, 1, ?5, ?6, ?7, ?8, ?9)",
          {brenvolta_core::EventId::new_id().to_string(), org, type, id, document_json, op, actor,
           device, now});
      run(state, db,
          "INSERT INTO audit_log (id, organization_id, at, actor_id, device_id, operation_id, "
          "entity_type, entity_id, entity_version, action, details) VALUES (?1, ?2, ?3, ?4, ?5, "
          "?6, ?7, ?8, 1, 'issued', 'null')",
          {brenvolta_core::AuditId::new_id().to_string(), org, now, actor, device, op, type, id});
      // Compared as a std::string because == on two char pointers would compare addresses. The
      // draft update runs in the first pass, so it falls between the change records of the
      // document and those of the draft.
      if (type == std::string("issued_document")) {
        run(state, db,
            "UPDATE invoice_draft SET status = 'issued', issued_document_id = ?1, version = 2, "
            "updated_at = ?2, updated_by = ?3 WHERE id = ?4 AND organization_id = ?5 AND version "
            "= 1",
            {id, now, actor, draft, org});
      }
    }
    // The document's JSON is written here for the third time in the transaction, after the two
    // outbox rows, so its size weighs on the result. The request hash is a constant text and costs
    // no hashing.
    run(state, db,
        "INSERT INTO applied_operation (operation_id, organization_id, command, request_hash, "
        "result, actor_id, device_id, applied_at) VALUES (?1, ?2, 'invoice.issue', ?3, ?4, ?5, "
        "?6, ?7)",
        {op, org, std::string(64, 'a'), document_json, actor, device, now});
    // The commit lies inside the measured span, since this is where the log is synced.
    check(state, db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    total +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  means.bare_issue_ns = mean_ns(total, state);
  // Must come before f goes out of scope and deletes the folder. run() has finalized its
  // statements, so none keeps the connection open.
  sqlite3_close_v2(db);
}
BENCHMARK(BM_BareIssueRows)->UseRealTime();

// 10,000 issued documents: one issued by the services, the others copies of
// its row with their own ids and numbers, written in one transaction.
struct ListFixture : Fixture {
  // Leaves exactly 10,000 rows, the count both list benchmarks check for. The store stays open for
  // them.
  bool fill(benchmark::State& state) {
    if (!open(state)) return false;
    auto first = draft();
    auto issued = store->write([&](SqliteTx& tx) {
      return inv::issue_invoice(tx, ctx, OperationId::new_id(), first->id, 1, ctx.now.date());
    });
    if (!issued) {
      state.SkipWithError(issued.error().message().c_str());
      return false;
    }
    // The counter runs from 2 to 10000, which adds 9,999 rows to the one issued. The join has no
    // condition and relies on the table holding a single document; SQLite sets the selected rows
    // aside before inserting, so new rows are not copied again. For i = 42 the id ends in
    // 000000000042 and the number is RE-000042. The draft id is NULL, so the copies do not claim
    // the first document's draft.
    auto filled = store->connection().execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)\n"
        "INSERT INTO issued_document (id, organization_id, kind, document_number, issue_date,\n"
        "  service_date, due_date, customer_id, job_id, draft_id, corrects_document_id, currency,\n"
        "  net_total, tax_total, gross_total, snapshot, snapshot_sha256, config_version,\n"
        "  issued_at, issued_by, device_id)\n"
        "SELECT printf('00000000-0000-7000-8000-%012d', i), d.organization_id, 'invoice',\n"
        "  printf('RE-%06d', i), d.issue_date, d.service_date, d.due_date, d.customer_id, NULL,\n"
        "  NULL, NULL, d.currency, d.net_total, d.tax_total, d.gross_total, d.snapshot,\n"
        "  d.snapshot_sha256, d.config_version, d.issued_at, d.issued_by, d.device_id\n"
        "FROM n, issued_document d");
    if (!filled) {
      state.SkipWithError(filled.error().message.c_str());
      return false;
    }
    return true;
  }
};

void BM_ListDocuments(benchmark::State& state) {
  ListFixture f;
  if (!f.fill(state)) return;
  // The widest range of four-digit years, so the date filter is evaluated but excludes nothing.
  const auto from = *brenvolta_core::CalendarDate::from_ymd(1, 1, 1);
  const auto to = *brenvolta_core::CalendarDate::from_ymd(9999, 12, 31);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto documents =
        brenvolta_store::queries::list_issued_documents(*f.store, f.ctx.organization_id, from, to);
    // Taken before the size check and before the list is destroyed at the end of the pass, so the
    // printed mean leaves out freeing 10,000 documents.
    total +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (!documents || documents->size() != 10000) state.SkipWithError("list failed");
  }
  means.list_ns = mean_ns(total, state);
}
BENCHMARK(BM_ListDocuments)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareListQuery(benchmark::State& state) {
  ListFixture f;
  if (!f.fill(state)) return;
  // Borrowed from the store, so it is not closed here and is valid only while f.store is open.
  sqlite3* db = f.store->connection().handle();
  const std::string org = f.ctx.organization_id.to_string();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    // Prepared anew in each pass, so the mean includes compiling the query. The dates are text in
    // year-month-day order with leading zeros, so comparing them as text also orders them by time.
    check(state, db,
          sqlite3_prepare_v2(db,
                             "SELECT id, organization_id, kind, document_number, customer_id, "
                             "job_id, draft_id, corrects_document_id, snapshot, snapshot_sha256, "
                             "issued_at, issued_by, device_id FROM issued_document WHERE "
                             "organization_id = ?1 AND issue_date BETWEEN ?2 AND ?3 ORDER BY "
                             "issue_date, document_number",
                             -1, &stmt, nullptr));
    sqlite3_bind_text(stmt, 1, org.c_str(), -1, SQLITE_TRANSIENT);
    // The literals live as long as the program, so SQLite may keep the pointers without copying.
    sqlite3_bind_text(stmt, 2, "0001-01-01", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, "9999-12-31", -1, SQLITE_STATIC);
    std::size_t rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      // 13 is the number of columns in the SELECT and must change with it. Asking for the length
      // touches each value without decoding it; a NULL counts 0 bytes.
      for (int c = 0; c < 13; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
    }
    sqlite3_finalize(stmt);
    // Marks the sum as used, so the compiler cannot drop the loop's additions.
    benchmark::DoNotOptimize(bytes);
    total +=
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (rows != 10000) state.SkipWithError("bare list failed");
  }
  means.bare_list_ns = mean_ns(total, state);
}
BENCHMARK(BM_BareListQuery)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
