// The statistics of a period: ranking, shortening, months, damage table,
// sums and their overflow, the paid share and the JSON form.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brenvolta_core/statistics.hpp>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace brenvolta_core;
using namespace brenvolta_core::statistics;

CalendarDate day(std::string_view text) {
  return *CalendarDate::parse(text);
}
Money cents(std::int64_t value) {
  return Money::from_cents(value);
}

// Pads n with zeros to the twelve digits of the last group, so equal numbers give the same
// customer and different ones a different customer.
CustomerId customer_id(int n) {
  return *CustomerId::parse(fmt::format("00000000-0000-7000-8000-{:012}", n));
}

// A fact of customer `n` named `name`, issued on 2026-03-10, unpaid.
RevenueFact fact(int n, std::string name, std::int64_t net,
                 std::optional<std::string> damage = std::nullopt,
                 CustomerKind kind = CustomerKind::Individual,
                 std::string_view issued = "2026-03-10") {
  // The net amount is also entered as unpaid, which keeps paid + unpaid = net. A test that changes
  // paid has to change unpaid as well.
  return {customer_id(n), std::move(name), kind,     std::move(damage),
          day(issued),    cents(net),      cents(0), cents(net)};
}

// Runs the computation with nothing unbilled. An ASSERT can't be used in a function that returns a
// value, so a failure is recorded and empty statistics are returned for the test to go on with.
Statistics computed(const std::vector<RevenueFact>& revenue,
                    const std::vector<VehicleFact>& vehicles = {},
                    std::string_view from = "2026-01-01", std::string_view to = "2026-12-31") {
  auto result = compute(day(from), day(to), revenue, vehicles, cents(0));
  EXPECT_TRUE(result) << result.error().message();
  return result ? *result : Statistics{};
}

// Flattens a ranking to "label=cents" in list order, so one comparison covers labels, amounts and
// ranks.
std::vector<std::string> labels(const std::vector<Amount>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.label + "=" + std::to_string(a.net.cents()));
  return out;
}

// The share is net × paid / gross, for example 100 × 60 / 119 = 50.42, which gives 50. It is held
// between zero and the whole net: a payment of 500 on a gross of 119 gives 100, not 420, and a
// gross of zero gives 0 instead of a division by zero.
TEST(StatisticsPaidShareTest, SplitsTheNetInProportionRoundingHalvesAwayFromZero) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t net, gross, paid, share;
  };
  for (const auto& c : std::vector<Case>{
           {101, 202, 101, 51},           // 50.5 rounds up
           {-101, 202, 101, -51},         // and down for a negative net
           {10000, 11900, 5950, 5000},    // half of the gross paid
           {100, 119, 60, 50},            // 50.42
           {100, 0, 50, 0},               // nothing invoiced
           {100, 119, 0, 0},              // nothing paid
           {100, 119, -5, 0},             // reversals exceed payments
           {100, 119, 119, 100},          // fully paid
           {100, 119, 500, 100},          // overpaid
           {max, max, max - 1, max - 1},  // the product needs 126 bits
       }) {
    auto share = paid_share(cents(c.net), cents(c.gross), cents(c.paid));
    ASSERT_TRUE(share) << share.error().message();
    EXPECT_EQ(share->cents(), c.share) << c.net << " " << c.gross << " " << c.paid;
  }
}

TEST(StatisticsComputeTest, EmptyPeriodListsEveryMonthAndKeepsTheUnbilledAmount) {
  // The period starts and ends in mid-month, yet each calendar month it touches gets an entry,
  // here four, even without revenue.
  auto result = compute(day("2025-11-15"), day("2026-02-01"), {}, {}, cents(4711));
  ASSERT_TRUE(result);
  std::vector<std::string> months;
  for (const auto& m : result->by_month)
    months.push_back(m.month + "=" + std::to_string(m.net.cents()));
  EXPECT_EQ(months, (std::vector<std::string>{"2025-11=0", "2025-12=0", "2026-01=0", "2026-02=0"}));
  EXPECT_TRUE(result->by_customer.empty());
  EXPECT_TRUE(result->by_damage_type.empty());
  EXPECT_TRUE(result->damage_by_customer.damage_types.empty());
  EXPECT_TRUE(result->damage_by_customer.rows.empty());
  // The three amounts are paid, unpaid and unbilled. The unbilled one is passed in by the caller
  // and comes out unchanged.
  EXPECT_EQ(result->payment, (PaymentSplit{cents(0), cents(0), cents(4711)}));

  EXPECT_EQ(computed({}, {}, "2026-03-31", "2026-03-31").by_month.size(), 1u);
  const auto long_period = computed({}, {}, "2001-01-01", "2025-12-31");
  // 25 years would be 300 months; the list stops at 240. It keeps the earliest ones, so the last
  // entry is twenty years after the start.
  ASSERT_EQ(long_period.by_month.size(), 240u);
  EXPECT_EQ(long_period.by_month.back().month, "2020-12");
}

