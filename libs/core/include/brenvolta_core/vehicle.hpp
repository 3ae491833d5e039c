#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

// Vehicles: the cars the workshop repairs, usually owned by a customer.
namespace brenvolta_core::vehicle {

// The editable fields of a vehicle, in the order of their JSON keys.
//
// normalized() rewrites the values:
//   - make: trimmed, stays a text even when empty;
//   - model, variant, color, notes: trimmed, absent when empty;
//   - registration_number: trimmed, absent when empty, every run of white
//     space collapsed to one blank, upper-cased with the full Unicode mapping
//     ("ß" becomes "SS");
//   - vin: trimmed, absent when empty, every blank and hyphen removed, ASCII
//     letters upper-cased (a VIN of only blanks and hyphens stays present as
//     an empty text and fails the VIN rule);
// then reports every violation at once, in this order:
//   1. ("make", "required") for an empty make;
//   2. ("vin", "invalid") unless 17 characters of 0-9 and A-Z without I, O, Q;
//   3. ("…", "too_long") for make, model, variant, color (100 characters each),
//      registration_number (20, counted after rewriting) and notes (10,000).
// The customer, the first registration and the mileage are not checked.
struct VehicleData {
  std::optional<CustomerId> customer_id;
  std::string make;
  std::optional<std::string> model;
  std::optional<std::string> variant;
  std::optional<std::string> registration_number;
  std::optional<std::string> vin;
  std::optional<CalendarDate> first_registration;
  std::optional<std::string> color;
  std::optional<std::uint32_t> mileage_km;
  std::optional<std::string> notes;

  std::expected<VehicleData, ValidationErrors> normalized() &&;
  std::expected<VehicleData, ValidationErrors> normalized() const& {
    return VehicleData(*this).normalized();
  }

  friend bool operator==(const VehicleData&, const VehicleData&) = default;
};

}  // namespace brenvolta_core::vehicle

namespace brenvolta_core {
using vehicle::VehicleData;
}  // namespace brenvolta_core
