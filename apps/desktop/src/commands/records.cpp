/*
 * Answers the desktop commands that read and change customers, vehicles, employees and jobs, and
 * gives their results a JSON form. Ids, dates and search texts are checked first, so malformed
 * input is refused before the store is used. Reads made of several queries run inside
 * `in_snapshot`, and jobs and vehicles then pass through `RowLabels`, which adds the names that
 * belong to their ids. Changes parse an operation id and make one core service call inside a write
 * transaction. Failures travel back as a `CommandError` through `BRV_CMD_TRY`.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <brenvolta_core/services/jobs.hpp>
#include <brenvolta_core/services/records.hpp>
#include <brenvolta_core/validation.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/records.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_store/queries/history.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace brenvolta_desktop_lib::commands::records {

namespace {

namespace queries = brenvolta_store::queries;
namespace services = brenvolta_core::services::records;
using brenvolta_core::CalendarDate;
using brenvolta_core::CustomerId;
using brenvolta_core::EmployeeId;
using brenvolta_core::JobId;
using brenvolta_core::OperationContext;
using brenvolta_core::OrganizationId;
using brenvolta_core::VehicleId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// A core result as a command result.
// The longest search text the lists accept, in bytes: far longer than any
// searched field may be, and far below SQLite's limit on a LIKE pattern
// (50,000 bytes, which the escaping of "\", "%" and "_" can double).
constexpr std::size_t kMaxSearchBytes = 1'000;

// A search text that is absent, empty or only white space is no search; a
// longer one than kMaxSearchBytes is refused as the field error
// "search: too_long".
CommandResult<std::optional<std::string_view>> search_of(const std::optional<std::string>& search) {
  // The blank test comes before the length test, so 5,000 spaces count as no search and are not
  // refused. The result of `clean` is used only as a test here.
  if (!search || !brenvolta_core::validation::clean(std::string_view(*search))) {
    return std::optional<std::string_view>();
  }
  // Counts the bytes of the text as given, including white space around it: 1,000 bytes pass,
  // 1,001 are refused. A letter such as "ä" takes two bytes in UTF-8, so the limit in letters can
  // be lower.
  if (search->size() > kMaxSearchBytes) {
    brenvolta_core::ValidationErrors errors;
    errors.add("search", "too_long");
    return fail(CommandError::from(brenvolta_core::Error::validation(std::move(errors))));
  }
  // The view points into the caller's string and keeps any white space around the words. The
  // string must outlive the query that uses it; the list commands meet this because they hold
  // `search` by reference until they return.
  return std::optional<std::string_view>(*search);
}

// Runs `body()` in one read transaction, so every statement of a command
// sees one snapshot and the database is locked once, not once per statement.
template <typename Body>
std::invoke_result_t<Body&> in_snapshot(Store& store, Body&& body) {
  // The read callback can return only a `Result<void>`, so the body's own result leaves through
  // this variable. It is an optional because there is no result until the callback runs.
  std::optional<std::invoke_result_t<Body&>> out;
  // The transaction handle goes unused: the bodies query through `store` itself, so the single
  // snapshot rests on the store running those queries inside the transaction opened here.
  auto read = store.read([&](SqliteTx&) -> brenvolta_core::Result<void> {
    // A command error from the body, such as "not_found", is stored like any other result, and the
    // transaction still ends as a success. Only a failure of the read itself takes the error path
    // below.
    out.emplace(body());
    return {};
  });
  if (!read) return fail(CommandError::from(std::move(read).error()));
  // Relies on a successful read having run the callback, which is what fills `out`.
  return std::move(*out);
}

// The distinct ids among `ids`, in first-seen order.
template <typename Id>
class DistinctIds {
 public:
  void add(const Id& id) {
    // `insert` reports true only for an id not seen before, so adding A, B, A leaves A, B.
    if (seen_.insert(id).second) ids_.push_back(id);
  }
  // An absent id adds nothing, so a job without a vehicle or technician puts no empty entry in the
  // lookup.
  void add(const std::optional<Id>& id) {
    if (id) add(*id);
  }
  // The span looks into `ids_`: a later `add` may move the storage, and the span ends with this
  // object. Take it only after the last `add`.
  std::span<const Id> ids() const { return ids_; }

 private:
  // The set answers whether an id is known, while the vector keeps the order and the contiguous
  // storage a span needs. Both must hold the same ids, which `add` ensures.
  std::unordered_set<Id> seen_;
  std::vector<Id> ids_;
};

// The names the rows of one answer show: every customer, vehicle and
// technician the rows name read once, in one statement per kind. A record
// that is not found has no name.
class RowLabels {
 public:
  // Collects the ids of all jobs before querying, so the number of queries stays at three however
  // long the list is. Three jobs of customers A, A and B ask for two customer names. With no jobs
  // the queries still run, with empty id lists. The first query that fails ends the whole lookup
  // with its error.
  static CommandResult<RowLabels> of(Store& store, const OrganizationId& organization,
                                     std::span<const Job> jobs) {
    DistinctIds<CustomerId> customers;
    DistinctIds<VehicleId> vehicles;
    DistinctIds<EmployeeId> employees;
    for (const auto& job : jobs) {
      customers.add(job.data.customer_id);
      vehicles.add(job.data.vehicle_id);
      employees.add(job.data.assigned_employee_id);
    }
    RowLabels labels;
    BRV_CMD_TRY(
        read(labels.customers_, queries::customer_names(store, organization, customers.ids())));
    BRV_CMD_TRY(
        read(labels.vehicles_, queries::vehicle_labels(store, organization, vehicles.ids())));
    BRV_CMD_TRY(
        read(labels.employees_, queries::employee_names(store, organization, employees.ids())));
    return labels;
  }

  // Fills only the customer names, since a vehicle row shows no others. `vehicle()` and
  // `employee()` on the result therefore find nothing for any id.
  static CommandResult<RowLabels> of(Store& store, const OrganizationId& organization,
                                     std::span<const Vehicle> vehicles) {
    DistinctIds<CustomerId> customers;
    for (const auto& vehicle : vehicles) customers.add(vehicle.data.customer_id);
    RowLabels labels;
    BRV_CMD_TRY(
        read(labels.customers_, queries::customer_names(store, organization, customers.ids())));
    return labels;
  }

  // An absent id and an id without a record give the same empty answer, so a caller cannot tell
  // the two cases apart from the label alone.
  std::optional<std::string> customer(const std::optional<CustomerId>& id) const {
    return id ? found(customers_, *id) : std::nullopt;
  }
  std::optional<std::string> vehicle(const std::optional<VehicleId>& id) const {
    return id ? found(vehicles_, *id) : std::nullopt;
  }
  std::optional<std::string> employee(const std::optional<EmployeeId>& id) const {
    return id ? found(employees_, *id) : std::nullopt;
  }

 private:
  template <typename Id>
  using Names = std::unordered_map<Id, std::string>;

  // Turns one query's answer into a map for lookup by id. The names are moved, not copied, as the
  // answer is not needed afterwards. Should an id occur twice, `emplace` keeps the first name.
  template <typename Id>
  static CommandResult<void> read(
      Names<Id>& names, brenvolta_core::Result<std::vector<queries::RecordName<Id>>> read) {
    for (auto& record : BRV_CMD_TRY(converted(std::move(read)))) {
      names.emplace(record.id, std::move(record.name));
    }
    return {};
  }

  // Returns a copy, because several rows may show the same name and the map has to keep it for the
  // next one.
  template <typename Id>
  static std::optional<std::string> found(const Names<Id>& names, const Id& id) {
    if (auto name = names.find(id); name != names.end()) return name->second;
    return std::nullopt;
  }

  Names<CustomerId> customers_;
  Names<VehicleId> vehicles_;
  Names<EmployeeId> employees_;
};

// Takes the job by value so that a caller can move it in, and the finished row owns it.
JobRow row_of(const RowLabels& labels, Job job) {
  JobRow row;
  // The customer name is a plain string in the row, so a missing one becomes empty text. The
  // vehicle label and the technician's name stay optional and keep the difference between missing
  // and empty.
  row.customer_name = labels.customer(job.data.customer_id).value_or("");
  row.vehicle_label = labels.vehicle(job.data.vehicle_id);
  row.employee_name = labels.employee(job.data.assigned_employee_id);
  // Lists each status the job may move to from its present one, in the order of
  // `JobStatus::all()`. The list describes the job as it was read and is not refreshed later.
  for (const auto status : JobStatus::all()) {
    if (job.status.can_transition_to(status)) row.allowed_transitions.push_back(status);
  }
  // Must come last: the lines above still read the job's data and status, which the move takes
  // away.
  row.job = std::move(job);
  return row;
}

// Returns one row per job in the order given. The callers run it inside `in_snapshot`, so the
// names come from the same state of the database as the jobs.
CommandResult<std::vector<JobRow>> rows_of(Store& store, const OrganizationId& organization,
                                           std::vector<Job> jobs) {
  // All labels are read before the loop below starts to move the jobs out of the vector.
  const auto labels = BRV_CMD_TRY(RowLabels::of(store, organization, jobs));
  std::vector<JobRow> rows;
  rows.reserve(jobs.size());
  for (auto& job : jobs) rows.push_back(row_of(labels, std::move(job)));
  return rows;
}

// The counterpart of `rows_of` for vehicles: one row per vehicle, in the order given, with one
// name query for the whole list.
CommandResult<std::vector<VehicleRow>> vehicle_rows(Store& store,
                                                    const OrganizationId& organization,
                                                    std::vector<Vehicle> vehicles) {
  const auto labels = BRV_CMD_TRY(RowLabels::of(store, organization, vehicles));
  std::vector<VehicleRow> rows;
  rows.reserve(vehicles.size());
  for (auto& vehicle : vehicles) {
    // The name is looked up first, as the next line moves the vehicle and its customer id away.
    auto name = labels.customer(vehicle.data.customer_id);
    rows.push_back(VehicleRow{std::move(vehicle), std::move(name)});
  }
  return rows;
}

// Runs `change(tx, ctx)` in one write transaction under the store lock.
template <typename Change>
auto write(state::AppState& state, Change&& change) {
  using Record =
      typename std::invoke_result_t<Change&, SqliteTx&, const OperationContext&>::value_type;
  // `Record` is the value type of the Result that `change` returns, so one helper serves
  // customers, vehicles, employees and jobs. The service's result is converted after the
  // transaction has ended, which turns a core error into a command error.
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<Record> {
        return converted(store.write([&](SqliteTx& tx) { return change(tx, ctx); }));
      });
}

// A JSON object whose members are those of `record`'s JSON form.
template <typename T>
nlohmann::ordered_json flat(const T& record) {
  // Copying with `=` calls the `to_json` that belongs to `T`. Brace initialization could instead
  // wrap the object in an array of one element.
  nlohmann::ordered_json out = record;
  return out;
}

// The members a row adds after its record's own, into either member sink.
template <typename Sink>
void write_names(Sink& out, const JobRow& row) {
  // Both JSON forms of a job row use this function, so a member added here appears in the tree and
  // in the written text, under the same name and in the same order.
  out.field("customer_name", row.customer_name);
  out.field("vehicle_label", row.vehicle_label);
  out.field("employee_name", row.employee_name);
  out.field("allowed_transitions", row.allowed_transitions);
}

template <typename Sink>
void write_names(Sink& out, const VehicleRow& row) {
  // A vehicle row adds only its customer's name, which may be absent.
  out.field("customer_name", row.customer_name);
}

// The entity types `audit_trail` accepts, compared exactly: "job" passes, while "Job" or
// "employee" is refused. A new type must be added here, and the array size with it.
constexpr std::array<std::string_view, 4> kAuditedEntities = {"job", "vehicle", "customer",
                                                              "issued_document"};

}  // namespace

// Puts the job's members and the added names side by side in one object, not the job under a key
// of its own. The assignment replaces whatever `out` held, so the names have to be added after it.
void to_json(nlohmann::ordered_json& out, const JobRow& row) {
  out = flat(row.job);
  brenvolta_core::json::TreeMembers members(out);
  write_names(members, row);
}

// Writes the same row as text without building a tree. The braces are written here because
// `write_members` and `write_names` contribute members to an object that is already open. Keep the
// order, job first and names second, in step with `to_json`.
void write_json(brenvolta_core::json::Writer& out, const JobRow& row) {
  out.begin_object();
  write_members(out, row.job);
  write_names(out, row);
  out.end_object();
}

// Follows the pattern of the job row: the vehicle's own members first, then the customer name on
// the same level.
void to_json(nlohmann::ordered_json& out, const VehicleRow& row) {
  out = flat(row.vehicle);
  brenvolta_core::json::TreeMembers members(out);
  write_names(members, row);
}

void write_json(brenvolta_core::json::Writer& out, const VehicleRow& row) {
  out.begin_object();
  write_members(out, row.vehicle);
  write_names(out, row);
  out.end_object();
}

// Keeps the vehicle row's members at the top level and adds the jobs beside them.
void to_json(nlohmann::ordered_json& out, const VehicleView& view) {
  out = flat(view.row);
  // Setting the empty array first makes a vehicle without jobs give "jobs": []; with the loop
  // alone the member would be missing.
  out["jobs"] = nlohmann::ordered_json::array();
  // These are job rows, so each one carries its names and allowed transitions.
  for (const auto& job : view.jobs) out["jobs"].push_back(flat(job));
}

// Unlike a vehicle view, the customer sits under its own key, with the two lists beside it. Both
// lists are always present, empty ones as []. Their entries are the plain records, without the
// names a row adds.
void to_json(nlohmann::ordered_json& out, const CustomerView& view) {
  out = nlohmann::ordered_json::object();
  out["customer"] = flat(view.customer);
  out["vehicles"] = nlohmann::ordered_json::array();
  for (const auto& vehicle : view.vehicles) out["vehicles"].push_back(flat(vehicle));
  out["jobs"] = nlohmann::ordered_json::array();
  for (const auto& job : view.jobs) out["jobs"].push_back(flat(job));
}

void to_json(nlohmann::ordered_json& out, const AuditEntryDto& entry) {
  out = nlohmann::ordered_json::object();
  out["at"] = entry.at;
  out["actor"] = entry.actor;
  out["version"] = entry.version;
  out["action"] = entry.action;
  // Goes through compact text to get from one JSON type to the ordered one. A plain `dump` throws
  // on invalid UTF-8; `replace` writes the replacement character U+FFFD instead, so one damaged
  // byte in the details does not cost the whole answer.
  out["details"] = nlohmann::ordered_json::parse(
      entry.details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Builds the error the single-record commands share: "vehicle" gives the code "not_found", the
// entity "vehicle" and the message "vehicle not found".
CommandError not_found(std::string_view entity) {
  return CommandError::make("not_found", std::string(entity), fmt::format("{} not found", entity));
}

// Gives no name both for an absent id, which costs no query, and for an id without a record. Only
// a failed query is an error, so callers need not treat a missing customer as a failure.
CommandResult<std::optional<std::string>> customer_name(Store& store,
                                                        const OrganizationId& organization,
                                                        const std::optional<CustomerId>& id) {
  if (!id) return std::optional<std::string>{};
  auto customer = BRV_CMD_TRY(converted(queries::customer(store, organization, *id)));
  if (!customer) return std::optional<std::string>{};
  return std::optional<std::string>(customer->data.display_name());
}

CommandResult<JobRow> job_row(Store& store, const OrganizationId& organization, Job job) {
  // Views the one job as a list of length one, so a single row gets its labels in the same way as
  // a list. The labels must be complete before the next line moves the job.
  const auto labels = BRV_CMD_TRY(RowLabels::of(store, organization, std::span(&job, 1)));
  return row_of(labels, std::move(job));
}

// A single query needs no `in_snapshot`. A blank search becomes no search, and one that is too
// long is refused before the query runs.
CommandResult<std::vector<Customer>> list_customers(state::AppState& state,
                                                    const std::optional<std::string>& search,
                                                    bool include_archived) {
  const auto text = BRV_CMD_TRY(search_of(search));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return converted(queries::list_customers(store, ctx.organization_id, text, include_archived));
  });
}

CommandResult<CustomerView> get_customer(state::AppState& state, std::string_view id) {
  const auto customer_id = BRV_CMD_TRY(parse_id<CustomerId>(id));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    // The customer, the vehicles and the jobs come from three queries; the shared snapshot keeps a
    // change made in between from showing in only some of them.
    return in_snapshot(store, [&]() -> CommandResult<CustomerView> {
      auto customer =
          BRV_CMD_TRY(converted(queries::customer(store, ctx.organization_id, customer_id)));
      // An unknown customer ends the command here, so the caller gets "not_found" and not a view
      // with two empty lists.
      if (!customer) return fail(not_found("customer"));
      // The customer serves as the filter and no search text is given, so the vehicles are not
      // narrowed any further.
      auto vehicles = BRV_CMD_TRY(
          converted(queries::list_vehicles(store, ctx.organization_id, customer_id, std::nullopt)));
      auto jobs =
          BRV_CMD_TRY(converted(queries::customer_jobs(store, ctx.organization_id, customer_id)));
      return CustomerView{std::move(*customer), std::move(vehicles), std::move(jobs)};
    });
  });
}

CommandResult<std::vector<VehicleRow>> list_vehicles(state::AppState& state,
                                                     const std::optional<std::string>& customer_id,
                                                     const std::optional<std::string>& search) {
  std::optional<CustomerId> customer;
  // An absent id leaves the filter empty, but a malformed one is an error. It is never taken as no
  // filter, which would list other customers' vehicles as well.
  if (customer_id) customer = BRV_CMD_TRY(parse_id<CustomerId>(*customer_id));
  const auto text = BRV_CMD_TRY(search_of(search));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return in_snapshot(store, [&]() -> CommandResult<std::vector<VehicleRow>> {
      auto vehicles = BRV_CMD_TRY(
          converted(queries::list_vehicles(store, ctx.organization_id, customer, text)));
      return vehicle_rows(store, ctx.organization_id, std::move(vehicles));
    });
  });
}

CommandResult<VehicleView> get_vehicle(state::AppState& state, std::string_view id) {
  const auto vehicle_id = BRV_CMD_TRY(parse_id<VehicleId>(id));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return in_snapshot(store, [&]() -> CommandResult<VehicleView> {
      auto vehicle =
          BRV_CMD_TRY(converted(queries::vehicle(store, ctx.organization_id, vehicle_id)));
      if (!vehicle) return fail(not_found("vehicle"));
      // Wraps the vehicle in a list of one to reuse `vehicle_rows`, so the customer name is found
      // in the same way here as in the vehicle list.
      std::vector<Vehicle> one;
      one.push_back(std::move(*vehicle));
      auto rows = BRV_CMD_TRY(vehicle_rows(store, ctx.organization_id, std::move(one)));
      auto jobs =
          BRV_CMD_TRY(converted(queries::vehicle_jobs(store, ctx.organization_id, vehicle_id)));
      auto job_rows = BRV_CMD_TRY(rows_of(store, ctx.organization_id, std::move(jobs)));
      // `front()` is valid because `vehicle_rows` returns exactly one row for each vehicle passed
      // in, and one was passed.
      return VehicleView{std::move(rows.front()), std::move(job_rows)};
    });
  });
}

CommandResult<std::vector<Employee>> list_employees(state::AppState& state,
                                                    const std::optional<std::string>& search,
                                                    bool include_archived) {
  // Handles the search text as the customer list does, with the same limit and the same error.
  const auto text = BRV_CMD_TRY(search_of(search));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return converted(queries::list_employees(store, ctx.organization_id, text, include_archived));
  });
}

CommandResult<std::vector<JobRow>> list_jobs(state::AppState& state,
                                             std::optional<JobStatus> status) {
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return in_snapshot(store, [&]() -> CommandResult<std::vector<JobRow>> {
      // The status is passed on as it came; without one the query is not narrowed by status, which
      // `calendar_jobs` relies on.
      auto jobs = BRV_CMD_TRY(converted(queries::list_jobs(store, ctx.organization_id, status)));
      return rows_of(store, ctx.organization_id, std::move(jobs));
    });
  });
}

CommandResult<JobRow> get_job(state::AppState& state, std::string_view id) {
  const auto job_id = BRV_CMD_TRY(parse_id<JobId>(id));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return in_snapshot(store, [&]() -> CommandResult<JobRow> {
      auto job = BRV_CMD_TRY(converted(queries::job(store, ctx.organization_id, job_id)));
      if (!job) return fail(not_found("job"));
      // Still inside the snapshot, so the names fit the job that was just read.
      return job_row(store, ctx.organization_id, std::move(*job));
    });
  });
}

CommandResult<std::vector<JobRow>> calendar_jobs(state::AppState& state, std::string_view from,
                                                 std::string_view to) {
  // Both dates are parsed before the store is used, the start first, so its error is the one
  // reported when both are malformed.
  const auto first = BRV_CMD_TRY(parse_date(from));
  const auto last = BRV_CMD_TRY(parse_date(to));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return in_snapshot(store, [&]() -> CommandResult<std::vector<JobRow>> {
      auto jobs =
          BRV_CMD_TRY(converted(queries::list_jobs(store, ctx.organization_id, std::nullopt)));
      // The query takes no date range, so the jobs are filtered here: cancelled ones (`Storniert`)
      // and those `in_calendar` rules out for the two dates are dropped. Doing this before
      // `rows_of` means names are read only for jobs that stay.
      std::erase_if(jobs, [&](const Job& job) {
        return job.status == JobStatus::Storniert || !job.data.in_calendar(first, last);
      });
      return rows_of(store, ctx.organization_id, std::move(jobs));
    });
  });
}

CommandResult<std::vector<AuditEntryDto>> audit_trail(state::AppState& state,
                                                      std::string_view entity_type,
                                                      std::string_view entity_id) {
  // Refuses an unlisted type before the store is asked, so the caller gets "invalid_entity_type"
  // and not an empty history that looks like a real answer.
  if (std::find(kAuditedEntities.begin(), kAuditedEntities.end(), entity_type) ==
      kAuditedEntities.end()) {
    return fail(CommandError::make("validation", "invalid_entity_type", std::string(entity_type)));
  }
  return state.with([&](Store& store) -> CommandResult<std::vector<AuditEntryDto>> {
    auto entries = BRV_CMD_TRY(converted(queries::audit_trail(store, entity_type, entity_id)));
    std::vector<AuditEntryDto> out;
    out.reserve(entries.size());
    for (auto& entry : entries) {
      // The values are matched to the members of `AuditEntryDto` by position, so their order must
      // follow its declaration. The entry's display name becomes the actor.
      out.push_back({entry.at, std::move(entry.display_name), entry.entity_version,
                     std::move(entry.action), std::move(entry.details)});
    }
    return out;
  });
}

CommandResult<dispatch::JsonText> create_customer(state::AppState& state, std::string_view op_id,
                                                  const CustomerData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  // Answers JSON text where the other customer commands answer a record: `write_recorded` returns
  // a text beside the created value, and `recorded_text` makes the answer from the two.
  auto created = BRV_CMD_TRY(write_recorded(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::create_customer(tx, ctx, op, data);
  }));
  return dispatch::JsonText{BRV_CMD_TRY(recorded_text(std::move(created.text), created.value))};
}

// The caller's version goes to the service unchanged, together with the id and the new data;
// nothing is compared at this level. The operation id is parsed first, so a bad one is reported
// before a bad record id.
CommandResult<Customer> update_customer(state::AppState& state, std::string_view op_id,
                                        std::string_view id, std::uint64_t version,
                                        const CustomerData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto customer_id = BRV_CMD_TRY(parse_id<CustomerId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::update_customer(tx, ctx, op, customer_id, version, data);
  });
}

// `archived` is the wanted state, not a toggle, so the same command serves both directions and the
// request means the same when it is sent again.
CommandResult<Customer> set_customer_archived(state::AppState& state, std::string_view op_id,
                                              std::string_view id, std::uint64_t version,
                                              bool archived) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto customer_id = BRV_CMD_TRY(parse_id<CustomerId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::set_customer_archived(tx, ctx, op, customer_id, version, archived);
  });
}

CommandResult<Vehicle> create_vehicle(state::AppState& state, std::string_view op_id,
                                      const VehicleData& data) {
  // A malformed operation id ends the command before the write transaction is opened; the other
  // changes keep to this order too.
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::create_vehicle(tx, ctx, op, data);
  });
}

CommandResult<Vehicle> update_vehicle(state::AppState& state, std::string_view op_id,
                                      std::string_view id, std::uint64_t version,
                                      const VehicleData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto vehicle_id = BRV_CMD_TRY(parse_id<VehicleId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::update_vehicle(tx, ctx, op, vehicle_id, version, data);
  });
}

// Changes only the archived state and takes no vehicle data; edits to the data go through
// `update_vehicle`.
CommandResult<Vehicle> set_vehicle_archived(state::AppState& state, std::string_view op_id,
                                            std::string_view id, std::uint64_t version,
                                            bool archived) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto vehicle_id = BRV_CMD_TRY(parse_id<VehicleId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::set_vehicle_archived(tx, ctx, op, vehicle_id, version, archived);
  });
}

// Takes no version, as there is no earlier record to compare with; the update and archive commands
// below need one.
CommandResult<Employee> create_employee(state::AppState& state, std::string_view op_id,
                                        const EmployeeData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::create_employee(tx, ctx, op, data);
  });
}

CommandResult<Employee> update_employee(state::AppState& state, std::string_view op_id,
                                        std::string_view id, std::uint64_t version,
                                        const EmployeeData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto employee_id = BRV_CMD_TRY(parse_id<EmployeeId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::update_employee(tx, ctx, op, employee_id, version, data);
  });
}

CommandResult<Employee> set_employee_archived(state::AppState& state, std::string_view op_id,
                                              std::string_view id, std::uint64_t version,
                                              bool archived) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto employee_id = BRV_CMD_TRY(parse_id<EmployeeId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::set_employee_archived(tx, ctx, op, employee_id, version, archived);
  });
}

// Like `create_customer`, answers JSON text made from the created job and the text returned with
// it.
CommandResult<dispatch::JsonText> create_job(state::AppState& state, std::string_view op_id,
                                             const JobData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  auto created = BRV_CMD_TRY(write_recorded(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::create_job(tx, ctx, op, data);
  }));
  return dispatch::JsonText{BRV_CMD_TRY(recorded_text(std::move(created.text), created.value))};
}

// Takes only `JobData`, which a `Job` holds apart from its status. A new status goes through
// `change_job_status`.
CommandResult<Job> update_job_details(state::AppState& state, std::string_view op_id,
                                      std::string_view id, std::uint64_t version,
                                      const JobData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto job_id = BRV_CMD_TRY(parse_id<JobId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::update_job_details(tx, ctx, op, job_id, version, data);
  });
}

CommandResult<Job> change_job_status(state::AppState& state, std::string_view op_id,
                                     std::string_view id, std::uint64_t version, JobStatus to) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto job_id = BRV_CMD_TRY(parse_id<JobId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    // The target status is passed on as given. A row's `allowed_transitions` shows the choices at
    // the time of reading, and the job may have moved on since.
    return services::change_job_status(tx, ctx, op, job_id, version, to);
  });
}

}  // namespace brenvolta_desktop_lib::commands::records
