/*
 * Checks the spelling, parsing and units per hour of labour units and rate kinds, then the field
 * errors that PdrSettings::validate gives back. The validation part is one table: a case's lambda
 * edits a default-constructed PdrSettings, and the resulting error list must equal the case's
 * list, order included. Validation must also leave the settings as they were.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/rates.hpp>
#include <functional>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr {
namespace {

using namespace pdr_test;

TEST(PdrNames, LabourUnitsAndRateKinds) {
  EXPECT_EQ(name(LabourUnit::Hours), "hours");
  EXPECT_EQ(name(LabourUnit::Aw10), "aw10");
  EXPECT_EQ(name(LabourUnit::Aw12), "aw12");
  EXPECT_EQ(units_per_hour(LabourUnit::Hours), 1u);
  EXPECT_EQ(units_per_hour(LabourUnit::Aw10), 10u);
  EXPECT_EQ(units_per_hour(LabourUnit::Aw12), 12u);
  EXPECT_EQ(unit_label(LabourUnit::Hours), "Std.");
  EXPECT_EQ(unit_label(LabourUnit::Aw12), "AW");
  EXPECT_EQ(parse_labour_unit("aw10"), LabourUnit::Aw10);
  // Parsing is case-sensitive: "aw10" is accepted, while "AW10" gives no value instead of being
  // folded to lower case.
  EXPECT_EQ(parse_labour_unit("AW10"), std::nullopt);
  for (RateKind kind : kRateKinds) EXPECT_EQ(parse_rate_kind(name(kind)), kind);
  EXPECT_EQ(name(RateKind::ExtraWork), "extra_work");
}

struct SettingsCase {
  const char* name;
  // Receives default settings and edits them in place, so a case names just the fields it cares
  // about and the rest keep their valid defaults.
  std::function<void(PdrSettings&)> change;
  std::vector<FieldError> errors;
};

TEST(PdrSettingsValidate, Table) {
  const SettingsCase cases[] = {
      {"all zero is valid", [](auto&) {}, {}},
      {"percentages at the bounds are valid",
       [](auto& s) {
         s.aluminium_surcharge_percent = dec("100");
         s.adhesive_surcharge_percent = dec("100.00");
         s.consumables_percent = dec("0.000");
         s.rates.paint_material_percent = dec("100");
       },
       {}},
      {"many decimal places are valid",
       [](auto& s) { s.consumables_percent = dec("12.3456789"); },
       {}},
      {"just above 100",
       [](auto& s) { s.aluminium_surcharge_percent = dec("100.5"); },
       {{"aluminium_surcharge_percent", "out_of_range"}}},
      {"negative percentage is out of range, not negative",
       [](auto& s) { s.aluminium_surcharge_percent = dec("-1"); },
       {{"aluminium_surcharge_percent", "out_of_range"}}},
      {"three faults in order",
       [](auto& s) {
         // Faults of both kinds are mixed here to show that validation carries on after the first
         // one and reports all three.
         s.hourly_rate = cents(-1);
         s.rates.labour = cents(-5);
         s.rates.paint_material_percent = dec("150");
       },
       {{"hourly_rate", "must_not_be_negative"},
        {"rates.labour", "must_not_be_negative"},
        {"rates.paint_material_percent", "out_of_range"}}},
      {"every field wrong, in the fixed order",
       [](auto& s) {
         s.hourly_rate = cents(-1);
         s.aluminium_surcharge_percent = dec("100.01");
         s.adhesive_surcharge_percent = dec("-0.01");
         s.consumables_percent = dec("101");
         // The fourth initializer is the percentage, yet its error is expected last, after the six
         // money rates. Reports therefore don't follow the order of these initializers.
         s.rates =
             Rates{cents(-1), cents(-1), cents(-1), dec("-1"), cents(-1), cents(-1), cents(-1)};
       },
       {{"hourly_rate", "must_not_be_negative"},
        {"aluminium_surcharge_percent", "out_of_range"},
        {"adhesive_surcharge_percent", "out_of_range"},
        {"consumables_percent", "out_of_range"},
        {"rates.general_pdr", "must_not_be_negative"},
        {"rates.labour", "must_not_be_negative"},
        {"rates.paint", "must_not_be_negative"},
        {"rates.extra_work", "must_not_be_negative"},
        {"rates.incidentals", "must_not_be_negative"},
        {"rates.rental_car_per_day", "must_not_be_negative"},
        {"rates.paint_material_percent", "out_of_range"}}},
  };
  for (const auto& c : cases) {
    PdrSettings settings;
    c.change(settings);
    // Copied after the edit and before validate, so that a validate which rounded or clamped a
    // value would show up as a difference.
    const PdrSettings before = settings;
    EXPECT_EQ(fields(settings.validate()), c.errors) << c.name;
    EXPECT_EQ(settings, before) << c.name;
    // Compares the written form as well, which catches a change that shows only in the text even
    // if equality ignores it.
    EXPECT_EQ(settings.consumables_percent.to_string(), before.consumables_percent.to_string());
  }
}

}  // namespace
}  // namespace brenvolta_core::pdr
