/*
 * Names, converts and checks the rates used for pricing. Enum names are looked up by enumerator
 * value and parsed by searching the same table. Validation collects the broken fields instead of
 * stopping at the first one, with the settings passing their error list on to the nested rates.
 */
#include <brenvolta_core/pdr/rates.hpp>

namespace brenvolta_core::pdr {

namespace {

// The order must follow both the enumerator values, used by name(), and kLabourUnits, used by the
// parser.
constexpr std::array<std::string_view, 3> kLabourUnitNames = {"hours", "aw10", "aw12"};
constexpr std::array<std::string_view, 4> kRateKindNames = {"general_pdr", "labour", "paint",
                                                            "extra_work"};

}  // namespace

std::string_view name(LabourUnit unit) {
  return kLabourUnitNames[static_cast<std::size_t>(unit)];
}

std::optional<LabourUnit> parse_labour_unit(std::string_view name) {
  for (std::size_t i = 0; i < kLabourUnitNames.size(); ++i) {
    if (kLabourUnitNames[i] == name) return kLabourUnits[i];
  }
  return std::nullopt;
}

// Converts hours to units by multiplication: 1.5 hours are 15 units at Aw10 and 18 units at Aw12.
unsigned units_per_hour(LabourUnit unit) {
  switch (unit) {
    case LabourUnit::Hours:
      return 1;
    case LabourUnit::Aw10:
      return 10;
    case LabourUnit::Aw12:
      return 12;
  }
  // Reached just for a value outside the enumerators; it then counts as hours.
  return 1;
}

std::string_view unit_label(LabourUnit unit) {
  return unit == LabourUnit::Hours ? "Std." : "AW";
}

std::string_view name(RateKind kind) {
  return kRateKindNames[static_cast<std::size_t>(kind)];
}

std::optional<RateKind> parse_rate_kind(std::string_view name) {
  for (std::size_t i = 0; i < kRateKindNames.size(); ++i) {
    if (kRateKindNames[i] == name) return kRateKinds[i];
  }
  return std::nullopt;
}

// Both ends are allowed: 0 and 100 pass, -1 and 100.01 do not.
bool is_percent(const Decimal& percent) {
  return !percent.is_negative() && percent <= Decimal::from_i64(100);
}

Money Rates::rate(RateKind kind) const {
  switch (kind) {
    case RateKind::GeneralPdr:
      return general_pdr;
    case RateKind::Labour:
      return labour;
    case RateKind::Paint:
      return paint;
    case RateKind::ExtraWork:
      return extra_work;
  }
  return Money();
}

// Appends to the caller's list. The field names carry the "rates." prefix because the list also
// holds errors of the enclosing settings.
void Rates::validate(ValidationErrors& errors) const {
  const auto amount = [&](const char* field, Money value) {
    // Zero is a valid amount; just amounts below it are reported.
    if (value.cents() < 0) errors.add(field, "must_not_be_negative");
  };
  amount("rates.general_pdr", general_pdr);
  amount("rates.labour", labour);
  amount("rates.paint", paint);
  amount("rates.extra_work", extra_work);
  amount("rates.incidentals", incidentals);
  amount("rates.rental_car_per_day", rental_car_per_day);
  if (!is_percent(paint_material_percent)) {
    errors.add("rates.paint_material_percent", "out_of_range");
  }
}

ValidationErrors PdrSettings::validate() const {
  ValidationErrors errors;
  if (hourly_rate.cents() < 0) errors.add("hourly_rate", "must_not_be_negative");
  if (!is_percent(aluminium_surcharge_percent)) {
    errors.add("aluminium_surcharge_percent", "out_of_range");
  }
  if (!is_percent(adhesive_surcharge_percent)) {
    errors.add("adhesive_surcharge_percent", "out_of_range");
  }
  if (!is_percent(consumables_percent)) errors.add("consumables_percent", "out_of_range");
  rates.validate(errors);
  return errors;
}

}  // namespace brenvolta_core::pdr
