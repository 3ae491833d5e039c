/*
 * Fixes the JSON form of the settings and the rate table, both as written and as read, down to the
 * wording of errors. Reading has two routes, straight from text or from an already parsed value,
 * and they differ on repeated keys, surplus array elements and error positions. A table of inputs
 * is therefore run through both routes by check(), which compares each result with its expected
 * message. Success is written as "ok".
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/pdr/rates.hpp>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr {
namespace {

using namespace pdr_test;

// Compact and in declaration order, because one test expects this very text back. Adjacent
// literals are joined by the compiler, so the line breaks here are not part of the JSON.
constexpr const char* kSettings =
    R"({"hourly_rate":8500,"labour_unit":"aw10","aluminium_surcharge_percent":"25",)"
    R"("adhesive_surcharge_percent":"10.50","consumables_percent":"3.0","rates":)"
    R"({"general_pdr":9000,"labour":6000,"paint":7000,"paint_material_percent":"20",)"
    R"("extra_work":5500,"incidentals":5000,"rental_car_per_day":3500}})";

// Amounts are plain integers in cents while percentages are strings, which lets "10.50" and "3.0"
// keep their trailing zeros through reading and writing.
TEST(PdrSettingsJson, TextInDeclarationOrderValueSorted) {
  const auto settings = json::read_text<PdrSettings>(kSettings);
  ASSERT_TRUE(settings.has_value()) << settings.error().message();
  EXPECT_EQ(settings->labour_unit, LabourUnit::Aw10);
  EXPECT_EQ(settings->consumables_percent.to_string(), "3.0");
  EXPECT_EQ(settings->rates.rental_car_per_day.cents(), 3500);
  EXPECT_EQ(text_of(*settings), kSettings);
  // Going through a JSON value sorts the keys by name at both levels, so adhesive comes before
  // aluminium; only the direct text keeps declaration order.
  EXPECT_EQ(value_text_of(*settings),
            R"({"adhesive_surcharge_percent":"10.50","aluminium_surcharge_percent":"25",)"
            R"("consumables_percent":"3.0","hourly_rate":8500,"labour_unit":"aw10","rates":)"
            R"({"extra_work":5500,"general_pdr":9000,"incidentals":5000,"labour":6000,)"
            R"("paint":7000,"paint_material_percent":"20","rental_car_per_day":3500}})");
  EXPECT_EQ(json::read_value<PdrSettings>(nlohmann::json::parse(kSettings)).value(), *settings);
}

// The rates key may be absent and then reads as a table of zeros, while the unknown key "extra" is
// ignored. Writing adds the full zero table and does not bring "extra" back.
TEST(PdrSettingsJson, MissingRatesAreZeroAndWrittenInFull) {
  const auto settings = json::read_value<PdrSettings>(nlohmann::json::parse(
      R"({"hourly_rate":950,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
      R"("adhesive_surcharge_percent":"0","consumables_percent":"3","extra":{"a":[1]}})"));
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->hourly_rate.cents(), 950);
  EXPECT_EQ(settings->rates, Rates{});
  EXPECT_EQ(text_of(*settings),
            R"({"hourly_rate":950,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
            R"("adhesive_surcharge_percent":"0","consumables_percent":"3","rates":)"
            R"({"general_pdr":0,"labour":0,"paint":0,"paint_material_percent":"0",)"
            R"("extra_work":0,"incidentals":0,"rental_car_per_day":0}})");
}

// One input with the result expected from each route, "ok" standing for success.
struct Case {
  const char* name;
  const char* input;
  const char* value_message;  // read from a parsed value
  const char* text_message;   // read from text; nullptr: same reason with a position
};

// Runs one row through both routes. The two function pointers let the same comparison serve
// different types.
void check(const Case& c, std::string (*value)(std::string_view),
           std::string (*text)(std::string_view)) {
  EXPECT_EQ(value(c.input), c.value_message) << c.name;
  const std::string got = text(c.input);
  // An explicit text message is compared in full, position included. Without one, success must
  // match success, and an error must have the same reason followed by a position.
  if (c.text_message) {
    EXPECT_EQ(got, c.text_message) << c.name;
  } else if (std::string_view(c.value_message) == "ok") {
    EXPECT_EQ(got, "ok") << c.name;
  } else {
    // Searching backwards from index 0 can match only at the start, so this is a prefix test; the
    // line and column themselves are not compared.
    EXPECT_EQ(got.rfind(std::string(c.value_message) + " at line ", 0), 0u)
        << c.name << ": " << got;
  }
}

// The five required keys, for building cases.
#define REQUIRED                                                                  \
  R"("hourly_rate":950,"labour_unit":"hours","aluminium_surcharge_percent":"0",)" \
  R"("adhesive_surcharge_percent":"0","consumables_percent":"0")"

// REQUIRED has no braces and no trailing comma, so a case adds both around it. Among the rules:
// the first missing field in declaration order is named, 950.0 is refused as an amount although
// its fraction is zero, and rates may be absent but not null. Arrays are accepted in place of
// objects, and only rates may be left off the end of the settings array. With seven elements the
// parsed route knows the length, while the text route stops at the seventh, in column 29. A
// repeated key fails in column 147, its closing quote, before its value is read.
TEST(PdrSettingsJson, ReadingRules) {
  const Case cases[] = {
      {"only consumables missing",
       R"({"hourly_rate":1,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0"})",
       "missing field `consumables_percent`", nullptr},
      {"first missing in declaration order",
       R"({"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0"})",
       "missing field `hourly_rate`", nullptr},
      {"amount with a zero fraction",
       R"({"hourly_rate":950.0,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0"})",
       "invalid type: floating point `950.0`, expected i64", nullptr},
      {"amount as a fraction",
       R"({"hourly_rate":9.5,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0"})",
       "invalid type: floating point `9.5`, expected i64", nullptr},
      {"amount as a string",
       R"({"hourly_rate":"950","labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0"})",
       R"(invalid type: string "950", expected i64)", nullptr},
      {"percentage as a number",
       R"({"hourly_rate":950,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":3})",
       "invalid type: integer `3`, expected a Decimal type representing a fixed-point number",
       nullptr},
      {"percentage with a decimal comma",
       R"({"hourly_rate":950,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"3,5"})",
       R"(invalid value: string "3,5", expected a Decimal type representing a fixed-point number)",
       nullptr},
      {"percentage in exponent notation",
       R"({"hourly_rate":950,"labour_unit":"hours","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"1e1"})",
       "ok", nullptr},
      {"labour unit in capitals",
       R"({"hourly_rate":950,"labour_unit":"AW10","aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0"})",
       "unknown variant `AW10`, expected one of `hours`, `aw10`, `aw12`", nullptr},
      {"labour unit as a one-key object",
       R"({"hourly_rate":950,"labour_unit":{"aw12":null},"aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0"})",
       "ok", nullptr},
      {"rates null refused", "{" REQUIRED R"(,"rates":null})",
       "invalid type: null, expected struct Rates", nullptr},
      {"rates as an array of three", "{" REQUIRED R"(,"rates":[1,2,3]})", "ok", nullptr},
      {"settings as an array of four", R"([950,"hours","0","0"])",
       "invalid length 4, expected struct PdrSettings with 6 elements", nullptr},
      {"settings as an array of five", R"([950,"hours","0","0","0"])", "ok", nullptr},
      {"settings as an array of seven", R"([950,"hours","0","0","0",{},1])",
       "invalid length 7, expected fewer elements in array",
       "trailing characters at line 1 column 29"},
      {"repeated key: the later one counts in a parsed value",
       "{" REQUIRED R"(,"hourly_rate":100})", "ok",
       "duplicate field `hourly_rate` at line 1 column 147"},
  };
  for (const auto& c : cases) check(c, value_error<PdrSettings>, text_error<PdrSettings>);

  // An "ok" above says only that reading succeeded, so the next checks look at the values: 100
  // replaces the 950 given first.
  const auto later =
      json::read_value<PdrSettings>(nlohmann::json::parse("{" REQUIRED R"(,"hourly_rate":100})"));
  EXPECT_EQ(later->hourly_rate.cents(), 100);
  // A short array fills fields from the front, here the first three rates, and the other four stay
  // zero.
  const auto three =
      json::read_value<PdrSettings>(nlohmann::json::parse("{" REQUIRED R"(,"rates":[1,2,3]})"));
  EXPECT_EQ(three->rates, (Rates{cents(1), cents(2), cents(3), {}, {}, {}, {}}));
  // A labour unit given as an object with one key takes its value from the key, so the null is
  // merely a placeholder.
  EXPECT_EQ(json::read_value<PdrSettings>(
                nlohmann::json::parse(
                    R"({"hourly_rate":950,"labour_unit":{"aw12":null},)"
                    R"("aluminium_surcharge_percent":"0","adhesive_surcharge_percent":"0",)"
                    R"("consumables_percent":"0"})"))
                ->labour_unit,
            LabourUnit::Aw12);
}

// The rate table follows the same rule on its own: column 20 is the closing quote of the second
// "labour", while a parsed value holds each key just once and reads without error.
TEST(RatesJson, RepeatedKeyInCalculationTextIsRefused) {
  EXPECT_EQ(text_error<Rates>(R"({"labour":1,"labour":2})"),
            "duplicate field `labour` at line 1 column 20");
  EXPECT_EQ(value_error<Rates>(R"({"labour":1,"labour":2})"), "ok");
  // Eight elements are one more than the table has fields. The fourth is a string because the
  // percentage sits there, so the length is the sole thing wrong.
  EXPECT_EQ(value_error<Rates>("[1,2,3,\"4\",5,6,7,8]"),
            "invalid length 8, expected fewer elements in array");
}

}  // namespace
}  // namespace brenvolta_core::pdr
