#pragma once

// The record lists and single reads behind the customer, vehicle, employee
// and job views. Each runs one statement on the store's connection (inside
// the caller's read transaction when there is one), with the same row readers
// the write transaction uses. A search text is matched literally anywhere inside the searched
// columns (see like_pattern; ASCII letters compare without regard to case);
// callers pass none for an empty or blank input. Records of other
// organizations are never returned.
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <brenvolta_store/store.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_store::queries {

using brenvolta_core::Result;

// The organization's customers, archived ones only with `include_archived`;
// a search looks at company name, first name, last name, city, e-mail and
// phone. Ordered by company name, or last name where there is none, then
// first name, ASCII letters without regard to case.
Result<std::vector<brenvolta_core::Customer>> list_customers(
    Store& store, const brenvolta_core::OrganizationId& organization,
    std::optional<std::string_view> search, bool include_archived);

// The organization's employees, archived ones only with `include_archived`;
// a search looks at first name, last name, role, e-mail and phone. Ordered by
// last name, then first name, ASCII letters without regard to case.
Result<std::vector<brenvolta_core::Employee>> list_employees(
    Store& store, const brenvolta_core::OrganizationId& organization,
    std::optional<std::string_view> search, bool include_archived);

// The organization's active vehicles (archived ones never), only those of
// `customer` when given; a search looks at registration number, VIN, make
// and model. Ordered by registration number, then make, case-sensitively
// (no registration number first).
Result<std::vector<brenvolta_core::Vehicle>> list_vehicles(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const std::optional<brenvolta_core::CustomerId>& customer,
    std::optional<std::string_view> search);

// All jobs of the organization, or those in `status`, the highest job number
// (as text) first.
Result<std::vector<brenvolta_core::Job>> list_jobs(
    Store& store, const brenvolta_core::OrganizationId& organization,
    std::optional<brenvolta_core::JobStatus> status);

// The jobs of the organization that belong to one customer, or that name
// one vehicle, in every status, archived or not, ordered as list_jobs orders
// them. The record's own index finds them: the cost follows its jobs, not
// the organization's.
Result<std::vector<brenvolta_core::Job>> customer_jobs(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CustomerId& customer);
Result<std::vector<brenvolta_core::Job>> vehicle_jobs(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::VehicleId& vehicle);

// The statements of customer_jobs and vehicle_jobs (?1 the organization, ?2
// the record), for a look at their query plans.
const std::string& customer_jobs_statement();
const std::string& vehicle_jobs_statement();

// One record of the organization, archived or not; none when there is no
// such record in the organization.
Result<std::optional<brenvolta_core::Customer>> customer(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CustomerId& id);
Result<std::optional<brenvolta_core::Vehicle>> vehicle(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::VehicleId& id);
Result<std::optional<brenvolta_core::Employee>> employee(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::EmployeeId& id);
Result<std::optional<brenvolta_core::Job>> job(Store& store,
                                               const brenvolta_core::OrganizationId& organization,
                                               const brenvolta_core::JobId& id);

// The name a list shows beside a record that names one of these, read from
// only the columns it is made of: a customer's and an employee's
// display_name(), a vehicle's label(). One statement for all of `ids`, each
// record archived or not, at most once, in no particular order; an id of no
// record of the organization is left out. No ids read nothing.
template <typename Id>
struct RecordName {
  Id id;
  std::string name;

  friend bool operator==(const RecordName&, const RecordName&) = default;
};
Result<std::vector<RecordName<brenvolta_core::CustomerId>>> customer_names(
    Store& store, const brenvolta_core::OrganizationId& organization,
    std::span<const brenvolta_core::CustomerId> ids);
Result<std::vector<RecordName<brenvolta_core::VehicleId>>> vehicle_labels(
    Store& store, const brenvolta_core::OrganizationId& organization,
    std::span<const brenvolta_core::VehicleId> ids);
Result<std::vector<RecordName<brenvolta_core::EmployeeId>>> employee_names(
    Store& store, const brenvolta_core::OrganizationId& organization,
    std::span<const brenvolta_core::EmployeeId> ids);

}  // namespace brenvolta_store::queries
