#pragma once

#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <optional>
#include <string_view>

// Row readers and single-record getters of customers, vehicles, employees and
// jobs, shared by the write transaction and the read queries, so a record
// reads back identically in both. Readers read their columns by name, in the
// order listed in their definition, and stop at the first failing column;
// stored data is never repaired.
namespace brenvolta_store::rows {

// The fixed column lists, also the column order of the INSERT statements.
inline constexpr std::string_view kCustomerColumns =
    "id, organization_id, kind, company_name, first_name, last_name, street, postal_code, city, "
    "country_code, email, phone, vat_id, notes, version, created_at, updated_at, created_by, "
    "updated_by, archived_at";
inline constexpr std::string_view kVehicleColumns =
    "id, organization_id, customer_id, make, model, variant, registration_number, vin, "
    "first_registration, color, mileage_km, notes, version, created_at, updated_at, created_by, "
    "updated_by, archived_at";
inline constexpr std::string_view kEmployeeColumns =
    "id, organization_id, first_name, last_name, role, email, phone, notes, version, created_at, "
    "updated_at, created_by, updated_by, archived_at";
inline constexpr std::string_view kJobColumns =
    "id, organization_id, job_number, customer_id, vehicle_id, status, damage_description, "
    "internal_notes, scheduled_start, completed_at, assigned_actor_id, version, created_at, "
    "updated_at, created_by, updated_by, archived_at, damage_type, insurance_company, "
    "insurance_policy_number, claim_number, deductible, custom_reference, repair_start, "
    "repair_end, repair_location, assigned_employee_id";

// The six metadata columns: version (negative fails with the integer-range
// cause), created_at, updated_at, created_by, updated_by, archived_at.
DbResult<brenvolta_core::RecordMeta> read_meta(const sqlite::Row& row);

DbResult<brenvolta_core::customer::Customer> read_customer(const sqlite::Row& row);
DbResult<brenvolta_core::vehicle::Vehicle> read_vehicle(const sqlite::Row& row);
DbResult<brenvolta_core::employee::Employee> read_employee(const sqlite::Row& row);
DbResult<brenvolta_core::job::Job> read_job(const sqlite::Row& row);

// The record of that id in that organization, or none. Failures (also a
// stored value that does not decode) are Error::Storage. Archived records are
// returned like any other.
brenvolta_core::Result<std::optional<brenvolta_core::customer::Customer>> get_customer(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CustomerId& id);
brenvolta_core::Result<std::optional<brenvolta_core::vehicle::Vehicle>> get_vehicle(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::VehicleId& id);
brenvolta_core::Result<std::optional<brenvolta_core::employee::Employee>> get_employee(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::EmployeeId& id);
brenvolta_core::Result<std::optional<brenvolta_core::job::Job>> get_job(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& id);
// The status column of that job, read as get_job reads it.
brenvolta_core::Result<std::optional<brenvolta_core::job::JobStatus>> get_job_status(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& id);

}  // namespace brenvolta_store::rows
