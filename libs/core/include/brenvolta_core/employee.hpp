#pragma once

#include <brenvolta_core/validation.hpp>
#include <expected>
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

}  // namespace brenvolta_core::employee

namespace brenvolta_core {
using employee::EmployeeData;
}  // namespace brenvolta_core
