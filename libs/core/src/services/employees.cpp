// The employee operations.
#include <brenvolta_core/services/records.hpp>

#include "record_operations.hpp"

namespace brenvolta_core::services::records {
namespace {

// Adapts employees to the shared record templates in the same shape as the customer operations.
// EmployeeTraits supplies the types and the load, create, insert, update and change steps, and
// each public function passes it on with its own operation name. Repositories and context come in
// as arguments, so the traits keep nothing between calls. All three operations pass no_check,
// which leaves the templates without any rule specific to employees.
struct EmployeeTraits {
  using Record = Employee;
  using Data = EmployeeData;
  using Id = EmployeeId;
  static constexpr std::string_view entity = "employee";
  static constexpr std::string_view archived_code = "employee_archived";

  static Result<Employee> load(const RecordRepositories& r, const OperationContext& c,
                               const EmployeeId& id) {
    return load_employee(r.employees(), c, id);
  }
  // Returns what Employee::create returns, error type included, because the type is deduced and
  // not written out as in the neighbouring steps.
  static auto create(const OperationContext& c, const EmployeeData& data) {
    return Employee::create(c, data);
  }
  static Result<void> insert(const RecordRepositories& r, const Employee& employee) {
    return r.employees().insert_employee(employee);
  }
  // Hands on the record exactly as received. Any new version or time stamp must already be in it
  // when this step is called.
  static Result<void> update(const RecordRepositories& r, const Employee& employee) {
    return r.employees().update_employee(employee);
  }
  static Result<Change> change(const Employee& employee, std::string action) {
    return Change::of_employee(employee, std::move(action), nullptr);
  }
};

}  // namespace

Result<Employee> create_employee(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const EmployeeData& data) {
  return detail::create<EmployeeTraits>(repos, ctx, operation_id, "employee.create", data,
                                        detail::no_check);
}

Result<Employee> update_employee(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const EmployeeId& id,
                                 std::uint64_t expected_version, const EmployeeData& data) {
  // The expected version is the caller's view of the record and is passed on untouched; nothing is
  // loaded or compared at this level.
  return detail::update<EmployeeTraits>(repos, ctx, operation_id, "employee.update", id,
                                        expected_version, data, detail::no_check);
}

// An employee assigned to open jobs may be archived; the jobs keep the
// reference.
Result<Employee> set_employee_archived(const RecordRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id, const EmployeeId& id,
                                       std::uint64_t expected_version, bool archived) {
  return detail::set_archived<EmployeeTraits>(repos, ctx, operation_id, "employee.set_archived", id,
                                              expected_version, archived, detail::no_check);
}

}  // namespace brenvolta_core::services::records
