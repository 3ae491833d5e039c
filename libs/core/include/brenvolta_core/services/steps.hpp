#pragma once

// The steps the services of every domain area share: recording a change,
// loading records or failing with not-found, the version check, the checks
// of a job's references, and writing a settings document.
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/services/change.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace brenvolta_core::services {

// The repositories the record and job services use, borrowed from one open
// transaction that implements all of them (the store's write transaction).
// It converts to each interface, so the shared steps below accept it as well
// as the transaction itself.
class RecordRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SequenceAllocator> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::CustomerRepository> &&
      std::derived_from<Tx, ports::VehicleRepository> &&
      std::derived_from<Tx, ports::EmployeeRepository> &&
      std::derived_from<Tx, ports::JobRepository>
      RecordRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx),
        operations_(tx),
        sequences_(tx),
        settings_(tx),
        customers_(tx),
        vehicles_(tx),
        employees_(tx),
        jobs_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SequenceAllocator&() const { return sequences_; }
  operator ports::SettingsRepository&() const { return settings_; }
  operator ports::CustomerRepository&() const { return customers_; }
  operator ports::VehicleRepository&() const { return vehicles_; }
  operator ports::EmployeeRepository&() const { return employees_; }
  operator ports::JobRepository&() const { return jobs_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::IdempotencyLog& operations() const { return operations_; }
  ports::SequenceAllocator& sequences() const { return sequences_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::CustomerRepository& customers() const { return customers_; }
  ports::VehicleRepository& vehicles() const { return vehicles_; }
  ports::EmployeeRepository& employees() const { return employees_; }
  ports::JobRepository& jobs() const { return jobs_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SequenceAllocator& sequences_;
  ports::SettingsRepository& settings_;
  ports::CustomerRepository& customers_;
  ports::VehicleRepository& vehicles_;
  ports::EmployeeRepository& employees_;
  ports::JobRepository& jobs_;
};

// Writes one change: first its outbox event, then its audit entry, each with
// a fresh id and stamped with the context. A failing outbox append leaves the
// audit entry unwritten.
Result<void> record_change(ports::ChangeLog& log, const OperationContext& ctx,
                           const OperationId& operation_id, Change change);

// The record of the context's organization with that id, or Error::NotFound
// with the entity "customer", "vehicle", "employee" or "job" and the id text.
// A repository error is returned unchanged.
Result<Customer> load_customer(ports::CustomerRepository& customers, const OperationContext& ctx,
                               const CustomerId& id);
Result<Vehicle> load_vehicle(ports::VehicleRepository& vehicles, const OperationContext& ctx,
                             const VehicleId& id);
Result<Employee> load_employee(ports::EmployeeRepository& employees, const OperationContext& ctx,
                               const EmployeeId& id);
Result<Job> load_job(ports::JobRepository& jobs, const OperationContext& ctx, const JobId& id);
// The job's status, or the not-found error load_job gives.
Result<JobStatus> load_job_status(ports::JobRepository& jobs, const OperationContext& ctx,
                                  const JobId& id);

// Error::NotFound: "{entity} {id} not found".
Error not_found(std::string_view entity, std::string_view id);

// Passes when the versions are equal; otherwise Error::Conflict with the
// entity, the id text, the expected and the current version.
Result<void> check_version(std::string_view entity, std::string_view id, std::uint64_t expected,
                           std::uint64_t current);

// load_customer, then Error::Rule "customer_archived" when it is archived.
Result<Customer> require_active_customer(ports::CustomerRepository& customers,
                                         const OperationContext& ctx, const CustomerId& id);

// The customer, vehicle and employee a job names must exist in the
// organization and be active, checked in this order, the first failure
// ending the check: not found with the entity name, or Error::Rule
// "customer_archived", "vehicle_archived", "employee_archived". Whether the
// vehicle belongs to the customer is not checked, nor the assigned actor.
Result<void> check_job_references(const RecordRepositories& repos, const OperationContext& ctx,
                                  const JobData& data);

// Writes the settings document `value` (a generic JSON value) under `key`:
// created with version 1 without an expected version, otherwise replaced
// when it holds exactly that version (the repository's conflict otherwise);
// then records the change (entity "setting", id the key, payload {"key",
// "value"}, action "updated", details null). Returns the new version.
Result<std::uint64_t> put_setting_document(ports::SettingsRepository& settings,
                                           ports::ChangeLog& log, const OperationContext& ctx,
                                           const OperationId& operation_id, std::string_view key,
                                           std::optional<std::uint64_t> expected_version,
                                           const nlohmann::json& value);

// put_setting_document with the value's JSON form (object keys sorted); a
// value that cannot be written fails with Error::Serialization before
// anything is written.
template <typename Tx, typename T>
requires std::convertible_to<Tx&, ports::SettingsRepository&> &&
    std::convertible_to<Tx&, ports::ChangeLog&>
        Result<std::uint64_t> put_config_setting(Tx& tx, const OperationContext& ctx,
                                                 const OperationId& operation_id,
                                                 std::string_view key,
                                                 std::optional<std::uint64_t> expected_version,
                                                 const T& value) {
  auto document = BRV_TRY(payload_of(value));
  return put_setting_document(tx, tx, ctx, operation_id, key, expected_version, document);
}

// The expected version of a settings request: the number, or null for none.
nlohmann::json expected_version_value(std::optional<std::uint64_t> expected_version);

// The idempotent update of one settings document whose record normalizes
// itself (`record.normalized()` gives the record or ValidationErrors): the
// operation `name` with the request {"expected_version", `record_key`: the
// record as sent}; normalizes (Error::Validation), writes the normalized
// record under `key` with put_config_setting and returns the new version.
template <typename Tx, typename Record>
requires std::convertible_to<Tx&, ports::SettingsRepository&> &&
    std::convertible_to<Tx&, ports::ChangeLog&> && std::convertible_to<Tx&, ports::IdempotencyLog&>
        Result<std::uint64_t> update_settings_document(
            Tx& tx, const OperationContext& ctx, const OperationId& operation_id,
            std::string_view name, std::string_view key, std::string_view record_key,
            std::optional<std::uint64_t> expected_version, const Record& record) {
  auto sent = BRV_TRY(json::to_value(record));
  const nlohmann::json request{{std::string(record_key), std::move(sent)},
                               {"expected_version", expected_version_value(expected_version)}};
  return idempotent(tx, ctx, operation_id, name, request,
                    [&](Tx& t, const OperationContext& c) -> Result<std::uint64_t> {
                      auto normalized = record.normalized();
                      if (!normalized)
                        return fail(Error::validation(std::move(normalized).error()));
                      return put_config_setting(t, c, operation_id, key, expected_version,
                                                *normalized);
                    });
}

}  // namespace brenvolta_core::services
