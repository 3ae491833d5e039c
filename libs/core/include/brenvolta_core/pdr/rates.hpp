#pragma once

#include <array>
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The workshop's PDR prices: the hourly rate, the unit labour is entered in,
// surcharge and consumables percentages and the table of further rates.
// Percentages are exact decimals meaning percent (12.5 is 12.5 %), kept at the
// scale they were given.
namespace brenvolta_core::pdr {

// The unit of labour quantities: hours, or work units of 1/10 or 1/12 hour.
enum class LabourUnit : std::uint8_t { Hours, Aw10, Aw12 };

inline constexpr std::array<LabourUnit, 3> kLabourUnits = {LabourUnit::Hours, LabourUnit::Aw10,
                                                           LabourUnit::Aw12};

// "hours", "aw10", "aw12".
std::string_view name(LabourUnit unit);
std::optional<LabourUnit> parse_labour_unit(std::string_view name);
// How many units make an hour: 1, 10 or 12. Hours = quantity ÷ this.
unsigned units_per_hour(LabourUnit unit);
// The unit in line texts: "Std." for hours, "AW" for both work units.
std::string_view unit_label(LabourUnit unit);

// Which hourly rate of `Rates` prices a time item.
enum class RateKind : std::uint8_t { GeneralPdr, Labour, Paint, ExtraWork };

inline constexpr std::array<RateKind, 4> kRateKinds = {RateKind::GeneralPdr, RateKind::Labour,
                                                       RateKind::Paint, RateKind::ExtraWork};

// "general_pdr", "labour", "paint", "extra_work".
std::string_view name(RateKind kind);
std::optional<RateKind> parse_rate_kind(std::string_view name);

// The rate table. Amounts are cents per hour, except `rental_car_per_day`
// (cents per day). The default value (everything zero) is what a settings
// document without rates reads as and what a calculation without a rate
// table prices with.
struct Rates {
  Money general_pdr;
  Money labour;
  Money paint;
  Decimal paint_material_percent;
  Money extra_work;
  Money incidentals;
  Money rental_car_per_day;

  // The hourly rate that `kind` selects.
  Money rate(RateKind kind) const;

  // Appends the table's field errors to `errors`, every path starting with
  // "rates.": the six amounts in the order general_pdr, labour, paint,
  // extra_work, incidentals, rental_car_per_day ("must_not_be_negative"),
  // then paint_material_percent outside 0 … 100 ("out_of_range").
  void validate(ValidationErrors& errors) const;

  friend bool operator==(const Rates&, const Rates&) = default;
};

// The settings document "pdr.settings": defaults that a new calculation is
// filled from. A saved calculation carries its own copy of these values.
struct PdrSettings {
  Money hourly_rate;
  LabourUnit labour_unit = LabourUnit::Hours;
  Decimal aluminium_surcharge_percent;
  Decimal adhesive_surcharge_percent;
  Decimal consumables_percent;
  Rates rates;

  // Every field error, in this order: hourly_rate ("must_not_be_negative"),
  // the aluminium, adhesive and consumables percentages outside 0 … 100
  // ("out_of_range", a negative one too), then the rate table's errors.
  // Empty when valid; the record is never changed.
  ValidationErrors validate() const;

  friend bool operator==(const PdrSettings&, const PdrSettings&) = default;
};

// Whether a percentage lies between 0 and 100, both included, by value.
bool is_percent(const Decimal& percent);

// JSON forms. Written with every key, in declaration order; amounts as
// integers of cents, percentages as decimal strings at their held scale,
// enumerations by name. Reading takes the keys in any order and skips
// unknown ones; PdrSettings requires its first five keys (a missing `rates`
// reads as zero rates, a null one is refused); every key of Rates may be
// missing and then reads as zero. Both records also read from an array of
// their values in declaration order.
void to_json(nlohmann::ordered_json& out, LabourUnit unit);
void to_json(nlohmann::ordered_json& out, RateKind kind);
void to_json(nlohmann::ordered_json& out, const Rates& rates);
void to_json(nlohmann::ordered_json& out, const PdrSettings& settings);
void write_json(json::Writer& out, LabourUnit unit);
void write_json(json::Writer& out, RateKind kind);
void write_json(json::Writer& out, const Rates& rates);
Result<void> read_json(const json::Node& in, LabourUnit& out);
Result<void> read_json(const json::Node& in, RateKind& out);
Result<void> read_json(const json::Node& in, Rates& out);
Result<void> read_json(const json::Node& in, PdrSettings& out);

}  // namespace brenvolta_core::pdr
