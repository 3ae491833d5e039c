#include <brenvolta_core/employee.hpp>

#include "record_text.hpp"

namespace brenvolta_core::employee {

std::expected<EmployeeData, ValidationErrors> EmployeeData::normalized() && {
  using validation::clean;
  EmployeeData d = std::move(*this);
  d.first_name = clean(d.first_name);
  d.role = clean(d.role);
  d.phone = clean(d.phone);
  d.notes = clean(d.notes);
  d.last_name = record_text::trim(d.last_name);
  d.email = clean(d.email);
  if (d.email) d.email = record_text::to_lower(*d.email);

  ValidationErrors errors;
  if (d.last_name.empty()) errors.add("last_name", "required");
  if (d.email && !record_text::is_valid_email(*d.email)) errors.add("email", "invalid");
  const std::optional<std::string> last_name = d.last_name;
  const struct {
    const char* field;
    const std::optional<std::string>& value;
    std::size_t limit;
  } limits[] = {
      {"first_name", d.first_name, 200}, {"last_name", last_name, 200}, {"role", d.role, 200},
      {"email", d.email, 200},           {"phone", d.phone, 200},       {"notes", d.notes, 10'000},
  };
  for (const auto& limit : limits) {
    if (limit.value && record_text::char_count(*limit.value) > limit.limit) {
      errors.add(limit.field, "too_long");
    }
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

std::string EmployeeData::display_name() const {
  if (first_name) return *first_name + " " + last_name;
  return last_name;
}

}  // namespace brenvolta_core::employee
