/*
 * Checks how calculation data is tidied and validated in one step that returns either the cleaned
 * data or a list of field errors. Two tests look at the cleaned values, including which decimals
 * keep their trailing zeros. A large table then changes default data one rule at a time and
 * compares the complete error list, so number and order of errors are part of the contract. The
 * last tests cover the text names of sections, paint kinds and panels.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/calculation_data.hpp>
#include <functional>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr {
namespace {

using namespace pdr_test;

PanelEntry panel(Panel p, PanelPricing pricing = PanelPrice{cents(10000)}) {
  PanelEntry e;
  e.panel = p;
  e.pricing = pricing;
  return e;
}

// The defaults make an item that passes validation in every section, so a case needs to set only
// the field it is about.
EstimateItem item(ItemSection section, std::string description = "Position",
                  std::string_view quantity = "1") {
  EstimateItem i;
  i.section = section;
  i.description = std::move(description);
  i.quantity = dec(quantity);
  return i;
}

TEST(CalculationDataNormalized, EmptyListsAreValidAndUnchanged) {
  CalculationData data;
  data.hourly_rate = cents(8500);
  data.consumables_percent = dec("5.00");
  auto result = data.normalized();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, data);
  // Decimals compare by value, so the equality above would also hold for 5. Only the text shows
  // that the two places were kept.
  EXPECT_EQ(result->consumables_percent.to_string(), "5.00");
}

TEST(CalculationDataNormalized, CleansTextsAndQuantitiesOnly) {
  CalculationData data;
  PanelEntry with_note = panel(Panel::Dach, PanelLabour{dec("2.50")});
  with_note.note = "  Hagel \n";
  PanelEntry blank_note = panel(Panel::Motorhaube);
  // Optional texts that are blank after trimming become absent rather than empty. The same applies
  // to code and catalogue reference below.
  blank_note.note = " \t ";
  data.panels = {with_note, blank_note};
  EstimateItem a = item(ItemSection::Labour, "  Tür aus-/einbauen ", "2.500");
  a.code = "  TVL08 ";
  a.catalog_ref = "   ";
  EstimateItem b = item(ItemSection::Parts, "Clips", "3.0");
  // A no-break space on its own also counts as blank, so trimming has to know more than the ASCII
  // spaces.
  b.code = "\u00a0";
  b.catalog_ref = " st-t-tvl-01 ";
  data.items = {a, b};
  data.incidentals.cavity_labour_hours = dec("0.50");
  data.aluminium_surcharge_percent = dec("25.0");

  // The data is moved from here, so the checks below read only the result.
  auto result = std::move(data).normalized();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->panels[0].note, "Hagel");
  EXPECT_EQ(result->panels[1].note, std::nullopt);
  EXPECT_EQ(result->panels[0].pricing, PanelPricing(PanelLabour{dec("2.5")}));
  // The comparison above accepts 2.5 for 2.50, so this one is needed to show that panel units keep
  // their places. Item quantities are treated differently: 2.500 becomes 2.5 and 3.0 becomes 3.
  EXPECT_EQ(std::get<PanelLabour>(result->panels[0].pricing).units.to_string(), "2.50");
  EXPECT_EQ(result->items[0].description, "Tür aus-/einbauen");
  EXPECT_EQ(result->items[0].code, "TVL08");
  EXPECT_EQ(result->items[0].catalog_ref, std::nullopt);
  EXPECT_EQ(result->items[0].quantity.to_string(), "2.5");
  EXPECT_EQ(result->items[1].quantity.to_string(), "3");
  EXPECT_EQ(result->items[1].code, std::nullopt);
  EXPECT_EQ(result->items[1].catalog_ref, "st-t-tvl-01");
  EXPECT_EQ(result->incidentals.cavity_labour_hours.to_string(), "0.50");
  EXPECT_EQ(result->aluminium_surcharge_percent.to_string(), "25.0");
}

// The change is applied to default data, which is valid by itself. An empty error list means that
// the changed data must pass.
struct Case {
  const char* name;
  std::function<void(CalculationData&)> change;
  std::vector<FieldError> errors;
};

TEST(CalculationDataNormalized, ValidationTable) {
  const Case cases[] = {
      {"three entries for one panel give two duplicates",
       [](auto& d) {
         // The first entry is fine and each repeat after it adds one error, so three entries give
         // two.
         d.panels = {panel(Panel::Dach), panel(Panel::Dach), panel(Panel::Dach)};
       },
       {{"panels", "duplicate"}, {"panels", "duplicate"}}},
      {"labour units with two places and zero are valid",
       [](auto& d) {
         // Zero units are allowed for a panel, unlike the quantity of an item, which must be above
         // zero.
         d.panels = {panel(Panel::Dach, PanelLabour{dec("1.25")}),
                     panel(Panel::Motorhaube, PanelLabour{dec("0")})};
       },
       {}},
      {"labour units with three places",
       [](auto& d) { d.panels = {panel(Panel::Dach, PanelLabour{dec("1.255")})}; },
       {{"panels.units", "invalid"}}},
      {"labour units held with a third zero place",
       [](auto& d) { d.panels = {panel(Panel::Dach, PanelLabour{dec("1.250")})}; },
       {{"panels.units", "invalid"}}},
      {"negative labour units",
       [](auto& d) { d.panels = {panel(Panel::Dach, PanelLabour{dec("-1")})}; },
       {{"panels.units", "invalid"}}},
      {"negative panel price",
       [](auto& d) { d.panels = {panel(Panel::Dach, PanelPrice{cents(-1)})}; },
       {{"panels.price", "must_not_be_negative"}}},
      {"panel note of 500 characters passes, 501 fail",
       [](auto& d) {
         // The letter takes two bytes in UTF-8, so 500 of them are 1000 bytes. The first note
         // passes only if the limit counts characters, and the single expected error belongs to
         // the second.
         d.panels = {panel(Panel::Dach), panel(Panel::TuerVl)};
         d.panels[0].note = repeat("ü", 500);
         d.panels[1].note = repeat("ü", 501);
       },
       {{"panels.note", "too_long"}}},
      {"blank description becomes empty and is required",
       [](auto& d) { d.items = {item(ItemSection::Labour, "   ")}; },
       {{"items.description", "required"}}},
      {"description of 500 passes, 501 fail",
       [](auto& d) {
         d.items = {item(ItemSection::Labour, repeat("ß", 500)),
                    item(ItemSection::Labour, repeat("ß", 501))};
       },
       {{"items.description", "too_long"}}},
      {"code of 51 characters",
       [](auto& d) {
         d.items = {item(ItemSection::Labour)};
         d.items[0].code = repeat("x", 51);
       },
       {{"items.code", "too_long"}}},
      {"quantity with five places or zero or negative",
       [](auto& d) {
         // The three errors belong to a, b and c. 0.00001 is above zero but has more than four
         // places, and it gets the same code as zero. 1.50000 passes because its trailing zeros
         // are dropped before the places are counted.
         d.items = {item(ItemSection::Labour, "a", "0.00001"), item(ItemSection::Labour, "b", "0"),
                    item(ItemSection::Labour, "c", "-1"), item(ItemSection::Labour, "d", "0.0001"),
                    item(ItemSection::Labour, "e", "1.50000")};
       },
       {{"items.quantity", "must_be_positive"},
        {"items.quantity", "must_be_positive"},
        {"items.quantity", "must_be_positive"}}},
      {"negative unit price",
       [](auto& d) {
         d.items = {item(ItemSection::Parts)};
         d.items[0].unit_price = cents(-1);
       },
       {{"items.unit_price", "must_not_be_negative"}}},
      {"paint kind outside section paint",
       [](auto& d) {
         // Both items carry the same paint kind, and the one error comes from the labour item.
         d.items = {item(ItemSection::Labour), item(ItemSection::Paint)};
         d.items[0].paint_kind = PaintKind::Blend;
         d.items[1].paint_kind = PaintKind::Blend;
       },
       {{"items.paint_kind", "invalid"}}},
      {"allowed and refused rates per section",
       [](auto& d) {
         // The first four pairs are accepted and the last four refused. Labour takes two rate
         // kinds, paint and extras one each, and a parts item is refused with a labour rate.
         const std::pair<ItemSection, RateKind> combos[] = {
             {ItemSection::Labour, RateKind::GeneralPdr},
             {ItemSection::Labour, RateKind::Labour},
             {ItemSection::Paint, RateKind::Paint},
             {ItemSection::Extras, RateKind::ExtraWork},
             {ItemSection::Parts, RateKind::Labour},
             {ItemSection::Extras, RateKind::Labour},
             {ItemSection::Labour, RateKind::Paint},
             {ItemSection::Paint, RateKind::ExtraWork},
         };
         for (auto [section, rate] : combos) {
           d.items.push_back(item(section));
           d.items.back().rate = rate;
         }
       },
       {{"items.rate", "invalid"},
        {"items.rate", "invalid"},
        {"items.rate", "invalid"},
        {"items.rate", "invalid"}}},
      {"501 items: one too_many after the rate errors",
       [](auto& d) {
         // Going over the limit does not stop the checks of single items, so the empty description
         // is still reported. The count error comes last, after the one for the rates.
         d.items.assign(501, item(ItemSection::Parts));
         d.items[3].description = "";
         d.rates = Rates{};
         d.rates->paint = cents(-1);
       },
       {{"items.description", "required"},
        {"rates.paint", "must_not_be_negative"},
        {"items", "too_many"}}},
      {"500 items are allowed", [](auto& d) { d.items.assign(500, item(ItemSection::Parts)); }, {}},
      {"rental days with one place pass, two fail",
       [](auto& d) { d.incidentals.rental_days = dec("1.25"); },
       {{"incidentals.rental_days", "invalid"}}},
      {"half a rental day passes", [](auto& d) { d.incidentals.rental_days = dec("1.5"); }, {}},
      {"cavity hours: 2.50 passes, 2.500 fails",
       [](auto& d) { d.incidentals.cavity_labour_hours = dec("2.500"); },
       {{"incidentals.cavity_labour_hours", "invalid"}}},
      {"both materials negative give one error",
       [](auto& d) {
         // The two materials share one field name, and the pair is reported once instead of once
         // per amount.
         d.incidentals.cavity_material = cents(-1);
         d.incidentals.adhesive_material = cents(-1);
       },
       {{"incidentals", "must_not_be_negative"}}},
      {"every group of rules in its order",
       [](auto& d) {
         // Every group of rules is broken at the same time, so the expected list shows that
         // checking goes on after an error. It runs from the general rates and percentages through
         // panels, items and rate table to the incidentals.
         d.hourly_rate = cents(-1);
         // Percentages must lie between 0 and 100, and the three here miss that on either side:
         // 101, -1 and 100.1.
         d.aluminium_surcharge_percent = dec("101");
         d.adhesive_surcharge_percent = dec("-1");
         d.consumables_percent = dec("100.1");
         // The second entry repeats the panel, has three decimal places in its units and gets a
         // note that is too long. Its errors appear in that order.
         d.panels = {panel(Panel::Dach), panel(Panel::Dach, PanelLabour{dec("0.001")})};
         d.panels[1].note = repeat("a", 501);
         // A single item breaks six rules. Paint kind and paint rate are both refused because it
         // is in the parts section.
         EstimateItem bad = item(ItemSection::Parts, "", "0");
         bad.code = repeat("c", 51);
         bad.unit_price = cents(-1);
         bad.paint_kind = PaintKind::Other;
         bad.rate = RateKind::Paint;
         d.items = {bad};
         d.rates = Rates{};
         d.rates->rental_car_per_day = cents(-1);
         d.incidentals.cavity_labour_hours = dec("-1");
         // Set between the hours and the rental days, as its error also comes between theirs.
         d.incidentals.adhesive_material = cents(-3);
         d.incidentals.rental_days = dec("-0.5");
       },
       {{"hourly_rate", "must_not_be_negative"},
        {"aluminium_surcharge_percent", "out_of_range"},
        {"adhesive_surcharge_percent", "out_of_range"},
        {"consumables_percent", "out_of_range"},
        {"panels", "duplicate"},
        {"panels.units", "invalid"},
        {"panels.note", "too_long"},
        {"items.description", "required"},
        {"items.code", "too_long"},
        {"items.quantity", "must_be_positive"},
        {"items.unit_price", "must_not_be_negative"},
        {"items.paint_kind", "invalid"},
        {"items.rate", "invalid"},
        {"rates.rental_car_per_day", "must_not_be_negative"},
        {"incidentals.cavity_labour_hours", "invalid"},
        {"incidentals", "must_not_be_negative"},
        {"incidentals.rental_days", "invalid"}}},
  };
  for (const auto& c : cases) {
    CalculationData data;
    c.change(data);
    auto result = std::move(data).normalized();
    if (c.errors.empty()) {
      // The error text is streamed only on failure, when the result does hold an error. On success
      // error() is not evaluated.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().text();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      // Comparing whole lists catches missing, extra and reordered errors alike.
      EXPECT_EQ(fields(result.error()), c.errors) << c.name;
    }
  }
}

TEST(CalculationDataNames, SectionsAndPaintKinds) {
  EXPECT_EQ(parse_item_section("extras"), ItemSection::Extras);
  // Names are matched exactly, including upper and lower case.
  EXPECT_EQ(parse_item_section("Extras"), std::nullopt);
  EXPECT_EQ(name(PaintKind::SpotRepair), "spot_repair");
  // Each listed value must come back from its own name, so a new entry whose name cannot be parsed
  // fails here.
  for (PaintKind k : kPaintKinds) EXPECT_EQ(parse_paint_kind(name(k)), k);
  for (ItemSection s : kItemSections) EXPECT_EQ(parse_item_section(name(s)), s);
}

TEST(PanelTable, KeysLabelsAndOrder) {
  // Stops the test if the count is wrong, before front() and back() are read. The order of the
  // table counts too, running from the front bumper to the rear one.
  ASSERT_EQ(Panel::all().size(), 19u);
  EXPECT_EQ(Panel::all().front().key(), "stossfaenger_vorne");
  EXPECT_EQ(Panel::all().back().key(), "stossfaenger_hinten");
  EXPECT_EQ(Panel(Panel::Heckklappe).label(), "Heckklappe / Kofferraumdeckel");
  EXPECT_EQ(Panel(Panel::KotfluegelVl).label(), "Kotflügel vorne links");
  EXPECT_EQ(Panel(Panel::ASaeuleR).key(), "a_saeule_r");
  for (Panel p : Panel::all()) EXPECT_EQ(Panel::parse(p.key()), p);
  // A panel is parsed from its key, not its label, so the capitalised form is refused.
  EXPECT_EQ(Panel::parse("Dach"), std::nullopt);
}

}  // namespace
}  // namespace brenvolta_core::pdr
