/*
 * Checks the estimate calculation in integer cents, from single rounding steps up to the net
 * total. Small builders assemble input data, which goes through the whole calculation or through
 * the percentage and item functions on their own. One worked example fixes every total and the
 * JSON form; tables then cover rounding, and further tests cover switches, missing rates and
 * overflow. Several later tests change a copy of the worked example, so altering it affects them
 * too.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/calculate.hpp>
#include <limits>
#include <nlohmann/json.hpp>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr {
namespace {

using namespace pdr_test;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

PanelEntry panel(Panel p, PanelPricing pricing, bool aluminium = false, bool adhesive = false) {
  PanelEntry e;
  e.panel = p;
  e.pricing = pricing;
  e.aluminium = aluminium;
  e.adhesive = adhesive;
  return e;
}

// Giving a rate makes a time item, priced from the rate table. Without one the item has a fixed
// unit price. The quantity is passed as text so that it stays an exact decimal.
EstimateItem item(ItemSection section, std::string_view quantity, std::int64_t unit_price,
                  std::optional<RateKind> rate = std::nullopt) {
  EstimateItem i;
  i.section = section;
  i.description = "Position";
  i.quantity = dec(quantity);
  i.unit_price = cents(unit_price);
  i.rate = rate;
  return i;
}

// The worked example: hours at 8500, aluminium 25 %, adhesive 10 %,
// consumables 5 % applied, a full rate table and all four incidentals.
CalculationData worked_example() {
  CalculationData d;
  d.labour_unit = LabourUnit::Hours;
  d.hourly_rate = cents(8500);
  d.aluminium_surcharge_percent = dec("25");
  d.adhesive_surcharge_percent = dec("10");
  d.consumables_percent = dec("5");
  d.apply_consumables = true;
  // The roof is 2.5 × 8500 = 21250, and 25 % of that is 5312.5, rounded to 5313. The bonnet has a
  // fixed price, so the hourly rate plays no part and only the adhesive 10 % is added.
  d.panels = {panel(Panel::Dach, PanelLabour{dec("2.5")}, true),
              panel(Panel::Motorhaube, PanelPrice{cents(15000)}, false, true)};
  // The labour item takes the rate table's 6000, giving 1.5 × 6000 = 9000, and not the hourly rate
  // of 8500. The paint item has no rate, so its unit price counts: 2 × 12345 = 24690. Parts must
  // stay last, because a later test removes it with pop_back.
  d.items = {item(ItemSection::Labour, "1.5", 0, RateKind::Labour),
             item(ItemSection::Paint, "2", 12345), item(ItemSection::Parts, "1", 4999)};
  // Half an hour of cavity labour at 5000 gives 2500, and two rental days at 3500 give 7000. With
  // the 1200 of material, extras come to 10700.
  d.incidentals = Incidentals{true, dec("0.5"), cents(1200), cents(0), dec("2"), false};
  Rates r;
  r.labour = cents(6000);
  r.paint = cents(7000);
  r.paint_material_percent = dec("20");
  r.incidentals = cents(5000);
  r.rental_car_per_day = cents(3500);
  d.rates = r;
  return d;
}

TEST(Calculate, WorkedExample) {
  const auto totals = calculate(worked_example());
  // The message is streamed only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(totals.has_value()) << totals.error().message();
  // Cavity labour and rental car are already inside extras and must not be added again. The net
  // total is 43063 + 9000 + 24690 + 4999 + 250 + 4938 + 10700 = 97640, where 250 is 5 % of the
  // parts (249.95) and 4938 is 20 % of the paint.
  const CalculationTotals expected{
      {{Panel::Dach, cents(21250), cents(5313), cents(26563)},
       {Panel::Motorhaube, cents(15000), cents(1500), cents(16500)}},
      {cents(9000), cents(24690), cents(4999)},
      cents(43063),  // dent_removal
      cents(9000),   // labour
      cents(24690),  // paint
      cents(4999),   // parts
      cents(250),    // consumables
      cents(2500),   // cavity_labour
      cents(4938),   // paint_material
      cents(7000),   // rental_car
      cents(10700),  // extras
      cents(97640),  // net_total
  };
  EXPECT_EQ(*totals, expected);

  // The ordered JSON type keeps insertion order, so the string comparison also fixes the order of
  // the keys and not just their values.
  nlohmann::ordered_json json = *totals;
  EXPECT_EQ(json.dump(),
            R"({"panel_lines":[{"panel":"dach","base":21250,"surcharge":5313,"total":26563},)"
            R"({"panel":"motorhaube","base":15000,"surcharge":1500,"total":16500}],)"
            R"("item_totals":[9000,24690,4999],"dent_removal":43063,"labour":9000,)"
            R"("paint":24690,"parts":4999,"consumables":250,"cavity_labour":2500,)"
            R"("paint_material":4938,"rental_car":7000,"extras":10700,"net_total":97640})");
}

TEST(Calculate, EmptyDataIsAllZero) {
  const auto totals = calculate(CalculationData{});
  ASSERT_TRUE(totals.has_value());
  // Without any input each total is 0 and both lists are empty, and the JSON still writes every
  // key.
  EXPECT_EQ(*totals, CalculationTotals{});
  nlohmann::ordered_json json = *totals;
  EXPECT_EQ(json.dump(),
            R"({"panel_lines":[],"item_totals":[],"dent_removal":0,"labour":0,"paint":0,)"
            R"("parts":0,"consumables":0,"cavity_labour":0,"paint_material":0,"rental_car":0,)"
            R"("extras":0,"net_total":0})");
}

struct PercentCase {
  std::int64_t amount;
  const char* percent;
  std::int64_t expected;
};

TEST(RoundPercent, HalvesAwayFromZero) {
  // Ties move away from zero on both sides: 500.5 becomes 501 and -500.5 becomes -501. Values just
  // under a tie go down: 0.05 % of 999 is 0.4995, so 0. Percentages may have many decimal places
  // and must not be rounded before use.
  const PercentCase cases[] = {
      {12345, "12.5", 1543}, {1001, "50", 501},       {-1001, "50", -501}, {4999, "5", 250},
      {1000, "0.1", 1},      {1000, "0.05", 1},       {999, "0.05", 0},    {0, "100", 0},
      {24690, "20", 4938},   {333, "33.333", 111},    {1, "50", 1},        {1, "49.99", 0},
      {21250, "25", 5313},   {100, "12.3456789", 12},
  };
  for (const auto& c : cases) {
    const auto got = round_percent(cents(c.amount), dec(c.percent));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->cents(), c.expected) << c.amount << " at " << c.percent;
  }
}

struct PanelCase {
  const char* name;
  LabourUnit unit;
  std::int64_t hourly_rate;
  PanelPricing pricing;
  bool aluminium, adhesive;
  const char *aluminium_percent, *adhesive_percent;
  std::int64_t base, surcharge;
};

TEST(Calculate, PanelLineRounding) {
  // The labour unit divides the hourly rate: 7 AW at 1/12 hour and 8500 is 4958.33, so 4958.
  // Percentages are added before rounding: 0.05 % and 0.05 % of 1000 give 1, whereas two separate
  // roundings of 0.5 would give 2. Fixed prices run with an hourly rate of 0 to show that they do
  // not depend on it.
  const PanelCase cases[] = {
      {"1.5 hours", LabourUnit::Hours, 8500, PanelLabour{dec("1.5")}, false, false, "0", "0", 12750,
       0},
      {"7 AW of 1/12 hour", LabourUnit::Aw12, 8500, PanelLabour{dec("7")}, false, false, "0", "0",
       4958, 0},
      {"15 AW of 1/10 hour", LabourUnit::Aw10, 8500, PanelLabour{dec("15")}, false, false, "0", "0",
       12750, 0},
      {"zero units", LabourUnit::Hours, 8500, PanelLabour{dec("0")}, true, true, "25", "10", 0, 0},
      {"zero hourly rate", LabourUnit::Hours, 0, PanelLabour{dec("3")}, true, false, "25", "0", 0,
       0},
      {"surcharge tie rounds up", LabourUnit::Hours, 0, PanelPrice{cents(1001)}, true, false, "50",
       "0", 1001, 501},
      {"both percentages added before one rounding", LabourUnit::Hours, 0, PanelPrice{cents(1000)},
       true, true, "0.05", "0.05", 1000, 1},
      {"a percentage applies only when marked", LabourUnit::Hours, 0, PanelPrice{cents(1000)},
       false, true, "50", "10", 1000, 100},
      {"1 AW of 1/12 at 1000 is 83.33", LabourUnit::Aw12, 1000, PanelLabour{dec("1")}, false, false,
       "0", "0", 83, 0},
      {"6 AW of 1/12 at 1 cent rounds half up", LabourUnit::Aw12, 1, PanelLabour{dec("6")}, false,
       false, "0", "0", 1, 0},
  };
  for (const auto& c : cases) {
    CalculationData d;
    d.labour_unit = c.unit;
    d.hourly_rate = cents(c.hourly_rate);
    d.aluminium_surcharge_percent = dec(c.aluminium_percent);
    d.adhesive_surcharge_percent = dec(c.adhesive_percent);
    // With a single panel the dent removal subtotal must equal that panel's total, which the last
    // check relies on.
    d.panels = {panel(Panel::Dach, c.pricing, c.aluminium, c.adhesive)};
    const auto t = calculate(d);
    ASSERT_TRUE(t.has_value()) << c.name;
    EXPECT_EQ(t->panel_lines[0].base.cents(), c.base) << c.name;
    EXPECT_EQ(t->panel_lines[0].surcharge.cents(), c.surcharge) << c.name;
    EXPECT_EQ(t->panel_lines[0].total.cents(), c.base + c.surcharge) << c.name;
    EXPECT_EQ(t->dent_removal.cents(), c.base + c.surcharge) << c.name;
  }
}

struct ItemCase {
  const char* name;
  LabourUnit unit;
  EstimateItem item;
  std::int64_t expected;
};

TEST(EstimateItemAmount, Table) {
  Rates r;
  r.general_pdr = cents(9000);
  r.labour = cents(8000);
  r.paint = cents(7000);
  r.extra_work = cents(1000);
  // Only time items are divided by the labour unit: 3 AW at 8000 is 3/12 × 8000 = 2000, while 1.5
  // × 1001 under the same unit stays 1501.5 and rounds to 1502. Each rate kind picks its own entry
  // of the table, as 2.5 AW of paint at 7000 gives 2.5/10 × 7000 = 1750.
  const ItemCase cases[] = {
      {"3 AW at 8000 per hour", LabourUnit::Aw12,
       item(ItemSection::Labour, "3", 0, RateKind::Labour), 2000},
      {"3 hours at 8000", LabourUnit::Hours, item(ItemSection::Labour, "3", 0, RateKind::Labour),
       24000},
      {"1 AW of 1/12 at 1000", LabourUnit::Aw12,
       item(ItemSection::Extras, "1", 0, RateKind::ExtraWork), 83},
      {"fixed price 1.5 x 1001 rounds away from zero", LabourUnit::Aw12,
       item(ItemSection::Parts, "1.5", 1001), 1502},
      {"fixed price 0.3333 x 1000", LabourUnit::Hours, item(ItemSection::Parts, "0.3333", 1000),
       333},
      {"time item ignores its unit price", LabourUnit::Aw10,
       item(ItemSection::Paint, "2.5", 99999, RateKind::Paint), 1750},
      {"general pdr rate", LabourUnit::Hours,
       item(ItemSection::Labour, "0.25", 0, RateKind::GeneralPdr), 2250},
  };
  for (const auto& c : cases) {
    const auto got = estimate_item_amount(c.item, r, c.unit);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->cents(), c.expected) << c.name;
  }
}

TEST(Calculate, RatesAndSwitches) {
  // A time item without a rate table totals 0.
  CalculationData d;
  // The unit price of 5000 must not step in for the missing rate, or the result would be 10000.
  d.items = {item(ItemSection::Paint, "2", 5000, RateKind::Paint)};
  EXPECT_EQ(calculate(d)->paint.cents(), 0);

  // Cavity labour: hourly rate without rates, the incidentals rate with them.
  CalculationData cavity;
  cavity.hourly_rate = cents(8500);
  cavity.labour_unit = LabourUnit::Aw12;  // hours are never divided
  cavity.incidentals.cavity_labour_enabled = true;
  cavity.incidentals.cavity_labour_hours = dec("2");
  // 2 × 8500 = 17000. Dividing by the labour unit would give 1417 instead.
  EXPECT_EQ(calculate(cavity)->cavity_labour.cents(), 17000);
  EXPECT_EQ(calculate(cavity)->extras.cents(), 17000);
  // A rate table that is present but holds no incidentals rate gives 0. The hourly rate is a
  // fallback only when there is no table at all.
  cavity.rates = Rates{};
  EXPECT_EQ(calculate(cavity)->cavity_labour.cents(), 0);
  cavity.incidentals.cavity_labour_enabled = false;
  // Dropping the table brings the hourly rate back into play, so the 0 that follows can come only
  // from the switch.
  cavity.rates = std::nullopt;
  EXPECT_EQ(calculate(cavity)->cavity_labour.cents(), 0);

  // Consumables only when applied, and only on parts.
  CalculationData c = worked_example();
  c.apply_consumables = false;
  EXPECT_EQ(calculate(c)->consumables.cents(), 0);
  c.apply_consumables = true;
  // Removes the parts item, the last in the worked example. Panels, labour and paint remain, yet
  // consumables must fall to 0.
  c.items.pop_back();
  EXPECT_EQ(calculate(c)->consumables.cents(), 0);

  // Paint material comes from the paint subtotal only, never from panels.
  CalculationData p = worked_example();
  p.items.clear();
  EXPECT_EQ(calculate(p)->paint_material.cents(), 0);

  // Rental days need no switch; extras items count into extras.
  CalculationData rent;
  rent.rates = Rates{};
  rent.rates->rental_car_per_day = cents(3500);
  rent.rates->extra_work = cents(6000);
  rent.incidentals.rental_days = dec("1.5");
  // The time item gives 0.5 × 6000 = 3000 and the fixed one 100. With 1.5 × 3500 = 5250 for the
  // rental car, extras are 8350, which is also the whole net total.
  rent.items = {item(ItemSection::Extras, "0.5", 0, RateKind::ExtraWork),
                item(ItemSection::Extras, "1", 100)};
  const auto t = calculate(rent);
  EXPECT_EQ(t->rental_car.cents(), 5250);
  EXPECT_EQ(t->extras.cents(), 3000 + 100 + 5250);
  EXPECT_EQ(t->net_total.cents(), 8350);
  EXPECT_EQ(t->labour.cents(), 0);
}

TEST(Calculate, OverflowFailsInsteadOfWrapping) {
  // The order of the tests matters: error() is read only once there is no value, and the code only
  // once the error is known to be a rule.
  const auto is_out_of_range = [](const Result<CalculationTotals>& r) {
    return !r.has_value() && r.error().get_if<Error::Rule>() &&
           r.error().get_if<Error::Rule>()->code == "amount_out_of_range";
  };
  CalculationData sum;
  // Each panel fits by itself, and the overflow comes when the two totals are added up.
  sum.panels = {panel(Panel::Dach, PanelPrice{cents(kMax)}),
                panel(Panel::Motorhaube, PanelPrice{cents(1)})};
  EXPECT_TRUE(is_out_of_range(calculate(sum)));

  CalculationData surcharge;
  // One percent of kMax fits as a surcharge, but base plus surcharge does not.
  surcharge.aluminium_surcharge_percent = dec("1");
  surcharge.panels = {panel(Panel::Dach, PanelPrice{cents(kMax)}, true)};
  EXPECT_TRUE(is_out_of_range(calculate(surcharge)));

  CalculationData product;
  product.items = {item(ItemSection::Parts, "2", kMax)};
  EXPECT_TRUE(is_out_of_range(calculate(product)));

  CalculationData net;
  // The two items belong to different sections, so both subtotals fit and only the net total
  // overflows.
  net.items = {item(ItemSection::Labour, "1", kMax), item(ItemSection::Parts, "1", 1)};
  EXPECT_TRUE(is_out_of_range(calculate(net)));

  CalculationData extras;
  extras.incidentals.cavity_material = cents(kMax);
  extras.incidentals.adhesive_material = cents(kMax);
  EXPECT_TRUE(is_out_of_range(calculate(extras)));

  CalculationData fits;
  // The largest amount itself is still allowed, which shows that the limit is not drawn too early.
  fits.items = {item(ItemSection::Labour, "1", kMax)};
  EXPECT_EQ(calculate(fits)->net_total.cents(), kMax);
}

}  // namespace
}  // namespace brenvolta_core::pdr
