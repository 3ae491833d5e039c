/*
 * Pins the money arithmetic behind an invoice with worked amounts in cents: line nets,
 * percentages, tax groups, document totals, sign reversal, tax notes and the JSON form. Small
 * builders turn decimal text and cents into draft lines, tax codes and configurations, which the
 * tests hand to calculate or to single steps such as line_net and percent_of. Results are whole
 * cents with halves rounded away from zero, and a value that leaves 64 bits has to come back as an
 * amount_out_of_range error. Where an ASSERT precedes a dereference, the test ends there instead
 * of reading an empty result.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/calculation.hpp>
#include <brenvolta_core/json.hpp>
#include <limits>
#include <string>
#include <vector>

#include "invoice_support.hpp"

namespace brenvolta_core::invoice::calculation {
namespace {

using config::InvoicingConfig;
using config::TaxCode;
using config::TaxRounding;
using config::TaxTreatment;
using draft::DraftLine;
using testing::dec;
using testing::Pairs;

// The two limits are not symmetric: kMin has no positive counterpart in 64 bits, so kMax can be
// negated and kMin cannot.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Quantity and discount are passed as text so that their written scale survives, "1.50" staying
// "1.50" in the output. The price is in cents. The unit stays absent, and a test that needs one
// sets it afterwards.
DraftLine line(const char* quantity, std::int64_t price, const char* discount,
               std::string tax_code = "ust19") {
  return DraftLine{"Position",   dec(quantity), std::nullopt,
                   Money(price), dec(discount), std::move(tax_code)};
}

// The null check comes before the code is read, so an error of another kind gives false instead of
// a crash.
bool is_out_of_range(const Error& error) {
  const auto* rule = error.get_if<Error::Rule>();
  return rule != nullptr && rule->code == "amount_out_of_range";
}

// The discount applies to the unrounded product. 2.5 x 333 is 832.5; rounding that to 833 first
// and then taking off 12.5 % would give 728.875 and so 729, while rounding once gives 728.4375 and
// so 728.
TEST(InvoiceArithmetic, LineNetRoundsOnceAfterTheDiscount) {
  const struct {
    const char* quantity;
    std::int64_t price;
    const char* discount;
    // Expected cents, with halves moving away from zero on both sides: 47.5 becomes 48 and -47.5
    // becomes -48. Results exactly at kMax and kMin still count as valid, and the last row ends
    // 5807 cents below kMax.
    std::int64_t net;
  } cases[] = {
      {"1.5", 1999, "10", 2699},  // 2698.65
      {"3", -1500, "0", -4500},
      {"1", 999, "33.333", 666},  // 666.00333
      {"2", 5000, "100", 0},
      {"0.3333", 1, "0", 0},     // 0.3333
      {"0.5", 2469, "0", 1235},  // 1234.5
      {"0.5", -2469, "0", -1235},
      {"1", 95, "50", 48},  // 47.5
      {"1", -95, "50", -48},
      {"2.5", 333, "12.5", 728},  // 728.4375
      {"1", kMax, "0", kMax},
      {"1", kMin, "0", kMin},
      {"10000", 922337203685477, "0", 9223372036854770000},
  };
  for (const auto& c : cases) {
    auto net = line_net(line(c.quantity, c.price, c.discount));
    ASSERT_TRUE(net.has_value()) << c.quantity << " x " << c.price << ": " << net.error().message();
    EXPECT_EQ(net->cents(), c.net) << c.quantity << " x " << c.price << " - " << c.discount;
  }
}

// The rows leave the range at different stages. 2 x kMax and 1.0001 x kMin still fit a decimal but
// not 64-bit cents, the third row already fails at 100 minus the discount although its price is
// one cent, and the last product is too large for the decimal itself. Callers see the same error
// for all of them.
TEST(InvoiceArithmetic, LineNetOutOfRange) {
  const DraftLine lines[] = {
      line("2", kMax, "0"),
      line("1.0001", kMin, "0"),
      line("1", 1, "-79228162514264337593543950335"),  // 100 - discount leaves the decimal
      line("79228162514264337593543950335", kMax, "0"),
  };
  for (const auto& l : lines) {
    auto net = line_net(l);
    ASSERT_FALSE(net.has_value()) << l.quantity << " x " << l.unit_price.cents();
    EXPECT_TRUE(is_out_of_range(net.error())) << net.error().message();
  }
}

// Uses the same rounding as line_net, so a credit mirrors its charge: 19 % of 250 is 47.5 and
// gives 48, and -250 gives -48. Taking 100 % of kMax must return kMax, so a product formed before
// the division by 100 cannot be confined to 64 bits.
TEST(InvoiceArithmetic, PercentOfRoundsHalvesAwayFromZero) {
  const struct {
    std::int64_t amount;
    const char* percent;
    std::int64_t result;
  } cases[] = {
      {1003, "19", 191},                                                           // 190.57
      {250, "19", 48},                                                             // 47.5
      {-250, "19", -48},   {2006, "19", 381},                                      // 381.14
      {123456, "0", 0},    {-123456, "0.00", 0}, {1000, "7.5", 75}, {1, "50", 1},  // 0.5
      {kMax, "100", kMax},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_of(Money(c.amount), dec(c.percent)).value().cents(), c.result)
        << c.amount << " at " << c.percent;

  // 100 % of kMax just fits, and one percent more has to fail rather than wrap around.
  auto overflow = percent_of(Money(kMax), dec("101"));
  ASSERT_FALSE(overflow.has_value());
  EXPECT_TRUE(is_out_of_range(overflow.error()));
}

// Replaces the tax codes and the rounding of the shared valid configuration and does not normalize
// the result. That lets a test pass an empty code list, which normalized would refuse.
InvoicingConfig config_with(std::vector<TaxCode> codes,
                            TaxRounding rounding = TaxRounding::per_tax_code_total) {
  InvoicingConfig config = testing::valid_config();
  config.tax_codes = std::move(codes);
  config.tax_rounding = rounding;
  return config;
}

// The label is derived from the code, so expected groups can be written as "Label A". The text is
// copied into the first field because the label after it still reads it; braces are evaluated left
// to right.
TaxCode code(std::string text, const char* rate, TaxTreatment treatment = TaxTreatment::taxable,
             std::optional<std::string> note = std::nullopt) {
  return TaxCode{text, "Label " + text, dec(rate), treatment, std::move(note)};
}

TEST(InvoiceCalculation, NoLinesGiveZeroTotals) {
  auto result = calculate({}, testing::valid_config());
  ASSERT_TRUE(result.has_value());
  // An invoice without lines is a success, equal to a default-built result. Its JSON keeps both
  // lists as [] and writes the totals as zeros.
  EXPECT_EQ(*result, Calculation{});
  EXPECT_EQ(testing::text_of(*result),
            R"({"lines":[],"tax_groups":[],"totals":{"net":0,"tax":0,"gross":0}})");
}

// The report has one entry for each failing line, not one for each distinct code, and a line with
// a known code adds nothing in between.
TEST(InvoiceCalculation, UnknownTaxCodesAreReportedPerLine) {
  EXPECT_EQ(testing::validation_pairs(calculate({line("1", 100, "0")}, config_with({}))),
            (Pairs{{"lines.tax_code", "unknown"}}));

  InvoicingConfig config = config_with({code("ust19", "19")});
  EXPECT_EQ(testing::validation_pairs(calculate(
                {line("1", 100, "0", "x"), line("1", 100, "0"), line("1", 100, "0", "y")}, config)),
            (Pairs{{"lines.tax_code", "unknown"}, {"lines.tax_code", "unknown"}}));
  // Looked up exactly: no trimming, no case folding.
  EXPECT_EQ(testing::validation_pairs(
                calculate({line("1", 100, "0", "UST19"), line("1", 100, "0", " ust19")}, config)),
            (Pairs{{"lines.tax_code", "unknown"}, {"lines.tax_code", "unknown"}}));
}

// The unknown code stands in the first line and the overflow in the second, yet the overflow is
// what comes back. An unknown code therefore must not end the calculation before the later amounts
// have been worked out.
TEST(InvoiceCalculation, AnAmountOutOfRangeWinsOverUnknownCodes) {
  auto result = calculate({line("1", 100, "0", "x"), line("2", kMax, "0")},
                          config_with({code("ust19", "19")}));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(is_out_of_range(result.error())) << result.error().message();
}

// The lines use C and then A, but the groups come out as A and then C, as configured. B is used by
// no line and gets no group, and although B and C share a rate, grouping goes by code.
TEST(InvoiceCalculation, GroupsFollowTheConfiguredOrder) {
  InvoicingConfig config = config_with({code("A", "19"), code("B", "7"), code("C", "7")});
  auto result = calculate({line("1", 1000, "0", "C"), line("2", 500, "10", "A")}, config);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(result->lines.size(), 2u);
  // Positions count from one and follow the draft, whatever the order of the groups.
  EXPECT_EQ(result->lines[0].position, 1u);
  EXPECT_EQ(result->lines[0].tax_code, "C");
  EXPECT_EQ(result->lines[0].net, Money(1000));
  EXPECT_EQ(result->lines[1].position, 2u);
  EXPECT_EQ(result->lines[1].tax_code, "A");
  // 2 x 500 is 1000, less 10 % gives 900.
  EXPECT_EQ(result->lines[1].net, Money(900));
  EXPECT_EQ(result->lines[1].tax_rate_percent, dec("19"));
  ASSERT_EQ(result->tax_groups.size(), 2u);
  EXPECT_EQ(result->tax_groups[0],
            (TaxGroup{"A", "Label A", TaxTreatment::taxable, dec("19"), Money(900), Money(171)}));
  EXPECT_EQ(result->tax_groups[1],
            (TaxGroup{"C", "Label C", TaxTreatment::taxable, dec("7"), Money(1000), Money(70)}));
  // The tax total adds up the rounded group taxes, 171 + 70 = 241, and gross is 1900 + 241.
  EXPECT_EQ(result->totals, (DocumentTotals{Money(1900), Money(241), Money(2141)}));
}

TEST(InvoiceCalculation, RoundingModes) {
  // Two equal lines of 1003 at 19 % are enough to set the modes one cent apart.
  const std::vector<DraftLine> lines = {line("1", 1003, "0"), line("1", 1003, "0")};
  // Each line is rounded by itself: 190.57 becomes 191, and twice that is 382.
  auto per_line = calculate(lines, config_with({code("ust19", "19")}, TaxRounding::per_line));
  ASSERT_TRUE(per_line.has_value());
  EXPECT_EQ(per_line->tax_groups.at(0).tax, Money(382));
  EXPECT_EQ(per_line->totals, (DocumentTotals{Money(2006), Money(382), Money(2388)}));

  // The nets are added first: 19 % of 2006 is 381.14, rounded once to 381. The net total is the
  // same in both modes.
  auto per_total =
      calculate(lines, config_with({code("ust19", "19")}, TaxRounding::per_tax_code_total));
  ASSERT_TRUE(per_total.has_value());
  EXPECT_EQ(per_total->tax_groups.at(0).tax, Money(381));
  EXPECT_EQ(per_total->totals, (DocumentTotals{Money(2006), Money(381), Money(2387)}));
}

TEST(InvoiceCalculation, SpecialLinesAndGroups) {
  InvoicingConfig config = config_with(
      {code("ust19", "19"), code("rc", "0", TaxTreatment::reverse_charge, "Reverse Charge")});

  // A full discount leaves a group with zero amounts; the group does not disappear.
  auto full_discount = calculate({line("3", 2500, "100")}, config).value();
  EXPECT_EQ(full_discount.lines.at(0).net, Money(0));
  EXPECT_EQ(full_discount.tax_groups.at(0).net, Money(0));
  EXPECT_EQ(full_discount.tax_groups.at(0).tax, Money(0));

  // Positive and negative lines of one code are netted before tax: 1000 - 3000 = -2000, and 19 %
  // of that is -380.
  auto credit = calculate({line("1", 1000, "0"), line("1", -3000, "0")}, config).value();
  EXPECT_EQ(credit.tax_groups.at(0).net, Money(-2000));
  EXPECT_EQ(credit.totals, (DocumentTotals{Money(-2000), Money(-380), Money(-2380)}));

  // The zero rate makes gross equal to net, 2 x 12345 = 24690, and the treatment is carried from
  // the tax code into the group.
  auto reverse = calculate({line("2", 12345, "0", "rc")}, config).value();
  ASSERT_EQ(reverse.tax_groups.size(), 1u);
  EXPECT_EQ(reverse.tax_groups[0].treatment, TaxTreatment::reverse_charge);
  EXPECT_EQ(reverse.tax_groups[0].tax, Money(0));
  EXPECT_EQ(reverse.totals.gross, reverse.totals.net);
  EXPECT_EQ(reverse.totals.net, Money(24690));
}

TEST(InvoiceCalculation, SumsOutOfRangeFail) {
  InvoicingConfig config = config_with({code("A", "0"), code("B", "19")});
  // Every single line net fits, and a different sum overflows in each row. The second row has two
  // groups that fit on their own but not together. In the third, net and tax both fit and only
  // their sum does not.
  const std::vector<std::vector<DraftLine>> inputs = {
      {line("1", kMax, "0", "A"), line("1", 1, "0", "A")},  // group net
      {line("1", kMax, "0", "A"), line("1", 1, "0", "B")},  // total net
      {line("1", kMax, "0", "B")},                          // gross
  };
  for (const auto& lines : inputs) {
    auto result = calculate(lines, config);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(is_out_of_range(result.error())) << result.error().message();
  }
}

// The quantity takes the sign while unit price and discount stay, so the line still multiplies
// out: -2 x 5000 = -10000. The second line is 1.50 x 1000 less 10 %, or 1350, which makes the net
// 11350 and the tax 2156.5, rounded to 2157.
TEST(InvoiceCalculation, NegationTurnsEverySignAndBack) {
  InvoicingConfig config = config_with({code("ust19", "19")});
  auto calc = calculate({line("2", 5000, "0"), line("1.50", 1000, "10")}, config).value();
  auto negated = calc.negated();
  ASSERT_TRUE(negated.has_value());
  EXPECT_EQ(negated->lines[0].quantity.to_string(), "-2");
  EXPECT_EQ(negated->lines[0].unit_price, Money(5000));
  EXPECT_EQ(negated->lines[0].net, Money(-10000));
  EXPECT_EQ(negated->lines[1].quantity.to_string(), "-1.50");
  EXPECT_EQ(negated->lines[1].discount_percent, dec("10"));
  EXPECT_EQ(negated->lines[1].position, 2u);
  EXPECT_EQ(negated->tax_groups[0].net, Money(-11350));
  EXPECT_EQ(negated->tax_groups[0].tax, Money(-2157));
  EXPECT_EQ(negated->totals, (DocumentTotals{Money(-11350), Money(-2157), Money(-13507)}));
  EXPECT_EQ(negated->negated().value(), calc);
  EXPECT_EQ(calc.lines[0].net, Money(10000));  // the original is left as it was

  // Each pass puts kMin into one place of a fresh copy: a line net, a group tax, then the gross
  // total. Its negative would be kMax + 1, so negated has to pass on a failure from each of the
  // three parts.
  for (int part = 0; part < 3; ++part) {
    Calculation smallest = calc;
    if (part == 0) smallest.lines[1].net = Money(kMin);
    if (part == 1) smallest.tax_groups[0].tax = Money(kMin);
    if (part == 2) smallest.totals.gross = Money(kMin);
    auto r = smallest.negated();
    ASSERT_FALSE(r.has_value()) << part;
    EXPECT_TRUE(is_out_of_range(r.error()));
  }
}

TEST(InvoiceCalculation, ListStepsOfTheCancellationAndTheExport) {
  std::vector<CalculatedLine> lines(3);
  lines[0] = {1, "Kotflügel", dec("1"), "Stk", Money(100), dec("0"), Money(100), "A", dec("19")};
  lines[1] = {2, "Tür", dec("2"), std::nullopt, Money(50), dec("0"), Money(100), "B", dec("7")};
  lines[2] = {3, "Dach", dec("0.5"), "h", Money(-80), dec("5"), Money(-38), "A", dec("19")};
  // The result holds indexes from zero, unlike the position field, so positions 1 and 3 appear as
  // 0 and 2. Codes are compared with case.
  EXPECT_EQ(positions_with_tax_code(lines, "A"), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(positions_with_tax_code(lines, "a"), std::vector<std::size_t>{});
  EXPECT_EQ(descriptions_with_tax_code(lines, "A"),
            (std::vector<std::string>{"Kotflügel", "Dach"}));

  // The negative price stays as it is and the quantity turns: -0.5 x -80 less 5 % is 38.
  auto negated = negate_calculated_lines(lines).value();
  EXPECT_EQ(negated[2].quantity.to_string(), "-0.5");
  EXPECT_EQ(negated[2].net, Money(38));
  EXPECT_EQ(negated[2].unit_price, Money(-80));
  // One line that cannot be negated fails the whole list; there is no partial result.
  lines[1].net = Money(kMin);
  EXPECT_FALSE(negate_calculated_lines(lines).has_value());

  std::vector<TaxGroup> groups = {
      {"A", "USt", TaxTreatment::taxable, dec("19"), Money(100), Money(19)},
      {"B", "USt", TaxTreatment::taxable, dec("7"), Money(kMin), Money(0)},
  };
  auto r = negate_tax_groups(groups);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is_out_of_range(r.error()));
  // Dropping the group with the kMin net leaves one that can be negated.
  groups.resize(1);
  EXPECT_EQ(negate_tax_groups(groups).value()[0].tax, Money(-19));
}

TEST(InvoiceCalculation, TaxNotesOfTheGroupsInOrder) {
  InvoicingConfig config =
      config_with({code("A", "0", TaxTreatment::exempt, "Steuerfrei"), code("B", "19"),
                   code("C", "0", TaxTreatment::reverse_charge, "RC"),
                   code("D", "0", TaxTreatment::exempt, "Steuerfrei")});
  // These groups carry nothing but a code, and even A is marked taxable here, so the expected
  // notes can only come from the configuration entry of that code.
  auto group = [](const char* c) { return TaxGroup{c, "", TaxTreatment::taxable, {}, {}, {}}; };
  EXPECT_EQ(collect_tax_notes({group("A"), group("B"), group("C")}, config),
            (std::vector<std::string>{"Steuerfrei", "RC"}));
  // Order follows the groups, not the configuration. A code that is no longer configured is
  // skipped without an error, and A and D share a text that is listed twice.
  EXPECT_EQ(collect_tax_notes({group("C"), group("gone"), group("A"), group("D")}, config),
            (std::vector<std::string>{"RC", "Steuerfrei", "Steuerfrei"}));
  EXPECT_EQ(collect_tax_notes({}, config), std::vector<std::string>{});
}

TEST(InvoiceCalculationJson, PreviewFormKeepsScalesAndNullUnits) {
  InvoicingConfig config = config_with({code("ust19", "19.00")});
  // One line has a unit and the other has none, which must show up as null and not as a missing
  // key.
  DraftLine with_unit = line("1.50", 1999, "10");
  with_unit.unit = "h";
  auto calc = calculate({with_unit, line("1", 100, "0")}, config).value();
  // Decimals are written as strings with their scale, cents as plain numbers. The net is 2699 +
  // 100 = 2799, and 19 % of it is 531.81, rounded to 532.
  EXPECT_EQ(testing::text_of(calc),
            R"({"lines":[{"position":1,"description":"Position","quantity":"1.50","unit":"h",)"
            R"("unit_price":1999,"discount_percent":"10","net":2699,"tax_code":"ust19",)"
            R"("tax_rate_percent":"19.00"},{"position":2,"description":"Position",)"
            R"("quantity":"1","unit":null,"unit_price":100,"discount_percent":"0","net":100,)"
            R"("tax_code":"ust19","tax_rate_percent":"19.00"}],"tax_groups":[{"code":"ust19",)"
            R"("label":"Label ust19","treatment":"taxable","rate_percent":"19.00","net":2799,)"
            R"("tax":532}],"totals":{"net":2799,"tax":532,"gross":3331}})");

  // Both lines are read back, so the null unit and the set one are covered.
  for (const auto& l : calc.lines) {
    auto back = json::read_text<CalculatedLine>(testing::text_of(l));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, l);
  }
  EXPECT_EQ(json::read_text<TaxGroup>(testing::text_of(calc.tax_groups[0])).value(),
            calc.tax_groups[0]);
  EXPECT_EQ(json::read_text<DocumentTotals>(testing::text_of(calc.totals)).value(), calc.totals);
}

TEST(InvoiceCalculationJson, ReadingErrors) {
  // A missing unit is accepted, whereas net in the third check below is required.
  EXPECT_EQ(testing::value_error<CalculatedLine>(
                R"({"position":1,"description":"D","quantity":"1","unit_price":1,)"
                R"("discount_percent":"0","net":1,"tax_code":"t","tax_rate_percent":"19"})"),
            "ok");
  // An array is read by position, with null in the place of the unit.
  EXPECT_EQ(testing::value_error<CalculatedLine>(R"([1,"D","1",null,1,"0",1,"t","19"])"), "ok");
  EXPECT_EQ(testing::value_error<CalculatedLine>(
                R"({"position":1,"description":"D","quantity":"1","unit_price":1,)"
                R"("discount_percent":"0","tax_code":"t","tax_rate_percent":"19"})"),
            "missing field `net`");
  EXPECT_EQ(testing::value_error<CalculatedLine>(
                R"({"position":-1,"description":"D","quantity":"1","unit_price":1,)"
                R"("discount_percent":"0","net":1,"tax_code":"t","tax_rate_percent":"19"})"),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(
      testing::value_error<TaxGroup>(
          R"({"code":"A","label":"L","treatment":"zero","rate_percent":"0","net":0,"tax":0})"),
      "unknown variant `zero`, expected one of `taxable`, `reverse_charge`, `exempt`");
  EXPECT_EQ(testing::value_error<TaxGroup>(R"("A")"),
            "invalid type: string \"A\", expected struct TaxGroup");
  EXPECT_EQ(testing::value_error<DocumentTotals>(R"([1,2])"),
            "invalid length 2, expected struct DocumentTotals with 3 elements");
  // A whole number written as 2.0 is still refused, because cents have to be integers in the text.
  EXPECT_EQ(testing::value_error<DocumentTotals>(R"({"net":1,"tax":2.0,"gross":3})"),
            "invalid type: floating point `2.0`, expected i64");
  // The repeated key is reported as soon as it is read, before the missing tax and gross can
  // matter. Column 14 is the closing quote of the second "net".
  EXPECT_EQ(testing::text_error<DocumentTotals>(R"({"net":1,"net":2})"),
            "duplicate field `net` at line 1 column 14");
}

}  // namespace
}  // namespace brenvolta_core::invoice::calculation
