/*
 * Turns raw employee input into a checked record and maps it to and from JSON. Employee::create
 * hands the data to normalized(), which tidies the fields and collects the validation errors, and
 * a record with an id and metadata is built only if that succeeds. The JSON writers share one
 * field list through templates, so the tree form and the streamed form have the same keys in the
 * same order. Reading JSON only fills the fields; it does not run normalized().
 */
#include <brenvolta_core/employee.hpp>

#include "record_json.hpp"
#include "record_text.hpp"

namespace brenvolta_core::employee {

// Consumes the object, since it is callable only on an rvalue and moves the fields out. Tidying
// comes before checking, so the limits and the email test apply to the values that would be kept.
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

  // Errors are gathered rather than returned at the first one, so a caller can learn of an empty
  // last name and an invalid email together.
  ValidationErrors errors;
  if (d.last_name.empty()) errors.add("last_name", "required");
  if (d.email && !record_text::is_valid_email(*d.email)) errors.add("email", "invalid");
  // last_name is a plain string, so it is wrapped in an optional to fit the same table as the
  // optional fields.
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
    // Absent fields are skipped and the limit itself is allowed: a count of 200 passes for role,
    // 201 does not.
    if (limit.value && record_text::char_count(*limit.value) > limit.limit) {
      errors.add_too_long(limit.field, limit.limit);
    }
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

std::string EmployeeData::display_name() const {
  if (first_name) return *first_name + " " + last_name;
  return last_name;
}

std::expected<Employee, ValidationErrors> Employee::create(const OperationContext& ctx,
                                                           EmployeeData data) {
  EmployeeId id = EmployeeId::new_id();
  auto normalized = std::move(data).normalized();
  if (!normalized) return std::unexpected(std::move(normalized).error());
  return Employee{id, ctx.organization_id, std::move(*normalized), RecordMeta::created(ctx)};
}

namespace {

// Sink is json::TreeMembers or json::Writer. A field added here also has to go into
// add_data_fields, or it will be written but not read back.
template <typename Sink>
void write_data(Sink& out, const EmployeeData& d) {
  out.field("first_name", d.first_name);
  out.field("last_name", d.last_name);
  out.field("role", d.role);
  out.field("email", d.email);
  out.field("phone", d.phone);
  out.field("notes", d.notes);
}

template <typename Sink>
void write_record(Sink& out, const Employee& employee) {
  out.field("id", employee.id);
  out.field("organization_id", employee.organization_id);
  write_data(out, employee.data);
  record_json::write_meta(out, employee.meta);
}

void add_data_fields(json::ObjectReader& reader, EmployeeData& d) {
  reader.optional("first_name", d.first_name)
      .required("last_name", d.last_name)
      .optional("role", d.role)
      .optional("email", d.email)
      .optional("phone", d.phone)
      .optional("notes", d.notes);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const EmployeeData& data) {
  json::set_object(out, data, write_data<json::TreeMembers>);
}

void write_json(json::Writer& out, const EmployeeData& data) {
  json::write_object(out, data, write_data<json::Writer>);
}

void to_json(nlohmann::ordered_json& out, const Employee& employee) {
  json::set_object(out, employee, write_record<json::TreeMembers>);
}

void write_json(json::Writer& out, const Employee& employee) {
  json::write_object(out, employee, write_record<json::Writer>);
}

Result<void> read_json(const json::Node& in, EmployeeData& out) {
  json::ObjectReader reader(in, "EmployeeData");
  add_data_fields(reader, out);
  return reader.finish();
}

Result<void> read_json(const json::Node& in, Employee& out) {
  json::ObjectReader reader(in, "Employee");
  // Data and metadata members sit on the same JSON level as the id, as write_record puts them, so
  // one reader goes through all three groups before finish().
  reader.required("id", out.id).required("organization_id", out.organization_id).flatten();
  add_data_fields(reader, out.data);
  reader.flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::employee
