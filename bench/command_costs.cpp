// What a whole command costs beside the SQLite work underneath it, in one run:
//  - create_customer, create_job and save_calculation through the dispatcher
//    (arguments read from JSON, the store lock, the operation context, the
//    idempotent service, the commit with synchronous FULL, the answer
//    written), each beside bare SQLite writing the same rows (the record,
//    the applied operation, the outbox event, the audit entry; for the job
//    the number counter, for the calculation its revision) with the same
//    schema, triggers and pragmas: one transaction of statements prepared
//    once, their values copied from rows the real command wrote. The two
//    sides write in turn, one write each per iteration, each timed alone;
//  - a read-only command's round trip through kestrulan-headless (one JSON
//    line in, one out) beside the same line echoed by cat through a pipe,
//    and app_status's beside bench_status_query_server, which answers each
//    line with app_status's answer after running the store's status query
//    on the same workspace through bare SQLite: the pipe, the system calls
//    and the SQLite work without the rest of the command.
// At exit each pair's mean wall-clock, CPU and user-mode CPU times per
// iteration and their ratios are printed; the user-mode part leaves out the
// kernel's file writes and flushes, which vary most on a busy machine. Run
// with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// on a busy machine: the round trips and their baselines then take turns,
// and the medians over the repetitions are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/runtime.hpp>
#include <brenvolta_desktop/scripted_platform.hpp>
#include <brenvolta_desktop/secrets.hpp>
#include <brenvolta_desktop/state.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <kestrulan_testing/temp_dir.hpp>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace lib = brenvolta_desktop_lib;
using lib::dispatch::Answer;
using nlohmann::json;

// Wall-clock, CPU and user-mode CPU nanoseconds per iteration, measured
// around the loop.
struct Times {
  double wall_ns = 0;
  double cpu_ns = 0;
  double user_ns = 0;
};

// The times of one run of a benchmark and its number of iterations.
struct Run {
  double iterations = 0;
  Times times;
};

// The median of each time over the full runs (those of at least half the
// most iterations: the short runs that set the iteration count are left out).
Times median(const std::vector<Run>& runs) {
  double most = 0;
  for (const Run& run : runs) most = std::max(most, run.iterations);
  std::vector<double> wall, cpu, user;
  for (const Run& run : runs) {
    if (run.iterations * 2 < most) continue;
    wall.push_back(run.times.wall_ns);
    cpu.push_back(run.times.cpu_ns);
    user.push_back(run.times.user_ns);
  }
  const auto middle = [](std::vector<double>& values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
  };
  return {middle(wall), middle(cpu), middle(user)};
}

struct Pair {
  const char* what;
  const char* baseline;
  std::vector<Run> measured_runs;
  std::vector<Run> bare_runs;
  void print() const {
    const Times measured = median(measured_runs);
    const Times bare = median(bare_runs);
    if (measured.wall_ns <= 0 || bare.wall_ns <= 0) return;
    std::printf(
        "%s: %.1f us (cpu %.1f us, user %.1f us), %s %.1f us (cpu %.1f us, user %.1f us), "
        "ratio %.2f (cpu %.2f, user %.2f)\n",
        what, measured.wall_ns / 1000, measured.cpu_ns / 1000, measured.user_ns / 1000, baseline,
        bare.wall_ns / 1000, bare.cpu_ns / 1000, bare.user_ns / 1000,
        measured.wall_ns / bare.wall_ns, measured.cpu_ns / bare.cpu_ns,
        measured.user_ns / bare.user_ns);
  }
};

struct Report {
  Pair customer{"create_customer end to end", "bare SQLite"};
  Pair job{"create_job end to end", "bare SQLite"};
  Pair calculation{"save_calculation end to end", "bare SQLite"};
  Pair status{"app_status round trip through kestrulan-headless", "pipe echo through cat"};
  Pair status_query{"app_status round trip through kestrulan-headless",
                    "its query through bare SQLite behind a pipe"};
  Pair templates{"get_line_templates round trip through kestrulan-headless",
                 "pipe echo through cat"};
  ~Report() {
    for (const Pair* pair : {&customer, &job, &calculation, &status, &status_query, &templates}) {
      pair->print();
    }
  }
} report;

