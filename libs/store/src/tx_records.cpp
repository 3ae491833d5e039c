// Customer, vehicle, employee and job storage of SqliteTx: one INSERT of
// every column, one UPDATE guarded by the previous version, and the getters
// shared with the read queries.
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::CustomerId;
using brenvolta_core::EmployeeId;
using brenvolta_core::JobId;
using brenvolta_core::OrganizationId;
using brenvolta_core::RecordMeta;
using brenvolta_core::Result;
using brenvolta_core::VehicleId;
using brenvolta_core::customer::Customer;
using brenvolta_core::employee::Employee;
using brenvolta_core::job::Job;
using brenvolta_core::job::JobStatus;
using brenvolta_core::vehicle::Vehicle;
using sqlite::NamedParams;
using sqlite::Value;

namespace {

// The statements, fixed at compile time.
constexpr std::string_view kInsertCustomer =
    "INSERT INTO customer (id, organization_id, kind, company_name, first_name, last_name, "
    "street, postal_code, city, country_code, email, phone, vat_id, notes, version, created_at, "
    "updated_at, created_by, updated_by, archived_at) VALUES (:id, :org, :kind, :company_name, "
    ":first_name, :last_name, :street, :postal_code, :city, :country_code, :email, :phone, "
    ":vat_id, :notes, :version, :created_at, :updated_at, :created_by, :updated_by, "
    ":archived_at)";
// archived_at is among the set columns, so archiving a customer goes through this same versioned
// update. created_at and created_by are left out and keep what the insert wrote. SQLite evaluates
// the WHERE against the stored row, so version there is the old number although the statement also
// sets it.
constexpr std::string_view kUpdateCustomer =
    "UPDATE customer SET kind = :kind, company_name = :company_name, first_name = :first_name, "
    "last_name = :last_name, street = :street, postal_code = :postal_code, city = :city, "
    "country_code = :country_code, email = :email, phone = :phone, vat_id = :vat_id, "
    "notes = :notes, version = :version, updated_at = :updated_at, updated_by = :updated_by, "
    "archived_at = :archived_at\n"
    "WHERE id = :id AND organization_id = :org AND version = :version - 1";

// Of the eighteen columns, ten come from vehicle_fields and eight from keyed_params with its
// creation entries. A new column needs its name and placeholder here, a SET entry in
// kUpdateVehicle and an entry in vehicle_fields.
constexpr std::string_view kInsertVehicle =
    "INSERT INTO vehicle (id, organization_id, customer_id, make, model, variant, "
    "registration_number, vin, first_registration, color, mileage_km, notes, version, "
    "created_at, updated_at, created_by, updated_by, archived_at) VALUES (:id, :org, "
    ":customer_id, :make, :model, :variant, :registration_number, :vin, :first_registration, "
    ":color, :mileage_km, :notes, :version, :created_at, :updated_at, :created_by, :updated_by, "
    ":archived_at)";
// customer_id can be changed here, so a vehicle can pass to another customer or, with a null, to
// none. organization_id appears only in the WHERE and so stays as inserted.
constexpr std::string_view kUpdateVehicle =
    "UPDATE vehicle SET customer_id = :customer_id, make = :make, model = :model, "
    "variant = :variant, registration_number = :registration_number, vin = :vin, "
    "first_registration = :first_registration, color = :color, mileage_km = :mileage_km, "
    "notes = :notes, version = :version, updated_at = :updated_at, updated_by = :updated_by, "
    "archived_at = :archived_at\n"
    "WHERE id = :id AND organization_id = :org AND version = :version - 1";

constexpr std::string_view kInsertEmployee =
    "INSERT INTO employee (id, organization_id, first_name, last_name, role, email, phone, "
    "notes, version, created_at, updated_at, created_by, updated_by, archived_at) VALUES (:id, "
    ":org, :first_name, :last_name, :role, :email, :phone, :notes, :version, :created_at, "
    ":updated_at, :created_by, :updated_by, :archived_at)";
constexpr std::string_view kUpdateEmployee =
    "UPDATE employee SET first_name = :first_name, last_name = :last_name, role = :role, "
    "email = :email, phone = :phone, notes = :notes, version = :version, "
    "updated_at = :updated_at, updated_by = :updated_by, archived_at = :archived_at\n"
    "WHERE id = :id AND organization_id = :org AND version = :version - 1";

// The 27 placeholders are filled from three places: eight by keyed_params, eighteen by job_fields
// and :job_number by insert_job.
constexpr std::string_view kInsertJob =
    "INSERT INTO job (id, organization_id, job_number, customer_id, vehicle_id, status, "
    "damage_description, internal_notes, scheduled_start, completed_at, assigned_actor_id, "
    "version, created_at, updated_at, created_by, updated_by, archived_at, damage_type, "
    "insurance_company, insurance_policy_number, claim_number, deductible, custom_reference, "
    "repair_start, repair_end, repair_location, assigned_employee_id) VALUES (:id, :org, "
    ":job_number, :customer_id, :vehicle_id, :status, :damage_description, :internal_notes, "
    ":scheduled_start, :completed_at, :assigned_actor_id, :version, :created_at, :updated_at, "
    ":created_by, :updated_by, :archived_at, :damage_type, :insurance_company, "
    ":insurance_policy_number, :claim_number, :deductible, :custom_reference, :repair_start, "
    ":repair_end, :repair_location, :assigned_employee_id)";
// The job number is written by the insert only.
constexpr std::string_view kUpdateJob =
    "UPDATE job SET customer_id = :customer_id, vehicle_id = :vehicle_id, status = :status, "
    "damage_description = :damage_description, internal_notes = :internal_notes, "
    "scheduled_start = :scheduled_start, completed_at = :completed_at, "
    "assigned_actor_id = :assigned_actor_id, version = :version, updated_at = :updated_at, "
    "updated_by = :updated_by, archived_at = :archived_at, damage_type = :damage_type, "
    "insurance_company = :insurance_company, "
    "insurance_policy_number = :insurance_policy_number, claim_number = :claim_number, "
    "deductible = :deductible, custom_reference = :custom_reference, "
    "repair_start = :repair_start, repair_end = :repair_end, "
    "repair_location = :repair_location, assigned_employee_id = :assigned_employee_id\n"
    "WHERE id = :id AND organization_id = :org AND version = :version - 1";

// The parameters every versioned record binds: its id, its organization and
// the metadata columns; `with_creation` adds created_at and created_by, which
// only the insert writes.
Result<NamedParams> keyed_params(std::string id, const OrganizationId& organization,
                                 const RecordMeta& meta, bool with_creation) {
  const std::int64_t version = BRV_TRY(binding::version(meta.version));
  // The inserts and updates of all four record types use these six names. In the updates :id, :org
  // and :version also feed the WHERE, where :version - 1 is the version expected in the table.
  NamedParams params{
      {":id", std::move(id)},
      {":org", organization.to_string()},
      {":version", version},
      {":updated_at", meta.updated_at.to_string()},
      {":updated_by", meta.updated_by.to_string()},
      {":archived_at", binding::optional(meta.archived_at)},
  };
  if (with_creation) {
    params.push_back({":created_at", meta.created_at.to_string()});
    params.push_back({":created_by", meta.created_by.to_string()});
  }
  return params;
}

// The second list is taken by value, so its entries can be moved out one by one; a caller that is
// done with its list moves it in. Names are not compared, so a field list must not repeat a name
// from keyed_params.
void append(NamedParams& params, NamedParams more) {
  for (auto& p : more) params.push_back(std::move(p));
}

// Insert and update share this list, so both statements must use all twelve names. kind and
// country_code are bound directly as mandatory values, while the other ten become null when
// absent, which on an update clears what was stored.
NamedParams customer_fields(const Customer& c) {
  const auto& d = c.data;
  return {
      {":kind", std::string(d.kind.as_str())},
      {":company_name", binding::optional(d.company_name)},
      {":first_name", binding::optional(d.first_name)},
      {":last_name", binding::optional(d.last_name)},
      {":street", binding::optional(d.street)},
      {":postal_code", binding::optional(d.postal_code)},
      {":city", binding::optional(d.city)},
      {":country_code", d.country_code},
      {":email", binding::optional(d.email)},
      {":phone", binding::optional(d.phone)},
      {":vat_id", binding::optional(d.vat_id)},
      {":notes", binding::optional(d.notes)},
  };
}

// Only make is bound directly; the other fields may be absent. The mileage is widened by hand to a
// 64-bit integer for Value: a reading of 0 km is stored as 0, while no reading gives null.
NamedParams vehicle_fields(const Vehicle& v) {
  const auto& d = v.data;
  return {
      {":customer_id", binding::optional(d.customer_id)},
      {":make", d.make},
      {":model", binding::optional(d.model)},
      {":variant", binding::optional(d.variant)},
      {":registration_number", binding::optional(d.registration_number)},
      {":vin", binding::optional(d.vin)},
      {":first_registration", binding::optional(d.first_registration)},
      {":color", binding::optional(d.color)},
      {":mileage_km",
       d.mileage_km ? Value(static_cast<std::int64_t>(*d.mileage_km)) : Value(sqlite::Null{})},
      {":notes", binding::optional(d.notes)},
  };
}

// last_name is the one field bound without binding::optional, so it is written as text each time,
// while the first name and the rest may be null.
NamedParams employee_fields(const Employee& e) {
  const auto& d = e.data;
  return {
      {":first_name", binding::optional(d.first_name)},
      {":last_name", d.last_name},
      {":role", binding::optional(d.role)},
      {":email", binding::optional(d.email)},
      {":phone", binding::optional(d.phone)},
      {":notes", binding::optional(d.notes)},
  };
}

// status and completed_at are read from the job itself, the rest from its data and the nested
// case_details. job_number is absent because kUpdateJob has no placeholder for it; insert_job adds
// it. A deductible is bound in whole cents, so 150.00 becomes 15000, and a deductible of zero is
// stored as 0, not as null.
NamedParams job_fields(const Job& j) {
  const auto& d = j.data;
  const auto& c = d.case_details;
  return {
      {":customer_id", d.customer_id.to_string()},
      {":vehicle_id", binding::optional(d.vehicle_id)},
      {":status", std::string(j.status.as_str())},
      {":damage_description", binding::optional(d.damage_description)},
      {":internal_notes", binding::optional(d.internal_notes)},
      {":scheduled_start", binding::optional(d.scheduled_start)},
      {":completed_at", binding::optional(j.completed_at)},
      {":assigned_actor_id", binding::optional(d.assigned_actor_id)},
      {":damage_type", binding::optional(c.damage_type)},
      {":insurance_company", binding::optional(c.insurance_company)},
      {":insurance_policy_number", binding::optional(c.insurance_policy_number)},
      {":claim_number", binding::optional(c.claim_number)},
      {":deductible", c.deductible ? Value(c.deductible->cents()) : Value(sqlite::Null{})},
      {":custom_reference", binding::optional(c.custom_reference)},
      {":repair_start", binding::optional(c.repair_start)},
      {":repair_end", binding::optional(c.repair_end)},
      {":repair_location", binding::optional(c.repair_location)},
      {":assigned_employee_id", binding::optional(d.assigned_employee_id)},
  };
}

}  // namespace

