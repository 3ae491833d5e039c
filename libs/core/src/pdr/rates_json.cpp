/*
 * Converts the rate types to and from JSON. Enums travel as their names: writing takes them from
 * name(), while reading uses the tables below, so the two sets of spellings must agree. Rates are
 * written through one shared member list for both the tree and the text output, and the settings
 * embed them under "rates". No function here checks amounts or percentages against their ranges;
 * that is the job of validate().
 */
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/pdr/rates.hpp>

namespace brenvolta_core::pdr {

namespace {

// Pairs each name with its enumerator, so the order is free here, unlike in the table behind
// name(). A new unit needs an entry in both, or it could be written but not read back.
constexpr json::Variant<LabourUnit> kLabourUnitNames[] = {
    {LabourUnit::Hours, "hours"}, {LabourUnit::Aw10, "aw10"}, {LabourUnit::Aw12, "aw12"}};
constexpr json::Variant<RateKind> kRateKindNames[] = {{RateKind::GeneralPdr, "general_pdr"},
                                                      {RateKind::Labour, "labour"},
                                                      {RateKind::Paint, "paint"},
                                                      {RateKind::ExtraWork, "extra_work"}};

// One list for both sinks. A key added or renamed here needs the same change in the reader of
// Rates.
template <typename Sink>
void write_rates(Sink& out, const Rates& rates) {
  out.field("general_pdr", rates.general_pdr);
  out.field("labour", rates.labour);
  out.field("paint", rates.paint);
  out.field("paint_material_percent", rates.paint_material_percent);
  out.field("extra_work", rates.extra_work);
  out.field("incidentals", rates.incidentals);
  out.field("rental_car_per_day", rates.rental_car_per_day);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, LabourUnit unit) {
  out = std::string(name(unit));
}

void to_json(nlohmann::ordered_json& out, RateKind kind) {
  out = std::string(name(kind));
}

void to_json(nlohmann::ordered_json& out, const Rates& rates) {
  json::set_object(out, rates, write_rates<json::TreeMembers>);
}

void write_json(json::Writer& out, LabourUnit unit) {
  out.string(name(unit));
}

void write_json(json::Writer& out, RateKind kind) {
  out.string(name(kind));
}

void write_json(json::Writer& out, const Rates& rates) {
  json::write_object(out, rates, write_rates<json::Writer>);
}

void to_json(nlohmann::ordered_json& out, const PdrSettings& settings) {
  // Starts from an empty object, so earlier content of `out` is dropped; ordered_json then keeps
  // the members in the order of these assignments.
  out = nlohmann::ordered_json::object();
  out["hourly_rate"] = settings.hourly_rate;
  out["labour_unit"] = settings.labour_unit;
  out["aluminium_surcharge_percent"] = settings.aluminium_surcharge_percent;
  out["adhesive_surcharge_percent"] = settings.adhesive_surcharge_percent;
  out["consumables_percent"] = settings.consumables_percent;
  out["rates"] = settings.rates;
}

Result<void> read_json(const json::Node& in, LabourUnit& out) {
  return json::read_enum(in, kLabourUnitNames, out);
}

Result<void> read_json(const json::Node& in, RateKind& out) {
  return json::read_enum(in, kRateKindNames, out);
}

Result<void> read_json(const json::Node& in, Rates& out) {
  // Each key is registered as defaulted, in contrast to the settings below, whose own values are
  // required.
  return json::ObjectReader(in, "Rates")
      .defaulted("general_pdr", out.general_pdr)
      .defaulted("labour", out.labour)
      .defaulted("paint", out.paint)
      .defaulted("paint_material_percent", out.paint_material_percent)
      .defaulted("extra_work", out.extra_work)
      .defaulted("incidentals", out.incidentals)
      .defaulted("rental_car_per_day", out.rental_car_per_day)
      .finish();
}

Result<void> read_json(const json::Node& in, PdrSettings& out) {
  // Just "rates" is defaulted; the hourly rate, the unit and the three percentages must be
  // supplied.
  return json::ObjectReader(in, "PdrSettings")
      .required("hourly_rate", out.hourly_rate)
      .required("labour_unit", out.labour_unit)
      .required("aluminium_surcharge_percent", out.aluminium_surcharge_percent)
      .required("adhesive_surcharge_percent", out.adhesive_surcharge_percent)
      .required("consumables_percent", out.consumables_percent)
      .defaulted("rates", out.rates)
      .finish();
}

}  // namespace brenvolta_core::pdr