TEST(StatisticsComputeTest, RanksCustomersAndShortensBeyondNine) {
  std::vector<RevenueFact> nine;
  // K1 has 999 cents and K9 has 991, so the ranking follows the numbers. Nine entries still fit
  // without a rest entry.
  for (int i = 1; i <= 9; ++i) nine.push_back(fact(i, fmt::format("K{}", i), 1000 - i));
  EXPECT_EQ(computed(nine).by_customer.size(), 9u);

  auto ten = nine;
  ten.push_back(fact(10, "K10", 5));
  const auto by_customer = computed(ten).by_customer;
  // A tenth customer doesn't just add one more entry: the list stays at nine, with eight names and
  // "Sonstige", which takes both K9 and K10, 991 + 5 = 996.
  ASSERT_EQ(by_customer.size(), 9u);
  EXPECT_EQ(by_customer[7].label, "K8");
  EXPECT_EQ(by_customer[8], (Amount{"Sonstige", cents(991 + 5)}));

  // Equal amounts by the bytes of their names: upper case, lower case, umlaut.
  const auto tied = computed({fact(1, "ärger", 10), fact(2, "bach", 10), fact(3, "Zorn", 10),
                              fact(4, "Abel", 20)})
                        .by_customer;
  // "Abel" leads by amount. Among the ties the first bytes decide in UTF-8: Z is 0x5A, b is 0x62
  // and ä starts with 0xC3. No locale rules are applied, which would sort ä near a.
  EXPECT_EQ(labels(tied), (std::vector<std::string>{"Abel=20", "Zorn=10", "bach=10", "ärger=10"}));
}

TEST(StatisticsComputeTest, NamesACustomerByItsLastDocumentAndSumsEqualNames) {
  // Grouping goes by id first: customer 1 has 100 + 50 = 150 and takes the name of its later
  // entry, both being issued on the same day. Customers 2 and 3 are different ids with the same
  // name, so their 30 and 40 end up under one label.
  const auto s = computed({fact(1, "Huber", 100), fact(2, "Maier", 30), fact(1, "Huber GmbH", 50),
                           fact(3, "Maier", 40)});
  EXPECT_EQ(labels(s.by_customer), (std::vector<std::string>{"Huber GmbH=150", "Maier=70"}));
}

TEST(StatisticsComputeTest, CountsVehiclesPerCustomerWithOhneKundeAndSonstige) {
  std::vector<VehicleFact> vehicles = {{std::nullopt}, {"Huber"}, {"Huber"}};
  auto s = computed({}, vehicles);
  EXPECT_EQ(s.vehicles_by_customer, (std::vector<Count>{{"Huber", 2}, {"Ohne Kunde", 1}}));
  // This makes ten customers with one vehicle each, counting "Ohne Kunde". That label sorts before
  // V0 to V8, so after Huber the list runs "Ohne Kunde", V0 and so on to V5 at index 7, and V6, V7
  // and V8 are folded.
  for (int i = 0; i < 9; ++i) vehicles.push_back({fmt::format("V{}", i)});
  s = computed({}, vehicles);
  ASSERT_EQ(s.vehicles_by_customer.size(), 9u);
  // Huber 2, then eight of the ten single vehicles, the last three folded.
  EXPECT_EQ(s.vehicles_by_customer[7], (Count{"V5", 1}));
  EXPECT_EQ(s.vehicles_by_customer[8], (Count{"Sonstige", 3}));
}

TEST(StatisticsComputeTest, DamageTypesKeepTheirBlanksAndBlankOnesHaveNoLabel) {
  // A value of only blanks, a tab and a no-break space counts like a missing one, 30 + 40 = 70. "
  // Hagel" with its leading blank stays a type of its own instead of being merged with "Hagel".
  const auto s = computed({fact(1, "A", 10, "Hagel"), fact(1, "A", 20, " Hagel"),
                           fact(1, "A", 30, " \t\u00a0"), fact(1, "A", 40)});
  EXPECT_EQ(labels(s.by_damage_type),
            (std::vector<std::string>{"Ohne Angabe=70", " Hagel=20", "Hagel=10"}));
}

