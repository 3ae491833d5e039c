// The service steps every domain area shares.
#include <brenvolta_core/services/steps.hpp>
#include <string>
#include <utility>

namespace brenvolta_core::services {

// Writes one outbox event and one audit entry for a change, each with a fresh id and both under
// the same operation id. The audit entry is attempted only if the event was appended.
Result<void> record_change(ports::ChangeLog& log, const OperationContext& ctx,
                           const OperationId& operation_id, Change change) {
  // The payload goes to the event alone; the audit entry takes the rest.
  BRV_TRY(log.append_outbox(std::move(change).outbox_event(ctx, operation_id, EventId::new_id())));
  // Has to work without the payload, which the line above has already given away.
  return log.append_audit(change.audit_entry(ctx, operation_id, AuditId::new_id()));
}

namespace {

// The record from a repository lookup, or not found under `entity`.
template <typename Record, typename Id>
Result<Record> found(Result<std::optional<Record>> lookup, std::string_view entity, const Id& id) {
  // A failed lookup returns here with the repository's own error; only a successful lookup without
  // a record goes on to become not found.
  auto record = BRV_TRY(std::move(lookup));
  if (!record) return fail(not_found(entity, id.to_string()));
  return std::move(*record);
}

}  // namespace

// Archived customers are returned as well. Callers that must not use one go through
// require_active_customer.
Result<Customer> load_customer(ports::CustomerRepository& customers, const OperationContext& ctx,
                               const CustomerId& id) {
  return found(customers.get_customer(ctx.organization_id, id), "customer", id);
}

Result<Vehicle> load_vehicle(ports::VehicleRepository& vehicles, const OperationContext& ctx,
                             const VehicleId& id) {
  return found(vehicles.get_vehicle(ctx.organization_id, id), "vehicle", id);
}

Result<Employee> load_employee(ports::EmployeeRepository& employees, const OperationContext& ctx,
                               const EmployeeId& id) {
  return found(employees.get_employee(ctx.organization_id, id), "employee", id);
}

Result<Job> load_job(ports::JobRepository& jobs, const OperationContext& ctx, const JobId& id) {
  return found(jobs.get_job(ctx.organization_id, id), "job", id);
}

// A missing status is reported as a missing "job", with the same error load_job gives.
Result<JobStatus> load_job_status(ports::JobRepository& jobs, const OperationContext& ctx,
                                  const JobId& id) {
  return found(jobs.get_job_status(ctx.organization_id, id), "job", id);
}

Error not_found(std::string_view entity, std::string_view id) {
  return Error::not_found(std::string(entity), std::string(id));
}

// Guards against overwriting a change the caller has not seen. Any difference is a conflict, in
// either direction: expected 3 with current 4 fails, and so does expected 5. Both numbers go into
// the error.
Result<void> check_version(std::string_view entity, std::string_view id, std::uint64_t expected,
                           std::uint64_t current) {
  if (expected == current) return {};
  return fail(Error::conflict(std::string(entity), std::string(id), expected, current));
}

// A missing customer gives not found, an archived one the rule error, so callers can tell the two
// apart.
Result<Customer> require_active_customer(ports::CustomerRepository& customers,
                                         const OperationContext& ctx, const CustomerId& id) {
  auto customer = BRV_TRY(load_customer(customers, ctx, id));
  if (customer.meta.archived_at) return fail(Error::rule("customer_archived"));
  return customer;
}

// Checks customer, vehicle and employee in this order and returns the first error. The customer is
// required; vehicle and employee are checked only if the job names them.
Result<void> check_job_references(const RecordRepositories& repos, const OperationContext& ctx,
                                  const JobData& data) {
  BRV_TRY(require_active_customer(repos.customers(), ctx, data.customer_id));
  if (data.vehicle_id) {
    auto vehicle = BRV_TRY(load_vehicle(repos.vehicles(), ctx, *data.vehicle_id));
    if (vehicle.meta.archived_at) return fail(Error::rule("vehicle_archived"));
  }
  if (data.assigned_employee_id) {
    auto employee = BRV_TRY(load_employee(repos.employees(), ctx, *data.assigned_employee_id));
    if (employee.meta.archived_at) return fail(Error::rule("employee_archived"));
  }
  return {};
}

// Stores the value first, because the change needs the version that the write returns. Returns
// that version, which a caller can expect at its next write.
Result<std::uint64_t> put_setting_document(ports::SettingsRepository& settings,
                                           ports::ChangeLog& log, const OperationContext& ctx,
                                           const OperationId& operation_id, std::string_view key,
                                           std::optional<std::uint64_t> expected_version,
                                           const nlohmann::json& value) {
  auto version = BRV_TRY(settings.put_setting(ctx, key, value, expected_version));
  // The event carries the key next to the value, so a reader of the payload alone can tell which
  // setting changed.
  nlohmann::json payload = {{"key", std::string(key)}, {"value", value}};
  auto change = BRV_TRY(
      Change::upsert(EntityType::setting, std::string(key), version, payload, "updated", nullptr));
  BRV_TRY(record_change(log, ctx, operation_id, std::move(change)));
  return version;
}

// Null stands for no expected version and stays distinct from an expected version of 0.
nlohmann::json expected_version_value(std::optional<std::uint64_t> expected_version) {
  if (!expected_version) return nullptr;
  return *expected_version;
}

}  // namespace brenvolta_core::services
