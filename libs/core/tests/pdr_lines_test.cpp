/*
 * Checks how a calculation is turned into the draft lines of a document, and that those lines
 * agree with the totals. Small helpers build panels, items and expected lines; the example tests
 * then compare texts and cent amounts worked out by hand. The closing test draws random
 * calculations, normalizes them, and passes the same normalized data to calculate and
 * calculation_lines. Its rule is that the lines, each rounded by itself, sum exactly to the net
 * total, so a change to rounding on one side has to be matched on the other.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_core/pdr/calculation_lines.hpp>
#include <limits>
#include <random>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr {
namespace {

using namespace pdr_test;

// Leaves dent count, aluminium and adhesive at their defaults; tests set them on the returned
// entry when the text or price depends on them.
PanelEntry panel(Panel p, PanelPricing pricing) {
  PanelEntry e;
  e.panel = p;
  e.pricing = pricing;
  return e;
}

// Without a rate kind the unit price in cents counts; the tests that pass a rate kind leave the
// unit price at 0 and expect the amount to come from the rate table.
EstimateItem item(ItemSection section, std::string description, std::string_view quantity,
                  std::int64_t unit_price, std::optional<RateKind> rate = std::nullopt) {
  EstimateItem i;
  i.section = section;
  i.description = std::move(description);
  i.quantity = dec(quantity);
  i.unit_price = cents(unit_price);
  i.rate = rate;
  return i;
}

// The shape expected of a flat-rate line: quantity 1, unit "Pauschal", no discount, and the whole
// amount as unit price. The tax code is fixed, so it fits only calls made with U19.
DraftLine lump(std::string description, std::int64_t amount) {
  return DraftLine{std::move(description), dec("1"), "Pauschal", cents(amount), dec("0"), "U19"};
}

// Net of one draft line as the invoice calculation sees it: quantity × unit
// price, rounded once (no discount here).
std::int64_t line_net(const DraftLine& line) {
  const Decimal exact =
      line.quantity.checked_mul(Decimal::from_i64(line.unit_price.cents())).value();
  return Money::round_cents(exact).value().cents();
}

// Labels use a decimal comma, drop trailing zeros and have no thousands separator: 1000.5 becomes
// "1000,5". Negative zero loses its sign.
TEST(DecimalLabel, GermanPlainText) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.50", "1,5"},      {"2.00", "2"},     {"0.25", "0,25"}, {"12.5", "12,5"},
      {"1000.5", "1000,5"}, {"-0.50", "-0,5"}, {"0", "0"},       {"-0.00", "0"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(decimal_label(dec(in)), out) << in;
}

TEST(CalculationLines, EmptyCalculationHasNoLines) {
  const auto lines = calculation_lines(CalculationData{}, "U19");
  ASSERT_TRUE(lines.has_value());
  EXPECT_TRUE(lines->empty());
}

// A panel gives one flat-rate line, in the order of d.panels. The bracket lists dents, time,
// aluminium and adhesive technique in that order and is left out when there is nothing to say.
TEST(CalculationLines, PanelDescriptions) {
  CalculationData d;
  d.hourly_rate = cents(8500);
  d.labour_unit = LabourUnit::Hours;
  d.aluminium_surcharge_percent = dec("10");
  // 1.5 hours at 85.00 make 127.50, and the 10 percent aluminium surcharge brings that to 140.25,
  // hence 14025 below.
  PanelEntry door = panel(Panel::TuerVl, PanelLabour{dec("1.50")});
  door.dent_count = 4;
  door.aluminium = true;
  PanelEntry roof = panel(Panel::Dach, PanelPrice{cents(0)});
  // A dent count of 0 that was entered is printed as "0 Dellen", unlike the bonnet, whose count is
  // unset. The zero price doesn't suppress the line either.
  roof.dent_count = 0;
  roof.adhesive = true;
  d.panels = {panel(Panel::Motorhaube, PanelPrice{cents(15000)}), door, roof};
  const auto lines = calculation_lines(d, "U19");
  ASSERT_TRUE(lines.has_value());
  const std::vector<DraftLine> expected = {
      lump("Ausbeulen ohne Lackieren: Motorhaube", 15000),
      lump("Ausbeulen ohne Lackieren: Tür vorne links (4 Dellen, 1,5 Std., Aluminium)", 14025),
      lump("Ausbeulen ohne Lackieren: Dach (0 Dellen, Klebetechnik)", 0),
  };
  EXPECT_EQ(*lines, expected);

  // The same kind of quantity is labelled "AW" instead of "Std." once the labour unit is not
  // hours.
  d.labour_unit = LabourUnit::Aw12;
  d.panels = {panel(Panel::Dach, PanelLabour{dec("2.50")})};
  EXPECT_EQ(calculation_lines(d, "U19")->front().description,
            "Ausbeulen ohne Lackieren: Dach (2,5 AW)");
}

// An item without a rate kind keeps its quantity and unit price, has no unit, and gets its code in
// front of the description. One with a rate kind becomes a flat-rate line, with the quantity moved
// into the text.
TEST(CalculationLines, ItemLines) {
  CalculationData d;
  d.labour_unit = LabourUnit::Aw10;
  d.rates = Rates{};
  d.rates->paint = cents(7000);
  EstimateItem coded = item(ItemSection::Parts, "Clips Türverkleidung", "2", 150);
  coded.code = "T-TVL01";
  d.items = {coded, item(ItemSection::Paint, "Lackierung Dach", "2.5", 0, RateKind::Paint),
             item(ItemSection::Extras, "Transport", "1", 0, RateKind::ExtraWork)};
  const auto lines = calculation_lines(d, "U7");
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0], (DraftLine{"T-TVL01 Clips Türverkleidung", dec("2"), std::nullopt,
                                    cents(150), dec("0"), "U7"}));
  // With ten units to the hour, 2.5 AW are 0.25 hours, and at 70.00 that comes to 17.50.
  EXPECT_EQ((*lines)[1], (DraftLine{"Lackierung Dach (2,5 AW)", dec("1"), "Pauschal", cents(1750),
                                    dec("0"), "U7"}));
  // The rate for extra work was left at zero, yet the line still appears, with amount 0.
  EXPECT_EQ((*lines)[2].description, "Transport (1 AW)");
  EXPECT_EQ((*lines)[2].unit_price.cents(), 0);
}

// Lines come as items, paint material, consumables, then incidentals.
TEST(CalculationLines, WorkedExampleWithOneIncidentalsLine) {
  CalculationData d;
  d.hourly_rate = cents(8500);
  d.consumables_percent = dec("5");
  d.apply_consumables = true;
  d.items = {item(ItemSection::Paint, "Lack", "2", 12345),
             item(ItemSection::Parts, "Teil", "1", 4999)};
  d.incidentals = Incidentals{true, dec("0.5"), cents(1200), cents(0), dec("2"), false};
  d.rates = Rates{};
  d.rates->paint_material_percent = dec("20");
  d.rates->incidentals = cents(5000);
  d.rates->rental_car_per_day = cents(3500);

  auto lines = calculation_lines(d, "U19");
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 5u);
  // Paint items total 2 × 12345 = 24690 cents, of which 20 percent is 4938.
  EXPECT_EQ((*lines)[2], lump("Lackmaterial (20 % auf Lackierung)", 4938));
  // 5 percent of the single part at 4999 cents is 249.95, rounded to 250.
  EXPECT_EQ((*lines)[3], lump("Klein- und Verbrauchsmaterial (5 % auf Ersatzteile)", 250));
  // The sum of 0.5 hours × 5000, material 1200 and 2 days × 3500: 2500 + 1200 + 7000 = 10700.
  EXPECT_EQ((*lines)[4], lump("Nebenkosten", 10700));

  // Itemizing replaces the one sum with its parts, so five lines become seven. The adhesive
  // material is 0 and gets no line.
  d.incidentals.itemize_on_documents = true;
  lines = calculation_lines(d, "U19");
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 7u);
  EXPECT_EQ((*lines)[4], lump("Hohlraumschutz Lohn (0,5 Std.)", 2500));
  EXPECT_EQ((*lines)[5], lump("Hohlraumschutz Material", 1200));
  EXPECT_EQ((*lines)[6], lump("Leihwagen (2 Tage)", 7000));

  // The cavity labour text says hours whatever the labour unit.
  d.labour_unit = LabourUnit::Aw12;
  EXPECT_EQ((*calculation_lines(d, "U19"))[4].description, "Hohlraumschutz Lohn (0,5 Std.)");

  // No consumables when not applied; no paint material without a rate table.
  d.apply_consumables = false;
  d.rates = std::nullopt;
  d.incidentals = Incidentals{};
  lines = calculation_lines(d, "U19");
  ASSERT_EQ(lines->size(), 2u);
}

// The materials alone reach the limit here: max - 10 plus 5 still fits, while max - 10 plus 11 is
// one too many and must be reported as an error instead of wrapping around.
TEST(CalculationLines, IncidentalsSumOverflowFails) {
  CalculationData d;
  d.incidentals.cavity_material = cents(std::numeric_limits<std::int64_t>::max() - 10);
  d.incidentals.adhesive_material = cents(5);
  d.incidentals.rental_days = dec("0");
  ASSERT_TRUE(calculation_lines(d, "U19").has_value());
  d.incidentals.adhesive_material = cents(11);
  const auto lines = calculation_lines(d, "U19");
  ASSERT_FALSE(lines.has_value());
  EXPECT_EQ(lines.error().message(), "business rule violated: amount_out_of_range");
}

// Random valid calculations: the draft lines always add up to net_total.
TEST(CalculationLines, PropertyLinesAddUpToNetTotal) {
  // A fixed seed repeats the same sequence of raw random numbers in each run; both bounds of pick
  // are inclusive.
  std::mt19937_64 rng(20240611);
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  // Draws a whole number and places the decimal point, so decimal(5000, 2) ranges from 0.00 to
  // 50.00.
  const auto decimal = [&](std::int64_t max_units, unsigned places) {
    const std::int64_t scaled = pick(0, max_units);
    return Decimal::from_parts(false, static_cast<unsigned __int128>(scaled), places).value();
  };
  const LabourUnit units[] = {LabourUnit::Hours, LabourUnit::Aw10, LabourUnit::Aw12};
  // Combinations of section and rate kind used for items. The index ranges in pick(0, 2) and
  // pick(0, 7) must follow the length of these two tables.
  const std::pair<ItemSection, std::optional<RateKind>> kinds[] = {
      {ItemSection::Labour, std::nullopt},     {ItemSection::Labour, RateKind::GeneralPdr},
      {ItemSection::Labour, RateKind::Labour}, {ItemSection::Paint, std::nullopt},
      {ItemSection::Paint, RateKind::Paint},   {ItemSection::Parts, std::nullopt},
      {ItemSection::Extras, std::nullopt},     {ItemSection::Extras, RateKind::ExtraWork},
  };

  for (int round = 0; round < 400; ++round) {
    CalculationData d;
    d.labour_unit = units[pick(0, 2)];
    d.hourly_rate = cents(pick(0, 20000));
    d.aluminium_surcharge_percent = decimal(10000, 2);
    d.adhesive_surcharge_percent = decimal(1000, 1);
    d.consumables_percent = decimal(100000, 3);
    d.apply_consumables = pick(0, 1) == 1;
    for (Panel p : Panel::all()) {
      // Keeps about one panel in three, and no panel twice.
      if (pick(0, 2) != 0) continue;
      PanelEntry e;
      e.panel = p;
      e.aluminium = pick(0, 1) == 1;
      e.adhesive = pick(0, 1) == 1;
      if (pick(0, 1) == 1) e.dent_count = static_cast<std::uint32_t>(pick(0, 40));
      if (pick(0, 1) == 1) {
        e.pricing = PanelPrice{cents(pick(0, 100000))};
      } else {
        e.pricing = PanelLabour{decimal(5000, 2)};
      }
      d.panels.push_back(e);
    }
    const auto item_count = pick(0, 30);
    for (std::int64_t i = 0; i < item_count; ++i) {
      const auto& [section, rate] = kinds[pick(0, 7)];
      EstimateItem it;
      it.section = section;
      it.rate = rate;
      it.description = "Position";
      it.quantity = decimal(99999, 4);
      // A drawn zero is replaced with 1, so the items have a quantity above zero.
      if (it.quantity.is_zero()) it.quantity = Decimal::from_i64(1);
      it.unit_price = cents(pick(0, 50000));
      d.items.push_back(it);
    }
    // About half the rounds have no rate table, which also covers items that name a rate kind
    // without one.
    if (pick(0, 1) == 1) {
      Rates r{cents(pick(0, 15000)), cents(pick(0, 15000)), cents(pick(0, 15000)),
              decimal(10000, 2),     cents(pick(0, 15000)), cents(pick(0, 15000)),
              cents(pick(0, 9000))};
      d.rates = r;
    }
    d.incidentals = Incidentals{pick(0, 1) == 1,      decimal(1000, 2), cents(pick(0, 5000)),
                                cents(pick(0, 5000)), decimal(100, 1),  pick(0, 1) == 1};

    // Uses up d, which is built afresh each round. Both calculations below must start from this
    // same normalized result.
    auto normalized = std::move(d).normalized();
    ASSERT_TRUE(normalized.has_value()) << normalized.error().text();
    const auto totals = calculate(*normalized);
    const auto lines = calculation_lines(*normalized, "U19");
    ASSERT_TRUE(totals.has_value());
    ASSERT_TRUE(lines.has_value());
    std::int64_t sum = 0;
    for (const DraftLine& line : *lines) {
      EXPECT_EQ(line.tax_code, "U19");
      EXPECT_TRUE(line.discount_percent.is_zero());
      sum += line_net(line);
    }
    // Holds only if the total is built from amounts rounded line by line: two amounts of 0.4 cents
    // round to 0 each, but to 1 if added first.
    EXPECT_EQ(sum, totals->net_total.cents()) << "round " << round;
    // A panel or item yields at least one line even at amount 0; surcharge and incidentals lines
    // come on top.
    EXPECT_GE(lines->size(), normalized->panels.size() + normalized->items.size());
  }
}

}  // namespace
}  // namespace brenvolta_core::pdr
