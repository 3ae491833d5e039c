#include <brenvolta_core/vehicle.hpp>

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
  if (d.vin) d.vin = record_text::ascii_upper(record_text::remove_ascii(*d.vin, " -"));
  d.color = clean(d.color);
  d.notes = clean(d.notes);

  ValidationErrors errors;
  if (d.make.empty()) errors.add("make", "required");
  if (d.vin && !is_valid_vin(*d.vin)) errors.add("vin", "invalid");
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
  for (const auto& limit : limits) {
    if (limit.value && record_text::char_count(*limit.value) > limit.limit) {
      errors.add(limit.field, "too_long");
    }
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

}  // namespace brenvolta_core::vehicle