// The shared path of the four inserts: the key and metadata entries are built first, the fields of
// the record are appended, and the whole list runs against sql, which must use the names of both.
// Nothing is looked up beforehand, so a row the table does not accept surfaces as the error of
// execute.
Result<void> SqliteTx::insert_record(std::string_view sql, std::string id,
                                     const OrganizationId& organization, const RecordMeta& meta,
                                     NamedParams fields) {
  NamedParams params = BRV_TRY(keyed_params(std::move(id), organization, meta, true));
  append(params, std::move(fields));
  BRV_TRY(db(conn_->execute(sql, params)));
  return {};
}

// The shared path of the four updates. meta.version is the new version: with 8 the statement finds
// only a row stored at 7 and leaves it at 8, so of two writers who both read 7 the second finds no
// match and gets the conflict. The table argument must name the table that sql updates, as it is
// used only for that error.
Result<void> SqliteTx::update_record(std::string_view sql, VersionedTable table, std::string id,
                                     const OrganizationId& organization, const RecordMeta& meta,
                                     NamedParams fields) {
  // The id is copied here, not moved, because the conflict below still needs it.
  NamedParams params = BRV_TRY(keyed_params(id, organization, meta, false));
  append(params, std::move(fields));
  const std::int64_t changed = BRV_TRY(db(conn_->execute(sql, params)));
  // No changed row means a missing id, another organization or a stored version other than
  // meta.version - 1. The row count cannot tell these apart, so conflict gets the connection and
  // the key to build the error from.
  if (changed == 1) return {};
  return brenvolta_core::fail(conflict(*conn_, table, std::move(id), organization, meta.version));
}

