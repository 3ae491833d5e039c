/*
 * Checks how calculation data is written to JSON and read back along two routes: straight between
 * struct and text, and through a parsed nlohmann::json value. One fully populated sample is
 * compared with an expected text for each route, then read back from both. The reading rules sit
 * in a table whose cases go through both readers. The two agree except that the text reader adds a
 * position to its messages, words a few of them differently, and refuses a repeated key that a
 * parsed value has already collapsed. Messages are compared literally, so a changed wording or
 * field order fails here.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/calculation_data.hpp>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr {
namespace {

using namespace pdr_test;

// The eight required keys of calculation data, without the closing brace.
#define HEAD                                                                         \
  R"({"labour_unit":"hours","hourly_rate":8500,"aluminium_surcharge_percent":"25",)" \
  R"("adhesive_surcharge_percent":"10","consumables_percent":"5","apply_consumables":true,)"

// What the writer emits for incidentals that the input never mentioned. The text closes the
// incidentals object but not the calculation around it, so whoever appends it must add the last
// brace.
constexpr const char* kDefaultIncidentals =
    R"("incidentals":{"cavity_labour_enabled":false,"cavity_labour_hours":"0",)"
    R"("cavity_material":0,"adhesive_material":0,"rental_days":"0",)"
    R"("itemize_on_documents":false})";

// HEAD ends in a comma after apply_consumables, so panels and items have to follow it directly.
// With these two the object has the keys it needs and nothing optional.
std::string minimal() {
  return HEAD R"("panels":[],"items":[]})";
}

// Builds the sample so that a lost or swapped field shows up in the text: one panel priced by
// labour and one by price, one item with its optional fields set and one with them unset.
// kFullText and kFullValueText spell out the same values, so a change here has to be made in both.
CalculationData full() {
  CalculationData d;
  d.labour_unit = LabourUnit::Aw12;
  d.hourly_rate = cents(8500);
  // The scale is part of the expected output: "25.00" must come back with its two zeros, while
  // "10" on the next line must not gain any.
  d.aluminium_surcharge_percent = dec("25.00");
  d.adhesive_surcharge_percent = dec("10");
  d.consumables_percent = dec("5");
  d.apply_consumables = true;
  PanelEntry roof;
  roof.panel = Panel::Dach;
  roof.aluminium = true;
  roof.dent_count = 12;
  roof.pricing = PanelLabour{dec("2.50")};
  // The quotes must be escaped in the output and the ß must pass through unescaped, so this one
  // note covers both.
  roof.note = "Hagel \"groß\"";
  PanelEntry hood;
  hood.panel = Panel::Motorhaube;
  hood.adhesive = true;
  // A negative amount is written and read as it stands. The hood leaves its dent count and note
  // unset, and both appear as null in the text.
  hood.pricing = PanelPrice{cents(-4500)};
  d.panels = {roof, hood};
  EstimateItem paint;
  paint.section = ItemSection::Paint;
  paint.code = "LK01";
  paint.description = "Lackierung";
  paint.panel = Panel::Dach;
  paint.quantity = dec("1.5");
  paint.unit_price = cents(0);
  paint.catalog_ref = "st-da-01";
  paint.paint_kind = PaintKind::SpotRepair;
  paint.rate = RateKind::Paint;
  // Leaves code, panel, catalog_ref, paint_kind and rate unset. The first three are written as
  // null, but paint_kind and rate disappear from the output altogether, which is why this item has
  // fewer keys than the paint item.
  EstimateItem part;
  part.section = ItemSection::Parts;
  part.description = "Clips";
  part.quantity = dec("2");
  part.unit_price = cents(150);
  d.items = {paint, part};
  // Filled by position: labour enabled, labour hours, cavity material, adhesive material, rental
  // days, itemize. Reordering the members of the struct would silently change what these values
  // mean.
  d.incidentals = Incidentals{true, dec("0.50"), cents(1200), cents(0), dec("1.5"), true};
  // The cent amounts run from 1 to 6 with the percentage in fourth place, so two exchanged rates
  // cannot produce the same text.
  d.rates = Rates{cents(1), cents(2), cents(3), dec("20.0"), cents(4), cents(5), cents(6)};
  return d;
}

// The directly written form, with keys in the same field order that the array forms below rely on
// for their positions.
constexpr const char* kFullText =
    R"({"labour_unit":"aw12","hourly_rate":8500,"aluminium_surcharge_percent":"25.00",)"
    R"("adhesive_surcharge_percent":"10","consumables_percent":"5","apply_consumables":true,)"
    R"("panels":[{"panel":"dach","aluminium":true,"adhesive":false,"dent_count":12,)"
    R"("pricing":{"kind":"labour","units":"2.50"},"note":"Hagel \"groß\""},)"
    R"({"panel":"motorhaube","aluminium":false,"adhesive":true,"dent_count":null,)"
    R"("pricing":{"kind":"price","amount":-4500},"note":null}],)"
    R"("items":[{"section":"paint","code":"LK01","description":"Lackierung","panel":"dach",)"
    R"("quantity":"1.5","unit_price":0,"catalog_ref":"st-da-01","paint_kind":"spot_repair",)"
    R"("rate":"paint"},{"section":"parts","code":null,"description":"Clips","panel":null,)"
    R"("quantity":"2","unit_price":150,"catalog_ref":null}],)"
    R"("incidentals":{"cavity_labour_enabled":true,"cavity_labour_hours":"0.50",)"
    R"("cavity_material":1200,"adhesive_material":0,"rental_days":"1.5",)"
    R"("itemize_on_documents":true},)"
    R"("rates":{"general_pdr":1,"labour":2,"paint":3,"paint_material_percent":"20.0",)"
    R"("extra_work":4,"incidentals":5,"rental_car_per_day":6}})";

// The same data by way of a JSON value. nlohmann::json keeps object keys sorted by default, so the
// keys are alphabetical at each depth; array elements keep their order, with the roof still before
// the hood.
constexpr const char* kFullValueText =
    R"({"adhesive_surcharge_percent":"10","aluminium_surcharge_percent":"25.00",)"
    R"("apply_consumables":true,"consumables_percent":"5","hourly_rate":8500,)"
    R"("incidentals":{"adhesive_material":0,"cavity_labour_enabled":true,)"
    R"("cavity_labour_hours":"0.50","cavity_material":1200,"itemize_on_documents":true,)"
    R"("rental_days":"1.5"},)"
    R"("items":[{"catalog_ref":"st-da-01","code":"LK01","description":"Lackierung",)"
    R"("paint_kind":"spot_repair","panel":"dach","quantity":"1.5","rate":"paint",)"
    R"("section":"paint","unit_price":0},{"catalog_ref":null,"code":null,)"
    R"("description":"Clips","panel":null,"quantity":"2","section":"parts","unit_price":150}],)"
    R"("labour_unit":"aw12",)"
    R"("panels":[{"adhesive":false,"aluminium":true,"dent_count":12,"note":"Hagel \"groß\"",)"
    R"("panel":"dach","pricing":{"kind":"labour","units":"2.50"}},{"adhesive":true,)"
    R"("aluminium":false,"dent_count":null,"note":null,"panel":"motorhaube",)"
    R"("pricing":{"amount":-4500,"kind":"price"}}],)"
    R"("rates":{"extra_work":4,"general_pdr":1,"incidentals":5,"labour":2,"paint":3,)"
    R"("paint_material_percent":"20.0","rental_car_per_day":6}})";

TEST(CalculationDataJson, BothFormsAndRoundTrips) {
  const CalculationData data = full();
  EXPECT_EQ(text_of(data), kFullText);
  EXPECT_EQ(value_text_of(data), kFullValueText);

  // ASSERT stops the test on a failed read, because the lines after it dereference the result.
  // Writing the data again also shows that scales such as "2.50" survive the trip.
  const auto from_text = json::read_text<CalculationData>(kFullText);
  ASSERT_TRUE(from_text.has_value()) << from_text.error().message();
  EXPECT_EQ(*from_text, data);
  EXPECT_EQ(text_of(*from_text), kFullText);
  // The input has sorted keys, yet the result is written in field order again: the key order of an
  // object carries no meaning for the reader.
  const auto from_value = json::read_value<CalculationData>(nlohmann::json::parse(kFullValueText));
  ASSERT_TRUE(from_value.has_value()) << from_value.error().message();
  EXPECT_EQ(text_of(*from_value), kFullText);
}

TEST(CalculationDataJson, MinimalObjectTakesDefaults) {
  const auto data = json::read_text<CalculationData>(minimal());
  ASSERT_TRUE(data.has_value()) << data.error().message();
  EXPECT_EQ(data->incidentals, Incidentals{});
  EXPECT_EQ(data->rates, std::nullopt);
  // Missing incidentals are written out in full with their defaults, whereas missing rates leave
  // no key behind. Reading and writing a minimal object therefore makes it longer.
  EXPECT_EQ(text_of(*data),
            HEAD R"("panels":[],"items":[],)" + std::string(kDefaultIncidentals) + "}");

  // A null counts as absent for rates. The same null for incidentals is an error, as the table of
  // reading rules shows.
  const auto null_rates =
      json::read_text<CalculationData>(HEAD R"("panels":[],"items":[],"rates":null})");
  ASSERT_TRUE(null_rates.has_value());
  EXPECT_EQ(null_rates->rates, std::nullopt);
  // An empty object is not the same as absence: it yields a present Rates with default members,
  // and these are written back as zeros. Treating the two alike would drop the distinction between
  // no rates and rates of zero.
  const auto empty_rates =
      json::read_text<CalculationData>(HEAD R"("panels":[],"items":[],"rates":{}})");
  ASSERT_TRUE(empty_rates.has_value());
  EXPECT_EQ(empty_rates->rates, Rates{});
  EXPECT_NE(text_of(*empty_rates).find(R"("rates":{"general_pdr":0,)"), std::string::npos);

  const auto empty_incidentals =
      json::read_text<CalculationData>(HEAD R"("panels":[],"items":[],"incidentals":{}})");
  EXPECT_EQ(empty_incidentals->incidentals, Incidentals{});
}

// Structs may also be given as arrays, with values matched to fields by position. How many may be
// left off the end differs per type, so each type gets its own shortest accepted form.
TEST(CalculationDataJson, ArrayForms) {
  const auto eight = json::read_value<CalculationData>(
      nlohmann::json::parse(R"(["hours",8500,"25","10","5",true,[],[]])"));
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(eight->incidentals, Incidentals{});
  EXPECT_EQ(eight->rates, std::nullopt);
  // With seven values the slot at index 7, items, is empty. The message reports that length but
  // names the full count of 10, although eight are enough.
  EXPECT_EQ(value_error<CalculationData>(R"(["hours",8500,"25","10","5",true,[]])"),
            "invalid length 7, expected struct CalculationData with 10 elements");
  // An array must carry a panel's note even when it is null, while an object may leave the key
  // out. Five values leave index 5 empty.
  EXPECT_EQ(
      value_error<CalculationData>(
          HEAD R"("panels":[["dach",true,false,null,{"kind":"price","amount":1}]],"items":[]})"),
      "invalid length 5, expected struct PanelEntry with 6 elements");

  // Seven values reach as far as catalog_ref; paint_kind and rate behind it may be missing. With
  // six values, catalog_ref itself is missing and the read fails, although an object may omit that
  // key.
  const auto item = json::read_text<EstimateItem>(R"(["parts",null,"Clips",null,"2",150,null])");
  ASSERT_TRUE(item.has_value()) << item.error().message();
  EXPECT_EQ(item->paint_kind, std::nullopt);
  EXPECT_EQ(item->rate, std::nullopt);
  EXPECT_EQ(value_error<EstimateItem>(R"(["parts",null,"Clips",null,"2",150])"),
            "invalid length 6, expected struct EstimateItem with 9 elements");
  // Incidentals can stop after two values because the rest fall back to defaults, as rental_days
  // shows.
  const auto incidentals = json::read_value<Incidentals>(nlohmann::json::parse(R"([true,"2"])"));
  ASSERT_TRUE(incidentals.has_value());
  EXPECT_TRUE(incidentals->cavity_labour_enabled);
  EXPECT_EQ(incidentals->cavity_labour_hours, dec("2"));
  EXPECT_EQ(incidentals->rental_days, Decimal());
}

// One input and the outcome expected from each reader. A successful read is expressed as the
// message "ok", so accepted and refused inputs can share a table.
struct Case {
  const char* name;
  std::string input;
  const char* value_message;
  const char* text_message;  // nullptr: the value message with a position
};

// Runs one case through both readers. The name is added to each failure, since the loop calling
// this gives no other hint of which case broke.
void check(const Case& c) {
  EXPECT_EQ(value_error<CalculationData>(c.input), c.value_message) << c.name;
  const std::string got = text_error<CalculationData>(c.input);
  // A separate text message is for cases where the readers truly differ, for example a repeated
  // key that passes as a parsed value but not as text.
  if (c.text_message) {
    EXPECT_EQ(got, c.text_message) << c.name;
  } else if (std::string_view(c.value_message) == "ok") {
    EXPECT_EQ(got, "ok") << c.name;
  } else {
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The message
    // must open the text and be followed by a position, whose numbers are left unchecked here.
    EXPECT_EQ(got.rfind(std::string(c.value_message) + " at line ", 0), 0u)
        << c.name << ": " << got;
  }
}

// Puts one entry into an otherwise valid calculation, so that a reported error comes from that
// entry. The entry is inserted unescaped and must be complete JSON.
std::string with_panel(std::string_view entry) {
  return HEAD R"("panels":[)" + std::string(entry) + R"(],"items":[]})";
}
std::string with_item(std::string_view item) {
  return HEAD R"("panels":[],"items":[)" + std::string(item) + "]}";
}
// Valid pricing for cases about other panel keys, so that pricing cannot be what fails.
constexpr const char* kPrice = R"({"kind":"price","amount":1})";

// Columns in the expected texts depend on the length of HEAD, which is 162 characters. Adding
// "panels":[ gives 172 and {"panel": gives 181, so a null panel starts at column 182. A second
// panels key after the two empty arrays ends at column 193. For a repeated kind the position is
// the closing brace of the pricing object, column 275, not the key itself. Any edit to HEAD shifts
// these numbers.
TEST(CalculationDataJson, ReadingRules) {
  // Some pairs mark a boundary. The dent count 4294967296 is one above the largest u32, and 3.0 is
  // refused although it is a whole number. When several keys are missing, the first in field order
  // is named. Pricing may be an array led by its tag: ["labour"] reports length 0 because the tag
  // is already taken off, while ["price",1,2] reports 3 with the tag counted. Reading does not
  // judge content, so an empty description and a price of -5 pass.
  const Case cases[] = {
      {"lacks panels and items", HEAD R"("rates":null})", "missing field `panels`", nullptr},
      {"lacks only apply_consumables",
       R"({"labour_unit":"hours","hourly_rate":1,"aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0","panels":[],"items":[]})",
       "missing field `apply_consumables`", nullptr},
      {"incidentals null", HEAD R"("panels":[],"items":[],"incidentals":null})",
       "invalid type: null, expected struct Incidentals", nullptr},
      {"incidental key null", HEAD R"("panels":[],"items":[],"incidentals":{"rental_days":null}})",
       "invalid type: null, expected a Decimal type representing a fixed-point number", nullptr},
      {"labour unit in capitals",
       R"({"labour_unit":"HOURS","hourly_rate":1,"aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":true,)"
       R"("panels":[],"items":[]})",
       "unknown variant `HOURS`, expected one of `hours`, `aw10`, `aw12`", nullptr},
      {"labour unit as a one-key object",
       R"({"labour_unit":{"aw10":null},"hourly_rate":1,"aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":true,)"
       R"("panels":[],"items":[]})",
       "ok", nullptr},
      {"labour unit as a number",
       R"({"labour_unit":3,"hourly_rate":1,"aluminium_surcharge_percent":"0",)"
       R"("adhesive_surcharge_percent":"0","consumables_percent":"0","apply_consumables":true,)"
       R"("panels":[],"items":[]})",
       "invalid type: integer `3`, expected string or map", "expected value at line 1 column 16"},
      {"panel without dent count and note",
       with_panel(R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":)" +
                  std::string(kPrice) + "}"),
       "ok", nullptr},
      {"panel null",
       with_panel(R"({"panel":null,"aluminium":true,"adhesive":false,"pricing":)" +
                  std::string(kPrice) + "}"),
       "invalid type: null, expected string or map", "expected value at line 1 column 182"},
      {"unknown panel key",
       with_panel(R"({"panel":"Dach","aluminium":true,"adhesive":false,"pricing":)" +
                  std::string(kPrice) + "}"),
       "unknown variant `Dach`, expected one of `stossfaenger_vorne`, `motorhaube`, "
       "`kotfluegel_vl`, `kotfluegel_vr`, `a_saeule_l`, `a_saeule_r`, `dach`, `dachholm_l`, "
       "`dachholm_r`, `tuer_vl`, `tuer_vr`, `tuer_hl`, `tuer_hr`, `schweller_l`, `schweller_r`, "
       "`seitenwand_hl`, `seitenwand_hr`, `heckklappe`, `stossfaenger_hinten`",
       nullptr},
      {"dent count -1",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"dent_count":-1,"pricing":)" +
           std::string(kPrice) + "}"),
       "invalid value: integer `-1`, expected u32", nullptr},
      {"dent count 2^32",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"dent_count":4294967296,"pricing":)" +
           std::string(kPrice) + "}"),
       "invalid value: integer `4294967296`, expected u32", nullptr},
      {"dent count 3.0",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"dent_count":3.0,"pricing":)" +
           std::string(kPrice) + "}"),
       "invalid type: floating point `3.0`, expected u32", nullptr},
      {"pricing with kind last",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"amount":4500,"kind":"price"}})"),
       "ok", nullptr},
      {"labour pricing with a stray amount",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"kind":"labour","amount":1,"units":"2"}})"),
       "ok", nullptr},
      {"pricing without kind",
       with_panel(R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"amount":1}})"),
       "missing field `kind`", nullptr},
      {"price without amount",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"kind":"price","units":"1"}})"),
       "missing field `amount`", nullptr},
      {"labour without units",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"kind":"labour"}})"),
       "missing field `units`", nullptr},
      {"tag in capitals",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"kind":"Price","amount":1}})"),
       "unknown variant `Price`, expected `price` or `labour`", nullptr},
      {"tag not a string",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"kind":1,"amount":1}})"),
       "invalid type: integer `1`, expected variant identifier", nullptr},
      {"kind twice",
       with_panel(
           R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":{"kind":"labour","kind":"price","amount":1}})"),
       "ok", "duplicate field `kind` at line 1 column 275"},
      {"pricing a string",
       with_panel(R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":"price"})"),
       R"(invalid type: string "price", expected internally tagged enum PanelPricing)", nullptr},
      {"pricing array",
       with_panel(R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":["price",4500]})"),
       "ok", nullptr},
      {"pricing empty array",
       with_panel(R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":[]})"),
       "missing field `kind`", nullptr},
      {"pricing array with only the tag",
       with_panel(R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":["labour"]})"),
       "invalid length 0, expected struct variant PanelPricing::Labour with 1 element", nullptr},
      {"pricing array of three",
       with_panel(R"({"panel":"dach","aluminium":true,"adhesive":false,"pricing":["price",1,2]})"),
       "invalid length 3, expected 2 elements in sequence", nullptr},
      {"item without paint kind and rate",
       with_item(R"({"section":"parts","description":"x","quantity":"2","unit_price":1})"), "ok",
       nullptr},
      {"paint kind null is absent",
       with_item(
           R"({"section":"paint","description":"x","quantity":"2","unit_price":1,"paint_kind":null,"rate":null})"),
       "ok", nullptr},
      {"quantity as a number",
       with_item(R"({"section":"parts","description":"x","quantity":2,"unit_price":1})"),
       "invalid type: integer `2`, expected a Decimal type representing a fixed-point number",
       nullptr},
      {"quantity with a decimal comma",
       with_item(R"({"section":"parts","description":"x","quantity":"2,5","unit_price":1})"),
       R"(invalid value: string "2,5", expected a Decimal type representing a fixed-point number)",
       nullptr},
      {"unit price as a fraction",
       with_item(R"({"section":"parts","description":"x","quantity":"2","unit_price":12.5})"),
       "invalid type: floating point `12.5`, expected i64", nullptr},
      {"unit price as a string",
       with_item(R"({"section":"parts","description":"x","quantity":"2","unit_price":"1250"})"),
       R"(invalid type: string "1250", expected i64)", nullptr},
      {"item lacks section and description", with_item(R"({"quantity":"2","unit_price":1})"),
       "missing field `section`", nullptr},
      {"unknown section",
       with_item(R"({"section":"misc","description":"x","quantity":"2","unit_price":1})"),
       "unknown variant `misc`, expected one of `labour`, `paint`, `parts`, `extras`", nullptr},
      {"unknown paint kind",
       with_item(
           R"({"section":"paint","description":"x","quantity":"2","unit_price":1,"paint_kind":"matt"})"),
       "unknown variant `matt`, expected one of `new_part`, `repair`, `surface`, `blend`, "
       "`spot_repair`, `other`",
       nullptr},
      {"unknown rate kind",
       with_item(
           R"({"section":"labour","description":"x","quantity":"2","unit_price":1,"rate":"night"})"),
       "unknown variant `night`, expected one of `general_pdr`, `labour`, `paint`, `extra_work`",
       nullptr},
      {"panels twice", HEAD R"("panels":[],"items":[],"panels":[]})", "ok",
       "duplicate field `panels` at line 1 column 193"},
      {"unknown keys at every depth are skipped",
       HEAD
       R"("panels":[{"panel":"dach","aluminium":true,"adhesive":false,"x":[{}],"pricing":{"kind":"price","amount":1,"y":null}}],"items":[],"z":{"a":[1,2]}})",
       "ok", nullptr},
      {"not valid data is read unchanged",
       with_item(R"({"section":"parts","description":"","quantity":"0","unit_price":-5})"), "ok",
       nullptr},
      {"calculation as a string", R"("x")",
       R"(invalid type: string "x", expected struct CalculationData)", nullptr},
  };
  for (const auto& c : cases) check(c);
}

TEST(CalculationDataJson, LaterKeyCountsInParsedValueAndUnknownKeysAreLost) {
  // The first panels value, [1], could not be read as a panel entry. Parsing keeps the last of two
  // equal keys, so the reader never meets it and the read succeeds.
  const auto later = json::read_value<CalculationData>(nlohmann::json::parse(
      HEAD R"("panels":[1],"items":[],"panels":[{"panel":"tuer_hr","aluminium":false,)"
           R"("adhesive":false,"pricing":["price",4500],"extra":1}]})"));
  ASSERT_TRUE(later.has_value()) << later.error().message();
  ASSERT_EQ(later->panels.size(), 1u);
  EXPECT_EQ(later->panels[0].panel, Panel::TuerHr);
  EXPECT_EQ(later->panels[0].pricing, PanelPricing(PanelPrice{cents(4500)}));
  // The unknown key was accepted on input but has no field to live in, so writing the data again
  // drops it.
  EXPECT_EQ(text_of(*later).find("extra"), std::string::npos);
}

}  // namespace
}  // namespace brenvolta_core::pdr
