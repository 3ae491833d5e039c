#pragma once

// The commands of customers, vehicles, employees and jobs: lists and detail
// reads (with the names and labels the page shows beside a record), the
// calendar, the change history of a record, and every change as one
// idempotent service operation in one write transaction.

#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/state.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::commands::records {

using brenvolta_core::Customer;
using brenvolta_core::CustomerData;
using brenvolta_core::Employee;
using brenvolta_core::EmployeeData;
using brenvolta_core::Job;
using brenvolta_core::JobData;
using brenvolta_core::JobStatus;
using brenvolta_core::Vehicle;
using brenvolta_core::VehicleData;

// A job with the names the lists show: its customer's display name (empty
// when the customer is not found), its vehicle's label ("make · model ·
// registration", absent parts left out; none without a found vehicle), its
// employee's display name, and the statuses it may move to now.
struct JobRow {
  Job job;
  std::string customer_name;
  std::optional<std::string> vehicle_label;
  std::optional<std::string> employee_name;
  std::vector<JobStatus> allowed_transitions;
};
void to_json(nlohmann::ordered_json& out, const JobRow& row);
void write_json(brenvolta_core::json::Writer& out, const JobRow& row);

// A vehicle with its customer's display name (none without a found customer).
struct VehicleRow {
  Vehicle vehicle;
  std::optional<std::string> customer_name;
};
void to_json(nlohmann::ordered_json& out, const VehicleRow& row);
void write_json(brenvolta_core::json::Writer& out, const VehicleRow& row);

// get_vehicle: the vehicle row followed by "jobs", the rows of its jobs.
struct VehicleView {
  VehicleRow row;
  std::vector<JobRow> jobs;
};
void to_json(nlohmann::ordered_json& out, const VehicleView& view);

// get_customer: the customer, its active vehicles and all its jobs.
struct CustomerView {
  Customer customer;
  std::vector<Vehicle> vehicles;
  std::vector<Job> jobs;
};
void to_json(nlohmann::ordered_json& out, const CustomerView& view);

// One entry of a record's change history.
struct AuditEntryDto {
  brenvolta_core::Timestamp at;
  std::string actor;
  std::uint64_t version = 0;
  std::string action;
  nlohmann::json details;
};
void to_json(nlohmann::ordered_json& out, const AuditEntryDto& entry);

// kind "not_found", the entity name as code, message "{} not found".
CommandError not_found(std::string_view entity);

// The display name of the customer `id` of `organization`; none without an
// id or when no such customer exists.
CommandResult<std::optional<std::string>> customer_name(
    brenvolta_store::Store& store, const brenvolta_core::OrganizationId& organization,
    const std::optional<brenvolta_core::CustomerId>& id);

// The row of `job`; the first failing lookup is the error.
CommandResult<JobRow> job_row(brenvolta_store::Store& store,
                              const brenvolta_core::OrganizationId& organization, Job job);

// Reads.
CommandResult<std::vector<Customer>> list_customers(state::AppState& state,
                                                    const std::optional<std::string>& search,
                                                    bool include_archived);
CommandResult<CustomerView> get_customer(state::AppState& state, std::string_view id);
CommandResult<std::vector<VehicleRow>> list_vehicles(state::AppState& state,
                                                     const std::optional<std::string>& customer_id,
                                                     const std::optional<std::string>& search);
CommandResult<VehicleView> get_vehicle(state::AppState& state, std::string_view id);
CommandResult<std::vector<Employee>> list_employees(state::AppState& state,
                                                    const std::optional<std::string>& search,
                                                    bool include_archived);
CommandResult<std::vector<JobRow>> list_jobs(state::AppState& state,
                                             std::optional<JobStatus> status);
CommandResult<JobRow> get_job(state::AppState& state, std::string_view id);
// Both bounds "YYYY-MM-DD" (from first; the failing text is the message of
// "invalid_date"); cancelled jobs are left out.
CommandResult<std::vector<JobRow>> calendar_jobs(state::AppState& state, std::string_view from,
                                                 std::string_view to);
// Entity types "job", "customer", "vehicle" and "issued_document" only
// ("invalid_entity_type" with the text otherwise); the id is not parsed.
CommandResult<std::vector<AuditEntryDto>> audit_trail(state::AppState& state,
                                                      std::string_view entity_type,
                                                      std::string_view entity_id);

// Changes: the operation id is parsed first, then the record id. The
// creations answer the record's JSON text as their operation stored it.
CommandResult<dispatch::JsonText> create_customer(state::AppState& state, std::string_view op_id,
                                                  const CustomerData& data);
CommandResult<Customer> update_customer(state::AppState& state, std::string_view op_id,
                                        std::string_view id, std::uint64_t version,
                                        const CustomerData& data);
CommandResult<Customer> set_customer_archived(state::AppState& state, std::string_view op_id,
                                              std::string_view id, std::uint64_t version,
                                              bool archived);
CommandResult<Vehicle> create_vehicle(state::AppState& state, std::string_view op_id,
                                      const VehicleData& data);
CommandResult<Vehicle> update_vehicle(state::AppState& state, std::string_view op_id,
                                      std::string_view id, std::uint64_t version,
                                      const VehicleData& data);
CommandResult<Vehicle> set_vehicle_archived(state::AppState& state, std::string_view op_id,
                                            std::string_view id, std::uint64_t version,
                                            bool archived);
CommandResult<Employee> create_employee(state::AppState& state, std::string_view op_id,
                                        const EmployeeData& data);
CommandResult<Employee> update_employee(state::AppState& state, std::string_view op_id,
                                        std::string_view id, std::uint64_t version,
                                        const EmployeeData& data);
CommandResult<Employee> set_employee_archived(state::AppState& state, std::string_view op_id,
                                              std::string_view id, std::uint64_t version,
                                              bool archived);
CommandResult<dispatch::JsonText> create_job(state::AppState& state, std::string_view op_id,
                                             const JobData& data);
CommandResult<Job> update_job_details(state::AppState& state, std::string_view op_id,
                                      std::string_view id, std::uint64_t version,
                                      const JobData& data);
CommandResult<Job> change_job_status(state::AppState& state, std::string_view op_id,
                                     std::string_view id, std::uint64_t version, JobStatus to);

}  // namespace brenvolta_desktop_lib::commands::records
