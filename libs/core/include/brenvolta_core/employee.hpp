#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Employees: the workshop's staff, to whom a job can be assigned.
namespace brenvolta_core::employee {

// The editable fields of an employee, in the order of their JSON keys.
//
// normalized() trims every text (optional ones become absent when empty; the
// last name stays an empty text), lower-cases the e-mail (full Unicode
// mapping), then reports every violation at once, in this order:
//   1. ("last_name", "required") for an empty last name;
//   2. ("email", "invalid") for a present e-mail that breaks the customers'
//      e-mail rule;
//   3. ("…", "too_long") for first_name, last_name, role, email, phone (200
//      characters each) and notes (10,000), in this order.
struct EmployeeData {
  std::optional<std::string> first_name;
  std::string last_name;
  std::optional<std::string> role;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> notes;

  std::expected<EmployeeData, ValidationErrors> normalized() &&;
  std::expected<EmployeeData, ValidationErrors> normalized() const& {
    return EmployeeData(*this).normalized();
  }

  // First name, one blank and last name; the last name alone without a first
  // name. Values as stored.
  std::string display_name() const;

  friend bool operator==(const EmployeeData&, const EmployeeData&) = default;
};

// A stored employee. Every employee the system writes has passed
// EmployeeData::normalized. One who has left is archived, never deleted.
struct Employee {
  EmployeeId id;
  OrganizationId organization_id;
  EmployeeData data;
  RecordMeta meta;

  // A new employee: a fresh id, the normalized data, the context's
  // organization and creation stamps (version 1, not archived).
  static std::expected<Employee, ValidationErrors> create(const OperationContext& ctx,
                                                          EmployeeData data);

  friend bool operator==(const Employee&, const Employee&) = default;
};

// JSON forms. EmployeeData is an object of its six keys in declaration order,
// absent texts written as null. Employee is one flat object: "id",
// "organization_id", the data's keys, then the RecordMeta keys.
//
// Reading EmployeeData: "last_name" is required and must be a string; other
// keys may be missing or null; unknown keys are ignored, repeated ones
// refused; an array of the six values in declaration order is accepted too.
// Reading Employee: "id" and "organization_id" first, then the data's keys
// and the RecordMeta keys of the same object; only an object.
void to_json(nlohmann::ordered_json& out, const EmployeeData& data);
void write_json(json::Writer& out, const EmployeeData& data);
void to_json(nlohmann::ordered_json& out, const Employee& employee);
// The same JSON form written as text (the same bytes json::dump writes).
void write_json(json::Writer& out, const Employee& employee);
Result<void> read_json(const json::Node& in, EmployeeData& out);
Result<void> read_json(const json::Node& in, Employee& out);

}  // namespace brenvolta_core::employee

namespace brenvolta_core {
using employee::Employee;
using employee::EmployeeData;
}  // namespace brenvolta_core