// The allocator set as in the Kestrulan programs.
[[maybe_unused]] const bool kAllocatorSet = (lib::keep_freed_memory(), true);

double cpu_now_ns() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double user_now_ns() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) * 1e9 +
         static_cast<double>(usage.ru_utime.tv_usec) * 1e3;
}

// The three clocks at one moment.
struct Moment {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpu_now_ns();
  double user = user_now_ns();
};

// Adds the times from `from` to `to` to `sum`.
void add_between(Times& sum, const Moment& from, const Moment& to) {
  sum.wall_ns += std::chrono::duration<double, std::nano>(to.wall - from.wall).count();
  sum.cpu_ns += to.cpu - from.cpu;
  sum.user_ns += to.user - from.user;
}

// The times of `sum`, taken over the state's iterations, per iteration.
Run per_iteration(const benchmark::State& state, const Times& sum) {
  const double n = static_cast<double>(state.iterations());
  return {n, {sum.wall_ns / n, sum.cpu_ns / n, sum.user_ns / n}};
}

// One write of a side: empty when it went well, else what went wrong.
using Step = std::function<std::string()>;

// Runs `measured` and `bare` in turn, one step of each per iteration, and
// times each step on its own: both sides meet the same moments of a busy
// machine, whose file flushes and neighbours vary from one second to the
// next. Each side's times per step go to its runs in `pair`.
void alternate(benchmark::State& state, Pair& pair, const Step& measured, const Step& bare) {
  Times sums[2];
  for (auto _ : state) {
    const Moment start;
    std::string error = measured();
    const Moment middle;
    if (error.empty()) error = bare();
    const Moment end;
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    add_between(sums[0], start, middle);
    add_between(sums[1], middle, end);
  }
  pair.measured_runs.push_back(per_iteration(state, sums[0]));
  pair.bare_runs.push_back(per_iteration(state, sums[1]));
}

std::string fresh_id() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// The real command table over a fresh workspace in a temporary folder.
struct Desk {
  TempDir dir;
  lib::platform::ScriptedPlatform platform{std::filesystem::path()};
  std::unique_ptr<lib::state::AppState> state = lib::state::AppState::open(
      dir.file("kestrulan.db"), {std::make_unique<lib::secrets::MemorySecrets>(), nullptr});
  lib::dispatch::Dispatcher dispatcher{lib::command_table(), {*state, platform}, runtime};
  // Declared last, so it shuts down first: a task still running when the
  // desk ends finishes while the dispatcher and the state it uses are still
  // there. The dispatcher, built before it, only keeps a reference.
  lib::Runtime runtime{1};

  Desk() {
    call("initialize_workspace", {{"input",
                                   {{"organization_name", "Dellenwerk"},
                                    {"owner_display_name", "Mia"},
                                    {"device_name", "Werkstatt"}}}});
  }

  // Synchronous commands answer within the dispatch call.
  Answer call(const std::string& command, json args) {
    Answer answer;
    dispatcher.dispatch({command, std::move(args), lib::dispatch::Responder(command, [&](Answer a) {
                           answer = std::move(a);
                         })});
    return answer;
  }

  json result(const std::string& command, json args) {
    const Answer answer = call(command, std::move(args));
    if (answer.kind != Answer::Kind::json) return nullptr;
    return json::parse(answer.body);
  }

  sqlite3* db() {
    return state
        ->with([](brenvolta_store::Store& store) -> lib::CommandResult<sqlite3*> {
          return store.connection().handle();
        })
        .value_or(nullptr);
  }
};

json customer_data() {
  return {{"kind", "individual"},    {"first_name", "Anna"},
          {"last_name", "Huber"},    {"street", "Hauptstraße 1"},
          {"postal_code", "8010"},   {"city", "Graz"},
          {"country_code", "AT"},    {"email", "anna.huber@example.at"},
          {"phone", "+43 316 12345"}};
}