// The row is read through the transaction's own connection, so writes made earlier in the same
// transaction are visible.
Result<std::optional<Customer>> SqliteTx::get_customer(const OrganizationId& organization_id,
                                                       const CustomerId& id) {
  return rows::get_customer(*conn_, organization_id, id);
}

Result<void> SqliteTx::insert_customer(const Customer& c) {
  return insert_record(kInsertCustomer, c.id.to_string(), c.organization_id, c.meta,
                       customer_fields(c));
}

// The argument must carry the complete customer, not just the changed fields, because every column
// in customer_fields is overwritten.
Result<void> SqliteTx::update_customer(const Customer& c) {
  return update_record(kUpdateCustomer, VersionedTable::Customer, c.id.to_string(),
                       c.organization_id, c.meta, customer_fields(c));
}

Result<std::optional<Vehicle>> SqliteTx::get_vehicle(const OrganizationId& organization_id,
                                                     const VehicleId& id) {
  return rows::get_vehicle(*conn_, organization_id, id);
}

Result<void> SqliteTx::insert_vehicle(const Vehicle& v) {
  return insert_record(kInsertVehicle, v.id.to_string(), v.organization_id, v.meta,
                       vehicle_fields(v));
}

Result<void> SqliteTx::update_vehicle(const Vehicle& v) {
  return update_record(kUpdateVehicle, VersionedTable::Vehicle, v.id.to_string(), v.organization_id,
                       v.meta, vehicle_fields(v));
}