TEST(StatisticsComputeTest, DamageTableHasFivePositiveColumnsAndSonstige) {
  // Seven positive damage types, one negative: the negative one is no
  // column, and with the rest column it counts in "Sonstige".
  std::vector<RevenueFact> facts;
  // Huber's amounts fall from 700 to 100 and Maier's rise only from 10 to 16, so the totals per
  // type still rank T0 to T6 in order. Each round adds two facts, which the erase further down
  // relies on.
  for (int t = 0; t < 7; ++t) {
    facts.push_back(fact(1, "Huber", 700 - 100 * t, fmt::format("T{}", t)));
    facts.push_back(fact(2, "Maier", 10 + t, fmt::format("T{}", t)));
  }
  facts.push_back(fact(1, "Huber", -5, "Minus"));
  const auto table = computed(facts).damage_by_customer;
  EXPECT_EQ(table.damage_types,
            (std::vector<std::string>{"T0", "T1", "T2", "T3", "T4", "Sonstige"}));
  ASSERT_EQ(table.rows.size(), 2u);
  // The last column collects T5, T6 and the negative type: 200 + 100 - 5 = 295. Maier has no
  // negative document and gets 15 + 16 = 31.
  EXPECT_EQ(table.rows[0], (DamageRow{"Huber",
                                      {cents(700), cents(600), cents(500), cents(400), cents(300),
                                       cents(200 + 100 - 5)}}));
  EXPECT_EQ(table.rows[1].values.back(), cents(15 + 16));

  // Six positive types: six columns and no "Sonstige"; the negative type's
  // documents stay out of the rows.
  facts.erase(facts.begin() + 12, facts.begin() + 14);
  // Indexes 12 and 13 were the two facts of T6. The last column is now T5 itself, so Huber's value
  // is exactly 200 and the -5 shows up nowhere in the row.
  const auto six = computed(facts).damage_by_customer;
  EXPECT_EQ(six.damage_types, (std::vector<std::string>{"T0", "T1", "T2", "T3", "T4", "T5"}));
  EXPECT_EQ(six.rows[0].values.back(), cents(200));
}

TEST(StatisticsComputeTest, OffsetCustomersGetNoRowAndAtMostEightRowsAreListed) {
  // Both documents are in the same month and of the same damage type, so this customer's sum is
  // exactly zero.
  std::vector<RevenueFact> facts = {
      fact(1, "Storniert", 500, "Hagel"),
      fact(1, "Storniert", -500, "Hagel", CustomerKind::Individual, "2026-03-20")};
  // Nine customers with positive amounts, one more than the table has rows for.
  for (int i = 2; i <= 10; ++i) facts.push_back(fact(i, fmt::format("K{}", i), 100 - i, "Hagel"));
  const auto s = computed(facts);
  EXPECT_EQ(s.by_customer.size(), 9u);
  ASSERT_EQ(s.damage_by_customer.rows.size(), 8u);
  for (const auto& row : s.damage_by_customer.rows) EXPECT_NE(row.customer, "Storniert");
  // The invoice and its cancellation cancel out in their month.
  EXPECT_EQ(s.by_month[2].net, cents(98 + 97 + 96 + 95 + 94 + 93 + 92 + 91 + 90));
}

TEST(StatisticsComputeTest, SplitsByKindAndPayment) {
  // The helper enters the whole net as unpaid, so both parts are overwritten to keep their sum at
  // 1000.
  auto paid = fact(1, "Huber", 1000, std::nullopt, CustomerKind::Business);
  paid.paid = cents(600);
  paid.unpaid = cents(400);
  const auto s = computed({paid, fact(2, "Maier", 200)});
  // The individual amount comes first, then the business one. In the payment split the unpaid part
  // is 400 from Huber plus 200 from Maier.
  EXPECT_EQ(s.by_kind, (KindSplit{cents(200), cents(1000)}));
  EXPECT_EQ(s.payment, (PaymentSplit{cents(600), cents(600), cents(0)}));
  EXPECT_EQ(s.total_net, cents(1200));
}

TEST(StatisticsComputeTest, AnOverflowingSumFailsTheWholeComputation) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Each customer's own sum still fits; only adding the two together goes past the largest value.
  // The result is an error, not a wrapped or capped total.
  auto result = compute(day("2026-01-01"), day("2026-12-31"), {fact(1, "A", max), fact(2, "B", 1)},
                        {}, cents(0));
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().get_if<Error::Rule>(), nullptr);
  EXPECT_EQ(result.error().get_if<Error::Rule>()->code, "amount_out_of_range");
}