// One roof panel at a fixed price, in the data's JSON form.
json calculation_data(std::int64_t cents) {
  namespace pdr = brenvolta_core::pdr;
  pdr::CalculationData data;
  data.hourly_rate = brenvolta_core::Money::from_cents(8500);
  pdr::PanelEntry entry;
  entry.panel = pdr::Panel::Dach;
  entry.pricing = pdr::PanelPrice{brenvolta_core::Money::from_cents(cents)};
  data.panels = {entry};
  return json::parse(brenvolta_core::json::to_ordered(data).dump());
}

// One row a real command wrote, written again by bare SQLite: every column
// bound from the stored values, the named columns given fresh values, the
// `generated` one (an autoincrement key) left to SQLite.
class RowCopy {
 public:
  RowCopy(sqlite3* db, const std::string& table, const std::string& where,
          const std::string& generated = {})
      : db_(db) {
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " WHERE " + where).c_str(), -1, &read,
                       nullptr);
    std::string columns;
    std::string params;
    if (read != nullptr && sqlite3_step(read) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(read); ++i) {
        if (sqlite3_column_name(read, i) == generated) continue;
        names_.emplace_back(sqlite3_column_name(read, i));
        values_.push_back(sqlite3_value_dup(sqlite3_column_value(read, i)));
        columns += (values_.size() > 1 ? ", " : "") + names_.back();
        params += (values_.size() > 1 ? ", ?" : "?") + std::to_string(values_.size());
      }
    }
    sqlite3_finalize(read);
    sqlite3_prepare_v2(
        db, ("INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")").c_str(), -1,
        &insert_, nullptr);
  }
  RowCopy(const RowCopy&) = delete;
  RowCopy& operator=(const RowCopy&) = delete;
  ~RowCopy() {
    sqlite3_finalize(insert_);
    for (auto* value : values_) sqlite3_value_free(value);
  }

  bool ok() const { return insert_ != nullptr && !values_.empty(); }

  // Inserts the row with `fresh` values for the columns it names.
  bool write(const std::map<std::string, std::string>& fresh,
             const std::map<std::string, std::int64_t>& numbers = {}) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const int p = static_cast<int>(i + 1);
      if (auto text = fresh.find(names_[i]); text != fresh.end()) {
        sqlite3_bind_text(insert_, p, text->second.data(), static_cast<int>(text->second.size()),
                          SQLITE_STATIC);
      } else if (auto number = numbers.find(names_[i]); number != numbers.end()) {
        sqlite3_bind_int64(insert_, p, number->second);
      } else {
        sqlite3_bind_value(insert_, p, values_[i]);
      }
    }
    const int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) std::fprintf(stderr, "bare insert: %s\n", sqlite3_errmsg(db_));
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* insert_ = nullptr;
  std::vector<std::string> names_;
  std::vector<sqlite3_value*> values_;
};

// The three log rows every command writes, copied from the latest ones.
struct LogRows {
  RowCopy operation;
  RowCopy outbox;
  RowCopy audit;
  explicit LogRows(sqlite3* db)
      : operation(db, "applied_operation", "rowid = (SELECT max(rowid) FROM applied_operation)"),
        outbox(db, "sync_outbox", "seq = (SELECT max(seq) FROM sync_outbox)", "seq"),
        audit(db, "audit_log", "rowid = (SELECT max(rowid) FROM audit_log)") {}
  bool ok() const { return operation.ok() && outbox.ok() && audit.ok(); }
  bool write(const std::string& op_id, const std::string& entity_id) {
    const std::string now = brenvolta_core::Timestamp::now().to_string();
    return operation.write({{"operation_id", op_id}, {"applied_at", now}}) &&
           outbox.write({{"event_id", fresh_id()},
                         {"operation_id", op_id},
                         {"entity_id", entity_id},
                         {"created_at", now}}) &&
           audit.write({{"id", fresh_id()},
                        {"operation_id", op_id},
                        {"entity_id", entity_id},
                        {"at", now}});
  }
};