Result<std::optional<Employee>> SqliteTx::get_employee(const OrganizationId& organization_id,
                                                       const EmployeeId& id) {
  return rows::get_employee(*conn_, organization_id, id);
}

Result<void> SqliteTx::insert_employee(const Employee& e) {
  return insert_record(kInsertEmployee, e.id.to_string(), e.organization_id, e.meta,
                       employee_fields(e));
}

// archived_at comes from the metadata through keyed_params, so this call also archives an employee
// when a time is set there, and clears the mark when it is absent.
Result<void> SqliteTx::update_employee(const Employee& e) {
  return update_record(kUpdateEmployee, VersionedTable::Employee, e.id.to_string(),
                       e.organization_id, e.meta, employee_fields(e));
}

Result<std::optional<Job>> SqliteTx::get_job(const OrganizationId& organization_id,
                                             const JobId& id) {
  return rows::get_job(*conn_, organization_id, id);
}

Result<std::optional<JobStatus>> SqliteTx::get_job_status(const OrganizationId& organization_id,
                                                          const JobId& id) {
  return rows::get_job_status(*conn_, organization_id, id);
}

Result<void> SqliteTx::insert_job(const Job& j) {
  NamedParams fields = job_fields(j);
  // The job number is neither metadata nor part of the shared job_fields, so it is added here;
  // without it :job_number would have no value.
  fields.push_back({":job_number", j.job_number});
  return insert_record(kInsertJob, j.id.to_string(), j.organization_id, j.meta, std::move(fields));
}

// A changed job_number in the argument has no effect: it is not bound, and the stored one stays.
Result<void> SqliteTx::update_job(const Job& j) {
  return update_record(kUpdateJob, VersionedTable::Job, j.id.to_string(), j.organization_id, j.meta,
                       job_fields(j));
}

// The enum picks the job column that is compared. The id travels as a plain string from here on,
// so the compiler cannot notice a vehicle id paired with the customer column; keep column and id
// together.
Result<std::uint64_t> SqliteTx::count_open_jobs_for_vehicle(const OrganizationId& organization_id,
                                                            const VehicleId& vehicle_id) {
  return tx::count_open_jobs(*conn_, tx::OpenJobColumn::VehicleId, organization_id,
                             vehicle_id.to_string());
}

// This matches jobs by customer_id, so a job without a vehicle can be counted here although it
// matches no vehicle in the count above.
Result<std::uint64_t> SqliteTx::count_open_jobs_for_customer(const OrganizationId& organization_id,
                                                             const CustomerId& customer_id) {
  return tx::count_open_jobs(*conn_, tx::OpenJobColumn::CustomerId, organization_id,
                             customer_id.to_string());
}

}  // namespace brenvolta_store
