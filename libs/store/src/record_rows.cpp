/*
 * Turns SQLite rows into customers, vehicles, employees and jobs, and looks single records up by
 * id within one organization. A getter builds its SELECT once and passes it with the matching
 * reader to get_one, which binds the id and the organization and yields none when no row matches.
 * The four record readers finish with read_meta, so its columns have to be in each record's column
 * list too. Columns are found by name: a list may change its order but not drop a column its
 * reader asks for.
 */
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <limits>
#include <string>

namespace brenvolta_store::rows {

using brenvolta_core::ActorId;
using brenvolta_core::CustomerId;
using brenvolta_core::EmployeeId;
using brenvolta_core::JobId;
using brenvolta_core::OrganizationId;
using brenvolta_core::RecordMeta;
using brenvolta_core::Result;
using brenvolta_core::VehicleId;
using brenvolta_core::customer::Customer;
using brenvolta_core::customer::CustomerKind;
using brenvolta_core::employee::Employee;
using brenvolta_core::job::Job;
using brenvolta_core::job::JobStatus;
using brenvolta_core::time::CalendarDate;
using brenvolta_core::time::Timestamp;
using brenvolta_core::vehicle::Vehicle;

// Reads archived_at with parse_opt, so that column may be NULL; the version and the other four
// audit columns are read as required values.
DbResult<RecordMeta> read_meta(const sqlite::Row& row) {
  RecordMeta meta;
  auto version = row.integer("version");
  if (!version) return db_fail(std::move(version).error());
  // Checked before the cast, because the field is unsigned: a stored -1 would turn into
  // 18446744073709551615 and pass for a very high version.
  if (*version < 0) return db_fail(DbError::conversion("Text", 0, kOutOfRange));
  meta.version = static_cast<std::uint64_t>(*version);
  BRV_COLUMN(meta.created_at, parse<Timestamp>(row, "created_at"));
  BRV_COLUMN(meta.updated_at, parse<Timestamp>(row, "updated_at"));
  BRV_COLUMN(meta.created_by, parse<ActorId>(row, "created_by"));
  BRV_COLUMN(meta.updated_by, parse<ActorId>(row, "updated_by"));
  BRV_COLUMN(meta.archived_at, parse_opt<Timestamp>(row, "archived_at"));
  return meta;
}

// Apart from the metadata, just the ids, the kind and the country code are read as required.
// Nothing here ties the kind to the names, so a row with neither company nor last name still
// reads.
DbResult<Customer> read_customer(const sqlite::Row& row) {
  Customer c;
  BRV_COLUMN(c.id, parse<CustomerId>(row, "id"));
  BRV_COLUMN(c.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(c.data.kind, parse_with(row, "kind", CustomerKind::parse));
  BRV_COLUMN(c.data.company_name, row.optional_text("company_name"));
  BRV_COLUMN(c.data.first_name, row.optional_text("first_name"));
  BRV_COLUMN(c.data.last_name, row.optional_text("last_name"));
  BRV_COLUMN(c.data.street, row.optional_text("street"));
  BRV_COLUMN(c.data.postal_code, row.optional_text("postal_code"));
  BRV_COLUMN(c.data.city, row.optional_text("city"));
  BRV_COLUMN(c.data.country_code, row.text("country_code"));
  BRV_COLUMN(c.data.email, row.optional_text("email"));
  BRV_COLUMN(c.data.phone, row.optional_text("phone"));
  BRV_COLUMN(c.data.vat_id, row.optional_text("vat_id"));
  BRV_COLUMN(c.data.notes, row.optional_text("notes"));
  BRV_COLUMN(c.meta, read_meta(row));
  return c;
}

// The order of the reads decides which error is reported when a row has several bad columns, so a
// new column should not be put between existing ones without thought.
DbResult<Vehicle> read_vehicle(const sqlite::Row& row) {
  Vehicle v;
  // Read first for its storage class; its range is checked after `color`.
  std::optional<std::int64_t> mileage;
  BRV_COLUMN(mileage, row.optional_integer("mileage_km"));
  BRV_COLUMN(v.id, parse<VehicleId>(row, "id"));
  BRV_COLUMN(v.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(v.data.customer_id, parse_opt<CustomerId>(row, "customer_id"));
  BRV_COLUMN(v.data.make, row.text("make"));
  BRV_COLUMN(v.data.model, row.optional_text("model"));
  BRV_COLUMN(v.data.variant, row.optional_text("variant"));
  BRV_COLUMN(v.data.registration_number, row.optional_text("registration_number"));
  BRV_COLUMN(v.data.vin, row.optional_text("vin"));
  BRV_COLUMN(v.data.first_registration, parse_opt<CalendarDate>(row, "first_registration"));
  BRV_COLUMN(v.data.color, row.optional_text("color"));
  if (mileage) {
    // The field has 32 bits, so 0 to 4294967295 pass. Without the upper bound, 4294967296 would be
    // cut to 0 by the cast below.
    if (*mileage < 0 || *mileage > std::numeric_limits<std::uint32_t>::max()) {
      return db_fail(DbError::conversion("Text", 0, kOutOfRange));
    }
    v.data.mileage_km = static_cast<std::uint32_t>(*mileage);
  }
  BRV_COLUMN(v.data.notes, row.optional_text("notes"));
  BRV_COLUMN(v.meta, read_meta(row));
  return v;
}

DbResult<Employee> read_employee(const sqlite::Row& row) {
  Employee e;
  BRV_COLUMN(e.id, parse<EmployeeId>(row, "id"));
  BRV_COLUMN(e.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(e.data.first_name, row.optional_text("first_name"));
  BRV_COLUMN(e.data.last_name, row.text("last_name"));
  BRV_COLUMN(e.data.role, row.optional_text("role"));
  BRV_COLUMN(e.data.email, row.optional_text("email"));
  BRV_COLUMN(e.data.phone, row.optional_text("phone"));
  BRV_COLUMN(e.data.notes, row.optional_text("notes"));
  BRV_COLUMN(e.meta, read_meta(row));
  return e;
}

// A job has to name its customer, while the vehicle, the assigned actor and the assigned employee
// are optional links. The status goes through the same parser as in get_job_status.
DbResult<Job> read_job(const sqlite::Row& row) {
  Job j;
  BRV_COLUMN(j.id, parse<JobId>(row, "id"));
  BRV_COLUMN(j.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(j.job_number, row.text("job_number"));
  BRV_COLUMN(j.status, parse_with(row, "status", JobStatus::parse));
  BRV_COLUMN(j.completed_at, parse_opt<Timestamp>(row, "completed_at"));
  BRV_COLUMN(j.data.customer_id, parse<CustomerId>(row, "customer_id"));
  BRV_COLUMN(j.data.vehicle_id, parse_opt<VehicleId>(row, "vehicle_id"));
  BRV_COLUMN(j.data.damage_description, row.optional_text("damage_description"));
  BRV_COLUMN(j.data.internal_notes, row.optional_text("internal_notes"));
  BRV_COLUMN(j.data.scheduled_start, parse_opt<Timestamp>(row, "scheduled_start"));
  BRV_COLUMN(j.data.assigned_actor_id, parse_opt<ActorId>(row, "assigned_actor_id"));
  BRV_COLUMN(j.data.assigned_employee_id, parse_opt<EmployeeId>(row, "assigned_employee_id"));
  // Bound by reference, so the assignments below land in the job that is returned and not in a
  // copy.
  auto& details = j.data.case_details;
  BRV_COLUMN(details.damage_type, row.optional_text("damage_type"));
  BRV_COLUMN(details.insurance_company, row.optional_text("insurance_company"));
  BRV_COLUMN(details.insurance_policy_number, row.optional_text("insurance_policy_number"));
  BRV_COLUMN(details.claim_number, row.optional_text("claim_number"));
  // Read as a plain integer first, because the column counts cents while the field takes a Money:
  // a stored 25050 becomes 250.50. NULL leaves the field untouched.
  std::optional<std::int64_t> deductible;
  BRV_COLUMN(deductible, row.optional_integer("deductible"));
  if (deductible) details.deductible = brenvolta_core::Money::from_cents(*deductible);
  BRV_COLUMN(details.custom_reference, row.optional_text("custom_reference"));
  BRV_COLUMN(details.repair_start, parse_opt<CalendarDate>(row, "repair_start"));
  BRV_COLUMN(details.repair_end, parse_opt<CalendarDate>(row, "repair_end"));
  BRV_COLUMN(details.repair_location, row.optional_text("repair_location"));
  BRV_COLUMN(j.meta, read_meta(row));
  return j;
}

namespace {

// One getter: "SELECT <columns> FROM <table> WHERE id = ?1 AND
// organization_id = ?2", the first row read with `reader`, none when absent.
template <typename Reader>
auto get_one(sqlite::Connection& conn, const std::string& sql, const std::string& id,
             const OrganizationId& organization, Reader reader)
    -> Result<std::optional<RowValue<Reader>>> {
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  // The list order is the binding order: id for ?1, organization for ?2, as select_by_id numbers
  // them. Both are strings, so the compiler would not notice a swap. A row of another organization
  // gives the same answer as an absent one.
  return db(optional_row(read_first_row(stmt, {id, organization.to_string()}, reader)));
}

// Puts both arguments into the text unescaped, so pass names fixed in the program and bind values
// through ?1 and ?2. With "status" and "job" it gives SELECT status FROM job WHERE id = ?1 AND
// organization_id = ?2.
std::string select_by_id(std::string_view columns, std::string_view table) {
  std::string sql = "SELECT ";
  sql += columns;
  sql += " FROM ";
  sql += table;
  sql += " WHERE id = ?1 AND organization_id = ?2";
  return sql;
}

}  // namespace

// query_customer_row
Result<std::optional<Customer>> get_customer(sqlite::Connection& conn,
                                             const OrganizationId& organization,
                                             const CustomerId& id) {
  // Built on the first call and reused afterwards; a local static is initialized once even when
  // several threads arrive together.
  static const std::string sql = select_by_id(kCustomerColumns, "customer");
  return get_one(conn, sql, id.to_string(), organization, read_customer);
}

// query_vehicle_row
Result<std::optional<Vehicle>> get_vehicle(sqlite::Connection& conn,
                                           const OrganizationId& organization,
                                           const VehicleId& id) {
  static const std::string sql = select_by_id(kVehicleColumns, "vehicle");
  return get_one(conn, sql, id.to_string(), organization, read_vehicle);
}

// query_employee_row
Result<std::optional<Employee>> get_employee(sqlite::Connection& conn,
                                             const OrganizationId& organization,
                                             const EmployeeId& id) {
  static const std::string sql = select_by_id(kEmployeeColumns, "employee");
  return get_one(conn, sql, id.to_string(), organization, read_employee);
}

// query_job_row
Result<std::optional<Job>> get_job(sqlite::Connection& conn, const OrganizationId& organization,
                                   const JobId& id) {
  static const std::string sql = select_by_id(kJobColumns, "job");
  return get_one(conn, sql, id.to_string(), organization, read_job);
}

// Decodes the status alone, so a job with an unreadable value in another column can still answer.
// None means the organization has no such job, not that the job lacks a status.
Result<std::optional<JobStatus>> get_job_status(sqlite::Connection& conn,
                                                const OrganizationId& organization,
                                                const JobId& id) {
  static const std::string sql = select_by_id("status", "job");
  return get_one(conn, sql, id.to_string(), organization,
                 [](const sqlite::Row& row) -> DbResult<JobStatus> {
                   return parse_with(row, "status", JobStatus::parse);
                 });
}

}  // namespace brenvolta_store::rows