// Prepared once, run for its effect.
class Prepared {
 public:
  Prepared(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  ~Prepared() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  bool run() {
    int rc = sqlite3_step(stmt_);
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

struct Transaction {
  Prepared begin;
  Prepared commit;
  explicit Transaction(sqlite3* db) : begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT") {}
};

// A command's answer as a step's outcome.
std::string answered(const Answer& answer) {
  if (answer.kind == Answer::Kind::json) return {};
  return answer.body.empty() ? "no answer" : answer.body;
}

// A copy of a record's row with a new id and stamps (and `numbers`), and its
// log rows.
bool write_record(RowCopy& record, LogRows& logs,
                  const std::map<std::string, std::int64_t>& numbers = {}) {
  const std::string id = fresh_id();
  const std::string now = brenvolta_core::Timestamp::now().to_string();
  return record.write({{"id", id}, {"created_at", now}, {"updated_at", now}}, numbers) &&
         logs.write(fresh_id(), id);
}

// One transaction of `writes` through bare SQLite, as a step's outcome.
std::string in_transaction(sqlite3* db, Transaction& tx, const std::function<bool()>& writes) {
  const bool ok = tx.begin.run() && writes() && tx.commit.run();
  return ok ? std::string() : sqlite3_errmsg(db);
}

void BM_CreateCustomer(benchmark::State& state) {
  Desk desk;
  const json data = customer_data();
  // The bare side writes into a workspace of its own, copying the rows of one
  // customer its command wrote.
  Desk bare;
  bare.call("create_customer", {{"opId", fresh_id()}, {"data", data}});
  sqlite3* db = bare.db();
  Transaction tx(db);
  RowCopy customer(db, "customer", "rowid = (SELECT max(rowid) FROM customer)");
  LogRows logs(db);
  if (!customer.ok() || !logs.ok()) {
    state.SkipWithError("no rows to copy");
    return;
  }
  alternate(
      state, report.customer,
      [&] {
        return answered(desk.call("create_customer", {{"opId", fresh_id()}, {"data", data}}));
      },
      [&] { return in_transaction(db, tx, [&] { return write_record(customer, logs); }); });
}
BENCHMARK(BM_CreateCustomer)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::string new_customer(Desk& desk) {
  const json customer =
      desk.result("create_customer", {{"opId", fresh_id()}, {"data", customer_data()}});
  return customer.is_object() ? customer["id"].get<std::string>() : std::string();
}

json job_data(const std::string& customer_id) {
  return {{"customer_id", customer_id},
          {"damage_description", "Hagelschaden Dach und Motorhaube"},
          {"internal_notes", "Kunde bringt das Fahrzeug am Montag"}};
}

// list_jobs over a workshop's years: 10,000 jobs of 3,000 customers, two in
// three with a vehicle; each row names its customer and vehicle.
void BM_ListJobsCommand(benchmark::State& state) {
  Desk desk;
  std::vector<std::string> customers;
  std::vector<std::string> vehicles;
  for (int i = 0; i < 3000; ++i) {
    customers.push_back(new_customer(desk));
    vehicles.push_back(desk.result(
        "create_vehicle", {{"opId", fresh_id()},
                           {"data",
                            {{"customer_id", customers.back()},
                             {"make", "VW"},
                             {"model", "Golf"},
                             {"registration_number", "G-AB " + std::to_string(i)}}}})["id"]);
  }
  for (int i = 0; i < 10000; ++i) {
    json data = job_data(customers[static_cast<std::size_t>(i % 3000)]);
    if (i % 3 != 0) data["vehicle_id"] = vehicles[static_cast<std::size_t>(i % 3000)];
    desk.call("create_job", {{"opId", fresh_id()}, {"data", data}});
  }
  for (auto _ : state) {
    const Answer answer = desk.call("list_jobs", json::object());
    if (answer.kind != Answer::Kind::json) {
      state.SkipWithError(answer.body.c_str());
      break;
    }
    benchmark::DoNotOptimize(answer.body.size());
  }
}
BENCHMARK(BM_ListJobsCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CreateJob(benchmark::State& state) {
  Desk desk;
  const json data = job_data(new_customer(desk));
  Desk bare;
  bare.call("create_job", {{"opId", fresh_id()}, {"data", job_data(new_customer(bare))}});
  sqlite3* db = bare.db();
  Transaction tx(db);
  RowCopy job(db, "job", "rowid = (SELECT max(rowid) FROM job)");
  LogRows logs(db);
  Prepared number(db,
                  "UPDATE number_sequence SET next_value = next_value + 1\n"
                  "WHERE organization_id = (SELECT organization_id FROM workspace) AND series = "
                  "(SELECT series FROM number_sequence LIMIT 1) RETURNING next_value - 1");
  if (!job.ok() || !logs.ok() || number.get() == nullptr) {
    state.SkipWithError("no rows to copy");
    return;
  }
  alternate(
      state, report.job,
      [&] {
        return answered(desk.call("create_job", {{"opId", fresh_id()}, {"data", data}}));
      },
      [&] {
        return in_transaction(db, tx, [&] {
          const bool numbered = sqlite3_step(number.get()) == SQLITE_ROW;
          const std::int64_t job_number = numbered ? sqlite3_column_int64(number.get(), 0) : 0;
          sqlite3_reset(number.get());
          return numbered && write_record(job, logs, {{"job_number", job_number}});
        });
      });
}
BENCHMARK(BM_CreateJob)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A job with a first calculation saved; returns the job id.
std::string job_with_calculation(Desk& desk) {
  const json job =
      desk.result("create_job", {{"opId", fresh_id()}, {"data", job_data(new_customer(desk))}});
  if (!job.is_object()) return {};
  const std::string job_id = job["id"].get<std::string>();
  desk.call("save_calculation", {{"opId", fresh_id()},
                                 {"jobId", job_id},
                                 {"expectedVersion", nullptr},
                                 {"data", calculation_data(45000)}});
  return job_id;
}

void BM_SaveCalculation(benchmark::State& state) {
  Desk desk;
  const std::string job_id = job_with_calculation(desk);
  // Two prices in turn, so every save changes the data; their JSON is built
  // before the loop, as create_customer's is.
  const json prices[] = {calculation_data(45100), calculation_data(45200)};
  std::uint64_t version = 1;
  Desk bare;
  job_with_calculation(bare);
  sqlite3* db = bare.db();
  Transaction tx(db);
  RowCopy revision(db, "job_calculation_revision",
                   "rowid = (SELECT max(rowid) FROM job_calculation_revision)");
  LogRows logs(db);
  Prepared update(db,
                  "UPDATE job_calculation SET data = data, version = version + 1,\n"
                  "updated_at = ?1, updated_by = updated_by RETURNING id, version");
  if (!revision.ok() || !logs.ok() || update.get() == nullptr) {
    state.SkipWithError("no rows to copy");
    return;
  }
  alternate(
      state, report.calculation,
      [&] {
        const Answer answer = desk.call("save_calculation", {{"opId", fresh_id()},
                                                             {"jobId", job_id},
                                                             {"expectedVersion", version},
                                                             {"data", prices[version % 2]}});
        ++version;
        return answered(answer);
      },
      [&] {
        return in_transaction(db, tx, [&] {
          const std::string now = brenvolta_core::Timestamp::now().to_string();
          sqlite3_bind_text(update.get(), 1, now.c_str(), -1, SQLITE_TRANSIENT);
          const bool updated = sqlite3_step(update.get()) == SQLITE_ROW;
          const std::string id =
              updated ? reinterpret_cast<const char*>(sqlite3_column_text(update.get(), 0)) : "";
          const std::int64_t saved = updated ? sqlite3_column_int64(update.get(), 1) : 0;
          sqlite3_reset(update.get());
          return updated &&
                 revision.write({{"calculation_id", id}, {"saved_at", now}},
                                {{"version", saved}}) &&
                 logs.write(fresh_id(), id);
        });
      });
}
BENCHMARK(BM_SaveCalculation)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A child process fed and read through pipes, one line at a time.
class LinePeer {
 public:
  explicit LinePeer(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;
  ~LinePeer() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Writes `line` (ending in a newline) and reads one line back.
  bool round_trip(const std::string& line, std::string& answer) {
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    answer.clear();
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        answer.assign(buffer_, 0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

#ifdef KESTRULAN_HEADLESS
// kestrulan-headless on a new workspace in `dir`, or none (the error given
// to `state`).
std::unique_ptr<LinePeer> headless_driver(benchmark::State& state, const TempDir& dir) {
  // KESTRULAN_HEADLESS in the environment names another build to measure.
  const char* program = std::getenv("KESTRULAN_HEADLESS");
  auto driver = std::make_unique<LinePeer>(std::vector<std::string>{
      program ? program : KESTRULAN_HEADLESS, "--data-dir", dir.path().string()});
  std::string answer;
  const std::string init =
      R"({"id":0,"cmd":"initialize_workspace","args":{"input":{"organization_name":"Dellenwerk",)"
      R"("owner_display_name":"Mia","device_name":"Werkstatt"}}})"
      "\n";
  if (!driver->round_trip(init, answer) || answer.find("\"ok\"") == std::string::npos) {
    state.SkipWithError(("workspace: " + answer).c_str());
    return nullptr;
  }
  return driver;
}

std::string command_line(const char* command) {
  return std::string(R"({"id":1,"cmd":")") + command + "\"}\n";
}

// Times round trips of `command`'s line through `peer`, named `who` in its
// error; with `wants_ok` every answer must be a success.
void time_round_trips(benchmark::State& state, LinePeer& peer, const char* who, const char* command,
                      bool wants_ok, std::vector<Run>& out) {
  const std::string line = command_line(command);
  std::string answer;
  const Moment start;
  for (auto _ : state) {
    if (!peer.round_trip(line, answer)) {
      state.SkipWithError((std::string(who) + " did not answer").c_str());
      break;
    }
    if (wants_ok && answer.find("\"ok\"") == std::string::npos) {
      state.SkipWithError(answer.c_str());
      break;
    }
  }
  Times sum;
  add_between(sum, start, Moment());
  out.push_back(per_iteration(state, sum));
}

void headless_round_trip(benchmark::State& state, const char* command, std::vector<Run>& out) {
  TempDir dir;
  const auto driver = headless_driver(state, dir);
  if (!driver) return;
  time_round_trips(state, *driver, "kestrulan-headless", command, true, out);
}

void pipe_echo(benchmark::State& state, const char* command, std::vector<Run>& out) {
  LinePeer cat({"/bin/cat"});
  time_round_trips(state, cat, "cat", command, false, out);
}

void BM_AppStatusRoundTrip(benchmark::State& state) {
  auto& runs = report.status.measured_runs;
  const std::size_t before = runs.size();
  headless_round_trip(state, "app_status", runs);
  if (runs.size() > before) report.status_query.measured_runs.push_back(runs.back());
}
BENCHMARK(BM_AppStatusRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AppStatusPipeEcho(benchmark::State& state) {
  pipe_echo(state, "app_status", report.status.bare_runs);
}
BENCHMARK(BM_AppStatusPipeEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AppStatusQueryBehindPipe(benchmark::State& state) {
  TempDir dir;
  // The workspace and the answer's bytes come from the driver, which stays
  // open: the server then reads the workspace as the driver does, its
  // write-ahead log holding the setup's pages.
  const auto driver = headless_driver(state, dir);
  std::string answer;
  if (!driver || !driver->round_trip(command_line("app_status"), answer)) return;
  LinePeer server({STATUS_QUERY_SERVER, (dir.path() / "kestrulan.db").string(), answer});
  time_round_trips(state, server, "the status query server", "app_status", false,
                   report.status_query.bare_runs);
}
BENCHMARK(BM_AppStatusQueryBehindPipe)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LineTemplatesRoundTrip(benchmark::State& state) {
  headless_round_trip(state, "get_line_templates", report.templates.measured_runs);
}
BENCHMARK(BM_LineTemplatesRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LineTemplatesPipeEcho(benchmark::State& state) {
  pipe_echo(state, "get_line_templates", report.templates.bare_runs);
}
BENCHMARK(BM_LineTemplatesPipeEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
