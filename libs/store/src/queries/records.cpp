/*
 * Reads one organization's customers, employees, vehicles and jobs: as filtered lists, as single
 * rows, or as short names for a set of ids. Lists and names share one path: select joins a column
 * list to an SQL tail, and list prepares the text, binds the parameters and hands each row to a
 * reader. Column list and reader belong together, since the name readers fetch their columns by
 * name. Single rows come from the rows functions instead. An optional filter that is not given is
 * bound as NULL, which the SQL tests for.
 */
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/queries/search.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string>

namespace brenvolta_store::queries {
namespace {

using brenvolta_core::OrganizationId;

// "SELECT ", the column list, the rest.
std::string select(std::string_view columns, std::string_view rest) {
  std::string text = "SELECT ";
  text.append(columns);
  // No separator is added, so rest must begin with a space, as the constants below do; otherwise
  // the last column would run into FROM.
  text.append(rest);
  return text;
}

// ?2 is the archive flag and ?3 a pattern from like_pattern, whose backslashes need the ESCAPE
// clauses. A NULL ?3 switches the search off. LIKE on a NULL column is not true, so such a row can
// still match through another column. Customers without a company name are sorted by last name
// among the companies; NOCASE folds ASCII letters only.
constexpr std::string_view kCustomerListRest =
    " FROM customer\n"
    "  WHERE organization_id = ?1\n"
    "  AND (?2 OR archived_at IS NULL)\n"
    "  AND (?3 IS NULL\n"
    "  OR company_name LIKE ?3 ESCAPE '\\' OR first_name LIKE ?3 ESCAPE '\\'\n"
    "  OR last_name LIKE ?3 ESCAPE '\\' OR city LIKE ?3 ESCAPE '\\'\n"
    "  OR email LIKE ?3 ESCAPE '\\' OR phone LIKE ?3 ESCAPE '\\')\n"
    "  ORDER BY COALESCE(company_name, last_name) COLLATE NOCASE, first_name COLLATE NOCASE";

// Takes the same three parameters in the same order as the customer list, so both callers bind
// alike.
constexpr std::string_view kEmployeeListRest =
    " FROM employee\n"
    "  WHERE organization_id = ?1\n"
    "  AND (?2 OR archived_at IS NULL)\n"
    "  AND (?3 IS NULL\n"
    "  OR first_name LIKE ?3 ESCAPE '\\' OR last_name LIKE ?3 ESCAPE '\\'\n"
    "  OR role LIKE ?3 ESCAPE '\\' OR email LIKE ?3 ESCAPE '\\'\n"
    "  OR phone LIKE ?3 ESCAPE '\\')\n"
    "  ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE";

// Here ?2 is a customer id, not the archive flag: archived vehicles are left out in every case,
// and a NULL ?2 keeps the vehicles of all customers. SQLite sorts NULL first, so vehicles without
// a registration number lead the list.
constexpr std::string_view kVehicleListRest =
    " FROM vehicle\n"
    "  WHERE organization_id = ?1 AND archived_at IS NULL\n"
    "  AND (?2 IS NULL OR customer_id = ?2)\n"
    "  AND (?3 IS NULL\n"
    "  OR registration_number LIKE ?3 ESCAPE '\\' OR vin LIKE ?3 ESCAPE '\\'\n"
    "  OR make LIKE ?3 ESCAPE '\\' OR model LIKE ?3 ESCAPE '\\')\n"
    "  ORDER BY registration_number, make";

// A NULL ?2 keeps jobs of every status. The highest job number comes first.
constexpr std::string_view kJobListRest =
    " FROM job WHERE organization_id = ?1 AND (?2 IS NULL OR status = ?2)\n"
    "  ORDER BY job_number DESC";

// The unary plus keeps the organization's (organization_id, job_number)
// index out of the plan, which would walk every job of the organization in
// order: the record's own index finds its few jobs, and they are sorted.
constexpr std::string_view kCustomerJobsRest =
    " FROM job WHERE +organization_id = ?1 AND customer_id = ?2\n"
    "  ORDER BY job_number DESC";
constexpr std::string_view kVehicleJobsRest =
    " FROM job WHERE +organization_id = ?1 AND vehicle_id = ?2\n"
    "  ORDER BY job_number DESC";

// Prepares "SELECT columns rest" anew and reads every row with `reader`.
template <typename Reader>
Result<std::vector<RowValue<Reader>>> list(Store& store, std::string_view columns,
                                           std::string_view rest, const sqlite::Params& params,
                                           Reader&& reader) {
  auto stmt = BRV_TRY(db(store.connection().prepare(select(columns, rest))));
  // db carries the database layer's result over into the Result that the public functions return.
  return db(read_all_rows(stmt, params, reader));
}

// " FROM <table> WHERE organization_id = ?1 AND id IN <the ids in ?2>".
std::string by_id_rest(std::string_view table) {
  // The ids travel as one JSON parameter, so the SQL text stays the same however many there are.
  // The table name is spliced in as text and cannot be bound, so it must come from a literal in
  // the code, as in the calls below.
  std::string text = " FROM ";
  text.append(table);
  text.append(" WHERE organization_id = ?1 AND id IN (SELECT value FROM json_each(?2))");
  return text;
}

// The ids as a JSON array of their texts (a UUID text needs no escaping).
template <typename Id>
std::string id_array(std::span<const Id> ids) {
  std::string text = "[";
  for (const auto& id : ids) {
    // The text is longer than the opening bracket once an id has been written, so a comma precedes
    // every id but the first. Two ids a and b give ["a","b"].
    if (text.size() > 1) text.push_back(',');
    text.push_back('"');
    text.append(id.to_string());
    text.push_back('"');
  }
  text.push_back(']');
  return text;
}

// Reads the rows whose ids are in the set. There is no ORDER BY, an id without a row is simply
// absent, and an id given twice still yields one row, so the result cannot be matched to ids by
// position. Archived rows are included, as by_id_rest has no filter on archived_at.
template <typename Id, typename Reader>
Result<std::vector<RowValue<Reader>>> by_id(Store& store, const OrganizationId& organization,
                                            std::span<const Id> ids, std::string_view columns,
                                            std::string_view table, Reader&& reader) {
  // Nothing can match an empty set, so no statement is prepared.
  if (ids.empty()) return std::vector<RowValue<Reader>>();
  return list(store, columns, by_id_rest(table), {organization.to_string(), id_array(ids)},
              std::forward<Reader>(reader));
}

// The columns of the names, and the readers that make them.
constexpr std::string_view kCustomerNameColumns = "id, kind, company_name, first_name, last_name";
constexpr std::string_view kVehicleLabelColumns = "id, make, model, registration_number";
constexpr std::string_view kEmployeeNameColumns = "id, first_name, last_name";

// Fills a CustomerData with the selected columns only and lets display_name() build the name. The
// other fields keep their defaults, so a name that comes to depend on another column needs it in
// kCustomerNameColumns and read here as well.
DbResult<RecordName<brenvolta_core::CustomerId>> read_customer_name(const sqlite::Row& row) {
  RecordName<brenvolta_core::CustomerId> out;
  brenvolta_core::CustomerData data;
  BRV_COLUMN(out.id, rows::parse<brenvolta_core::CustomerId>(row, "id"));
  BRV_COLUMN(data.kind, rows::parse_with(row, "kind", brenvolta_core::CustomerKind::parse));
  BRV_COLUMN(data.company_name, row.optional_text("company_name"));
  BRV_COLUMN(data.first_name, row.optional_text("first_name"));
  BRV_COLUMN(data.last_name, row.optional_text("last_name"));
  out.name = data.display_name();
  return out;
}

// Works like read_customer_name, with label() building the text. The make is read as required,
// while model and registration number may be NULL.
DbResult<RecordName<brenvolta_core::VehicleId>> read_vehicle_label(const sqlite::Row& row) {
  RecordName<brenvolta_core::VehicleId> out;
  brenvolta_core::VehicleData data;
  BRV_COLUMN(out.id, rows::parse<brenvolta_core::VehicleId>(row, "id"));
  BRV_COLUMN(data.make, row.text("make"));
  BRV_COLUMN(data.model, row.optional_text("model"));
  BRV_COLUMN(data.registration_number, row.optional_text("registration_number"));
  out.name = data.label();
  return out;
}

// The last name is read as required and only the first name may be NULL, unlike the customer
// reader, where each name column is optional.
DbResult<RecordName<brenvolta_core::EmployeeId>> read_employee_name(const sqlite::Row& row) {
  RecordName<brenvolta_core::EmployeeId> out;
  brenvolta_core::EmployeeData data;
  BRV_COLUMN(out.id, rows::parse<brenvolta_core::EmployeeId>(row, "id"));
  BRV_COLUMN(data.first_name, row.optional_text("first_name"));
  BRV_COLUMN(data.last_name, row.text("last_name"));
  out.name = data.display_name();
  return out;
}

// SQLite has no boolean type; 1 or 0 is what the "?2 OR" test in the list statements takes as true
// or false.
sqlite::Value flag(bool value) {
  return std::int64_t{value ? 1 : 0};
}

}  // namespace

Result<std::vector<brenvolta_core::Customer>> list_customers(Store& store,
                                                             const OrganizationId& organization,
                                                             std::optional<std::string_view> search,
                                                             bool include_archived) {
  // The values follow the numbering of the statement: ?1 organization, ?2 archive flag, ?3 search
  // pattern or NULL.
  return list(store, rows::kCustomerColumns, kCustomerListRest,
              {organization.to_string(), flag(include_archived), search_param(search)},
              rows::read_customer);
}

Result<std::vector<brenvolta_core::Employee>> list_employees(Store& store,
                                                             const OrganizationId& organization,
                                                             std::optional<std::string_view> search,
                                                             bool include_archived) {
  return list(store, rows::kEmployeeColumns, kEmployeeListRest,
              {organization.to_string(), flag(include_archived), search_param(search)},
              rows::read_employee);
}

Result<std::vector<brenvolta_core::Vehicle>> list_vehicles(
    Store& store, const OrganizationId& organization,
    const std::optional<brenvolta_core::CustomerId>& customer,
    std::optional<std::string_view> search) {
  // Stays NULL when no customer is given, which makes the statement's "?2 IS NULL" true and drops
  // the filter.
  sqlite::Value customer_param = sqlite::Null{};
  if (customer) customer_param = customer->to_string();
  return list(store, rows::kVehicleColumns, kVehicleListRest,
              {organization.to_string(), std::move(customer_param), search_param(search)},
              rows::read_vehicle);
}

Result<std::vector<brenvolta_core::Job>> list_jobs(
    Store& store, const OrganizationId& organization,
    std::optional<brenvolta_core::JobStatus> status) {
  sqlite::Value status_param = sqlite::Null{};
  // The status is compared as text, so as_str() must give the same spelling that the status column
  // holds.
  if (status) status_param = std::string(status->as_str());
  return list(store, rows::kJobColumns, kJobListRest,
              {organization.to_string(), std::move(status_param)}, rows::read_job);
}

// Lists the customer's jobs of every status; unlike list_jobs there is no filter for it.
Result<std::vector<brenvolta_core::Job>> customer_jobs(Store& store,
                                                       const OrganizationId& organization,
                                                       const brenvolta_core::CustomerId& customer) {
  return list(store, rows::kJobColumns, kCustomerJobsRest,
              {organization.to_string(), customer.to_string()}, rows::read_job);
}

Result<std::vector<brenvolta_core::Job>> vehicle_jobs(Store& store,
                                                      const OrganizationId& organization,
                                                      const brenvolta_core::VehicleId& vehicle) {
  return list(store, rows::kJobColumns, kVehicleJobsRest,
              {organization.to_string(), vehicle.to_string()}, rows::read_job);
}

// The SQL text that customer_jobs runs, put together from the same columns and tail; if that
// function changes its parts, this one must follow. The static is built on the first call, which
// C++ makes safe across threads, and the returned reference stays valid for later calls.
const std::string& customer_jobs_statement() {
  static const std::string text = select(rows::kJobColumns, kCustomerJobsRest);
  return text;
}

// The counterpart for vehicle_jobs, bound by the same rule.
const std::string& vehicle_jobs_statement() {
  static const std::string text = select(rows::kJobColumns, kVehicleJobsRest);
  return text;
}

// This and the three lookups below answer an optional, so a caller has to handle a missing record
// apart from a failed read.
Result<std::optional<brenvolta_core::Customer>> customer(Store& store,
                                                         const OrganizationId& organization,
                                                         const brenvolta_core::CustomerId& id) {
  return rows::get_customer(store.connection(), organization, id);
}

Result<std::optional<brenvolta_core::Vehicle>> vehicle(Store& store,
                                                       const OrganizationId& organization,
                                                       const brenvolta_core::VehicleId& id) {
  return rows::get_vehicle(store.connection(), organization, id);
}

Result<std::optional<brenvolta_core::Employee>> employee(Store& store,
                                                         const OrganizationId& organization,
                                                         const brenvolta_core::EmployeeId& id) {
  return rows::get_employee(store.connection(), organization, id);
}

Result<std::optional<brenvolta_core::Job>> job(Store& store, const OrganizationId& organization,
                                               const brenvolta_core::JobId& id) {
  return rows::get_job(store.connection(), organization, id);
}

// Pair the results with the request by the id in each RecordName; by_id keeps neither the order
// nor the count of ids.
Result<std::vector<RecordName<brenvolta_core::CustomerId>>> customer_names(
    Store& store, const OrganizationId& organization,
    std::span<const brenvolta_core::CustomerId> ids) {
  return by_id(store, organization, ids, kCustomerNameColumns, "customer", read_customer_name);
}

Result<std::vector<RecordName<brenvolta_core::VehicleId>>> vehicle_labels(
    Store& store, const OrganizationId& organization,
    std::span<const brenvolta_core::VehicleId> ids) {
  return by_id(store, organization, ids, kVehicleLabelColumns, "vehicle", read_vehicle_label);
}

Result<std::vector<RecordName<brenvolta_core::EmployeeId>>> employee_names(
    Store& store, const OrganizationId& organization,
    std::span<const brenvolta_core::EmployeeId> ids) {
  return by_id(store, organization, ids, kEmployeeNameColumns, "employee", read_employee_name);
}

}  // namespace brenvolta_store::queries
