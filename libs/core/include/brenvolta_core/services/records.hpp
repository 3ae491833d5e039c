#pragma once

// The operations that create, update, archive and restore customers,
// vehicles and employees. Each runs inside the caller's write transaction
// under the operation id of its command and is idempotent (see
// services::idempotent): the request object below is hashed under the
// operation name, a retry with the same request answers with the stored
// record, and another request under a known id fails with
// Error::IdempotencyMismatch. Every success raises the record's version by
// one (a creation sets 1), records one change (action "created", "updated",
// "archived" or "restored", details null) and stores the record as the
// operation's result. On any error the caller rolls the transaction back.
//
// Steps in this order, each where it applies: replay or refusal; load of the
// target (Error::NotFound); version check (Error::Conflict with the expected
// and the stored version); archived target on update (Error::Rule
// "customer_archived", "vehicle_archived", "employee_archived") or open jobs
// on archiving ("customer_has_open_jobs", "vehicle_has_open_jobs"); the
// customer a vehicle names; normalization (Error::Validation); write; change;
// applied operation.
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/services/steps.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <cstdint>

namespace brenvolta_core::services::records {

// "customer.create", request {"data"}.
Result<Customer> create_customer(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const CustomerData& data);
// "customer.update", request {"data", "expected_version", "id"}. An archived
// customer must be restored first. The normalized data replaces the whole
// data record, also when nothing changed.
Result<Customer> update_customer(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const CustomerId& id,
                                 std::uint64_t expected_version, const CustomerData& data);
// "customer.set_archived", request {"archived", "expected_version", "id"}.
// Archiving counts the customer's open jobs (archived jobs too) and is
// refused while there are any; restoring never counts. The current archive
// state is not examined: archiving again sets a new archived_at.
Result<Customer> set_customer_archived(const RecordRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id, const CustomerId& id,
                                       std::uint64_t expected_version, bool archived);

// "vehicle.create": a named customer must exist and be active, checked before
// the data is validated.
Result<Vehicle> create_vehicle(const RecordRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const VehicleData& data);
// "vehicle.update": the named customer is checked only when it differs from
// the one the stored vehicle names, so a vehicle keeps a customer archived
// after it was set.
Result<Vehicle> update_vehicle(const RecordRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const VehicleId& id,
                               std::uint64_t expected_version, const VehicleData& data);
// "vehicle.set_archived": archiving is refused while the vehicle has open
// jobs; its customer is not examined.
Result<Vehicle> set_vehicle_archived(const RecordRepositories& repos, const OperationContext& ctx,
                                     const OperationId& operation_id, const VehicleId& id,
                                     std::uint64_t expected_version, bool archived);

// "employee.create".
Result<Employee> create_employee(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const EmployeeData& data);
// "employee.update".
Result<Employee> update_employee(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const EmployeeId& id,
                                 std::uint64_t expected_version, const EmployeeData& data);
// "employee.set_archived": no open-jobs check; the jobs keep the reference.
Result<Employee> set_employee_archived(const RecordRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id, const EmployeeId& id,
                                       std::uint64_t expected_version, bool archived);

}  // namespace brenvolta_core::services::records