TEST(StatisticsComputeTest, TotalsAddUpForRandomFacts) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(23);
  const std::vector<std::string> damages = {"Hagel", "Parkschaden", "Marder",  "",    " ",
                                            "Sturm", "Delle",       "Kratzer", "Glas"};
  for (int round = 0; round < 50; ++round) {
    std::vector<RevenueFact> facts;
    const int count = static_cast<int>(random() % 60);
    // Fourteen possible customers and nine damage values, two of them blank, make the folding and
    // the "Ohne Angabe" group come up often. Net amounts run from -50000 to 149999, so negative
    // sums occur too, and days stop at 28 to be valid in each month.
    for (int i = 0; i < count; ++i) {
      const int customer = static_cast<int>(random() % 14);
      auto f = fact(customer, fmt::format("K{}", customer),
                    static_cast<std::int64_t>(random() % 200000) - 50000,
                    damages[random() % damages.size()],
                    random() % 2 ? CustomerKind::Business : CustomerKind::Individual,
                    fmt::format("2026-{:02}-{:02}", random() % 12 + 1, random() % 28 + 1));
      // Payments go up to 249999 on a gross of 200000, so overpaid documents are covered. Unpaid
      // is derived by subtraction, which makes the two parts add up to the net whatever the
      // rounding did.
      f.paid = paid_share(f.net, cents(200000), cents(static_cast<std::int64_t>(random() % 250000)))
                   .value();
      f.unpaid = f.net.checked_sub(f.paid).value();
      facts.push_back(f);
    }
    std::vector<VehicleFact> vehicles(random() % 30);
    for (auto& v : vehicles) {
      // About one vehicle in four keeps no customer.
      if (random() % 4) v.customer_name = fmt::format("K{}", random() % 14);
    }
    const auto s = computed(facts, vehicles);
    // A generic lambda, because the lists hold different record types that share only a net
    // amount.
    auto sum = [](const auto& list) {
      std::int64_t total = 0;
      for (const auto& entry : list) total += entry.net.cents();
      return total;
    };
    // Each breakdown must add up to the same total: folding into "Sonstige", blank damage types
    // and months without revenue may move money between entries but never lose it.
    const std::int64_t total = s.total_net.cents();
    EXPECT_EQ(s.by_kind.individual.cents() + s.by_kind.business.cents(), total);
    EXPECT_EQ(sum(s.by_customer), total);
    EXPECT_EQ(sum(s.by_month), total);
    EXPECT_EQ(sum(s.by_damage_type), total);
    EXPECT_EQ(s.payment.paid.cents() + s.payment.unpaid.cents(), total);
    std::uint64_t counted = 0;
    for (const auto& c : s.vehicles_by_customer) counted += c.count;
    EXPECT_EQ(counted, vehicles.size());
    // Nine is eight names plus the rest entry; six columns are either six types or five plus the
    // rest.
    EXPECT_LE(s.by_customer.size(), 9u);
    EXPECT_LE(s.damage_by_customer.rows.size(), 8u);
    EXPECT_LE(s.damage_by_customer.damage_types.size(), 6u);
  }
}

TEST(StatisticsJsonTest, WritesEveryRecordInDeclarationOrder) {
  auto paid = fact(1, "Huber", 1000, "Hagel", CustomerKind::Business, "2026-02-03");
  paid.paid = cents(1000);
  paid.unpaid = cents(0);
  auto result = compute(day("2026-02-01"), day("2026-03-15"), {paid}, {{std::nullopt}}, cents(7));
  ASSERT_TRUE(result);
  // ordered_json keeps the order in which the fields are written; plain json would sort the keys
  // and hide a change of order.
  const nlohmann::ordered_json json = *result;
  EXPECT_EQ(json.dump(),
            R"({"from":"2026-02-01","to":"2026-03-15","total_net":1000,)"
            R"("by_customer":[{"label":"Huber","net":1000}],)"
            R"("vehicles_by_customer":[{"label":"Ohne Kunde","count":1}],)"
            R"("by_month":[{"month":"2026-02","net":1000},{"month":"2026-03","net":0}],)"
            R"("by_kind":{"individual":0,"business":1000},)"
            R"("by_damage_type":[{"label":"Hagel","net":1000}],)"
            R"("damage_by_customer":{"damage_types":["Hagel"],)"
            R"("rows":[{"customer":"Huber","values":[1000]}]},)"
            R"("payment":{"paid":1000,"unpaid":0,"unbilled":7}})");
  // Empty lists are written as [] and not as null or left out.
  const nlohmann::ordered_json empty = computed({}, {}, "2026-01-01", "2026-01-01");
  EXPECT_EQ(empty["by_customer"].dump(), "[]");
  EXPECT_EQ(empty["damage_by_customer"].dump(), R"({"damage_types":[],"rows":[]})");
}

}  // namespace
