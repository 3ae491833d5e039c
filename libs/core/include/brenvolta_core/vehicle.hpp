#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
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

  // The make, then model and registration number, those present, each after
  // " · " ("VW · Golf · K-AB 123"). Values as stored.
  std::string label() const;

  friend bool operator==(const VehicleData&, const VehicleData&) = default;
};

// A stored vehicle. Every vehicle the system writes has passed
// VehicleData::normalized. Vehicles are archived, never deleted.
struct Vehicle {
  VehicleId id;
  OrganizationId organization_id;
  VehicleData data;
  RecordMeta meta;

  // A new vehicle: a fresh id (minted before validation), the normalized
  // data, the context's organization and creation stamps (version 1, not
  // archived). The named customer is the services' concern.
  static std::expected<Vehicle, ValidationErrors> create(const OperationContext& ctx,
                                                         VehicleData data);

  friend bool operator==(const Vehicle&, const Vehicle&) = default;
};

// JSON forms. VehicleData is an object of its ten keys in declaration order,
// absent values written as null: the customer id as its text, the first
// registration as "YYYY-MM-DD", the mileage as an integer. Vehicle is one
// flat object: "id", "organization_id", the data's keys, then the RecordMeta
// keys.
//
// Reading VehicleData: only "make" is required; other keys may be missing or
// null; the mileage is an integer 0 to 4,294,967,295; unknown keys are
// ignored, repeated ones refused; an array of the ten values in declaration
// order is accepted too. Reading Vehicle: "id" and "organization_id" first,
// then the data's keys and the RecordMeta keys of the same object; only an
// object.
void to_json(nlohmann::ordered_json& out, const VehicleData& data);
void write_json(json::Writer& out, const VehicleData& data);
void to_json(nlohmann::ordered_json& out, const Vehicle& vehicle);
// The same JSON form written as text (the same bytes json::dump writes), and
// only its members, for an object that adds its own after them.
void write_json(json::Writer& out, const Vehicle& vehicle);
void write_members(json::Writer& out, const Vehicle& vehicle);
Result<void> read_json(const json::Node& in, VehicleData& out);
Result<void> read_json(const json::Node& in, Vehicle& out);

}  // namespace brenvolta_core::vehicle

namespace brenvolta_core {
using vehicle::Vehicle;
using vehicle::VehicleData;
}  // namespace brenvolta_core
