/*
 * Normalizes and validates vehicle data and converts vehicles to and from JSON. Vehicle::create
 * passes raw data through normalized, which first cleans the fields and then checks the cleaned
 * values, and adds the id, the organization and the metadata. write_data and write_record list the
 * members once for both the tree and the streaming output. add_data_fields is the reading
 * counterpart of write_data, so a new field has to be added to both.
 */
#include <brenvolta_core/vehicle.hpp>

#include "record_json.hpp"
#include "record_text.hpp"

namespace brenvolta_core::vehicle {

namespace {

// 17 characters of the ISO 3779 alphabet: 0-9 and A-Z without I, O and Q.
bool is_valid_vin(const std::string& vin) {
  if (vin.size() != 17) return false;
  for (char c : vin) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'A' && c <= 'Z' && c != 'I' && c != 'O' && c != 'Q';
    if (!digit && !letter) return false;
  }
  return true;
}

}  // namespace

std::expected<VehicleData, ValidationErrors> VehicleData::normalized() && {
  using validation::clean;
  // The data is moved out at once, so the object this is called on must not be relied on
  // afterwards, even when errors are returned.
  VehicleData d = std::move(*this);
  d.make = record_text::trim(d.make);
  d.model = clean(d.model);
  d.variant = clean(d.variant);
  d.registration_number = clean(d.registration_number);
  if (d.registration_number) {
    d.registration_number =
        record_text::to_upper(record_text::collapse_white_space(*d.registration_number));
  }
  d.vin = clean(d.vin);
  // Done before is_valid_vin runs, since that check accepts only uppercase letters and digits and
  // exactly 17 characters. An absent VIN is no error.
  if (d.vin) d.vin = record_text::ascii_upper(record_text::remove_ascii(*d.vin, " -"));
  d.color = clean(d.color);
  d.notes = clean(d.notes);

  ValidationErrors errors;
  if (d.make.empty()) errors.add("make", "required");
  if (d.vin && !is_valid_vin(*d.vin)) errors.add("vin", "invalid");
  // The table below refers to optionals while d.make is a plain string, so a named optional copy
  // gives its first row something to refer to.
  const std::optional<std::string> make = d.make;
  const struct {
    const char* field;
    const std::optional<std::string>& value;
    std::size_t limit;
  } limits[] = {
      {"make", make, 100},
      {"model", d.model, 100},
      {"variant", d.variant, 100},
      {"color", d.color, 100},
      {"registration_number", d.registration_number, 20},
      {"notes", d.notes, 10'000},
  };
  // Absent values have no length to test. The limits apply to the cleaned text, and the loop goes
  // on after a hit, so one call reports each field that is too long.
  for (const auto& limit : limits) {
    if (limit.value && record_text::char_count(*limit.value) > limit.limit) {
      errors.add_too_long(limit.field, limit.limit);
    }
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

std::string VehicleData::label() const {
  std::string text = make;
  // Absent parts leave no separator behind: make "A" with no model and registration number "12"
  // gives "A · 12".
  for (const auto& part : {model, registration_number}) {
    if (part) text += " \u00b7 " + *part;
  }
  return text;
}

std::expected<Vehicle, ValidationErrors> Vehicle::create(const OperationContext& ctx,
                                                         VehicleData data) {
  VehicleId id = VehicleId::new_id();
  // Rejected data yields the list of errors and no record. The organization comes from the
  // context, not from the data.
  auto normalized = std::move(data).normalized();
  if (!normalized) return std::unexpected(std::move(normalized).error());
  return Vehicle{id, ctx.organization_id, std::move(*normalized), RecordMeta::created(ctx)};
}

namespace {

template <typename Sink>
void write_data(Sink& out, const VehicleData& d) {
  out.field("customer_id", d.customer_id);
  out.field("make", d.make);
  out.field("model", d.model);
  out.field("variant", d.variant);
  out.field("registration_number", d.registration_number);
  out.field("vin", d.vin);
  out.field("first_registration", d.first_registration);
  out.field("color", d.color);
  out.field("mileage_km", d.mileage_km);
  out.field("notes", d.notes);
}

template <typename Sink>
void write_record(Sink& out, const Vehicle& vehicle) {
  out.field("id", vehicle.id);
  out.field("organization_id", vehicle.organization_id);
  write_data(out, vehicle.data);
  record_json::write_meta(out, vehicle.meta);
}

void add_data_fields(json::ObjectReader& reader, VehicleData& d) {
  reader.optional("customer_id", d.customer_id)
      .required("make", d.make)
      .optional("model", d.model)
      .optional("variant", d.variant)
      .optional("registration_number", d.registration_number)
      .optional("vin", d.vin)
      .optional("first_registration", d.first_registration)
      .optional("color", d.color)
      .optional("mileage_km", d.mileage_km)
      .optional("notes", d.notes);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const VehicleData& data) {
  json::set_object(out, data, write_data<json::TreeMembers>);
}

void write_json(json::Writer& out, const VehicleData& data) {
  json::write_object(out, data, write_data<json::Writer>);
}

void to_json(nlohmann::ordered_json& out, const Vehicle& vehicle) {
  json::set_object(out, vehicle, write_record<json::TreeMembers>);
}

void write_members(json::Writer& out, const Vehicle& vehicle) {
  // Writes the members without going through write_object, unlike write_json below, so they belong
  // to whatever object the caller is writing.
  write_record(out, vehicle);
}

void write_json(json::Writer& out, const Vehicle& vehicle) {
  json::write_object(out, vehicle, write_record<json::Writer>);
}

Result<void> read_json(const json::Node& in, VehicleData& out) {
  // Reading neither cleans the text nor checks the VIN or the lengths; that is left to normalized,
  // which create runs.
  json::ObjectReader reader(in, "VehicleData");
  add_data_fields(reader, out);
  return reader.finish();
}

Result<void> read_json(const json::Node& in, Vehicle& out) {
  json::ObjectReader reader(in, "Vehicle");
  // The data and metadata fields are read from the same object as the ids, not from nested ones,
  // which mirrors the flat layout of write_record.
  reader.required("id", out.id).required("organization_id", out.organization_id).flatten();
  add_data_fields(reader, out.data);
  reader.flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::vehicle
