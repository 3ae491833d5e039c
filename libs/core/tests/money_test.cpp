/*
 * Pins down the money type at the edges of signed 64-bit cents: checked arithmetic, summation,
 * comparison, German text and JSON. Arithmetic tests unwrap a result or pass it to one shared
 * helper that requires the same rule error each time. The JSON tests are typed, so they run once
 * with plain and once with ordered JSON objects, and check both the reader that returns a result
 * and the conversion that throws.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/money.hpp>
#include <limits>
#include <nlohmann/json.hpp>
#include <ranges>
#include <vector>

namespace brenvolta_core::money {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The two assertions guard the pointer dereference below them. As gtest assertions they leave only
// this helper, so the calling test goes on with its next line.
void expect_out_of_range(const Result<Money>& result) {
  ASSERT_FALSE(result.has_value());
  ASSERT_TRUE(result.error().is<Error::Rule>());
  EXPECT_EQ(result.error().get_if<Error::Rule>()->code, "amount_out_of_range");
  EXPECT_EQ(result.error().message(), "business rule violated: amount_out_of_range");
}

TEST(Money, CheckedArithmeticFailsInsteadOfWrapping) {
  EXPECT_EQ(Money(kMax).checked_add(Money(-1)).value(), Money(kMax - 1));
  EXPECT_EQ(Money(1234).checked_add(Money(-2000)).value(), Money(-766));
  EXPECT_EQ(Money(kMin).checked_sub(Money(-1)).value(), Money(kMin + 1));
  EXPECT_EQ(Money(0).checked_neg().value(), Money(0));
  // Negating the largest value fits because the range reaches one further below zero than above
  // it. The reverse, negating kMin, would need kMax + 1 and is refused below.
  EXPECT_EQ(Money(kMax).checked_neg().value(), Money(-kMax));

  expect_out_of_range(Money(kMax).checked_add(Money(1)));
  expect_out_of_range(Money(kMin).checked_add(Money(-1)));
  expect_out_of_range(Money(kMin).checked_sub(Money(1)));
  expect_out_of_range(Money(kMax).checked_sub(Money(-1)));
  // 0 - kMin is 2^63, one more than kMax, so subtraction has to fail here even though one operand
  // is zero.
  expect_out_of_range(Money(0).checked_sub(Money(kMin)));
  expect_out_of_range(Money(kMin).checked_neg());
}

TEST(Money, SumStopsAtTheFirstOverflow) {
  EXPECT_EQ(Money::sum(std::vector<Money>{}).value(), Money(0));
  EXPECT_EQ(Money::sum({Money(100), Money(-250), Money(5)}).value(), Money(-145));
  // The exact total fits, but the running sum leaves the range on the way.
  expect_out_of_range(Money::sum({Money(kMax), Money(1), Money(-1)}));
  // These are the three amounts of the refused case in another order: kMax - 1, then back up to
  // kMax, never leaves the range. Whether a sum succeeds therefore depends on the order of its
  // items.
  EXPECT_EQ(Money::sum({Money(kMax), Money(-1), Money(1)}).value(), Money(kMax));

  struct Item {
    Money amount;
  };
  const std::vector<Item> items{{Money(10)}, {Money(20)}, {Money(30)}};
  // The argument is a lazy view over a member, so sum must accept ranges that are not containers
  // of Money.
  EXPECT_EQ(Money::sum(items | std::views::transform(&Item::amount)).value(), Money(60));
}

TEST(Money, ComparesAsIntegers) {
  EXPECT_LT(Money(-1), Money(0));
  EXPECT_EQ(Money(), Money::zero());
  EXPECT_GT(Money(kMax), Money(kMin));
}

TEST(Money, FormatDe) {
  struct Row {
    std::int64_t cents;
    const char* text;
  };
  // The sign is U+2212, not a hyphen, and it must survive when the whole euros are 0, as in -5.
  // kMin is the hard row, since its magnitude does not fit in a signed 64-bit integer.
  const Row rows[] = {
      {0, "0,00 \u20ac"},
      {5, "0,05 \u20ac"},
      {99, "0,99 \u20ac"},
      {100, "1,00 \u20ac"},
      {99999, "999,99 \u20ac"},
      {100000, "1.000,00 \u20ac"},
      {123456, "1.234,56 \u20ac"},
      {12345678, "123.456,78 \u20ac"},
      {100000000, "1.000.000,00 \u20ac"},
      {-100, "\u22121,00 \u20ac"},
      {-5, "\u22120,05 \u20ac"},
      {-123456, "\u22121.234,56 \u20ac"},
      {kMax, "92.233.720.368.547.758,07 \u20ac"},
      {kMin, "\u221292.233.720.368.547.758,08 \u20ac"},
  };
  for (const auto& row : rows) EXPECT_EQ(Money(row.cents).format_de(), row.text) << row.cents;
}

template <typename Json>
class MoneyJson : public ::testing::Test {};
using JsonKinds = ::testing::Types<nlohmann::json, nlohmann::ordered_json>;
TYPED_TEST_SUITE(MoneyJson, JsonKinds);

TYPED_TEST(MoneyJson, IsAnIntegerOfCents) {
  using Json = TypeParam;
  EXPECT_EQ(Json(Money(1234)).dump(), "1234");
  EXPECT_EQ(Json(Money(kMin)).dump(), "-9223372036854775808");
  EXPECT_EQ(Json::parse("9223372036854775807").template get<Money>(), Money(kMax));
  EXPECT_EQ(Json::parse("-9223372036854775808").template get<Money>(), Money(kMin));
  EXPECT_EQ(read_money(Json::parse("-17")).value(), Money(-17));
  EXPECT_EQ(Json::parse(R"({"fee":250})").at("fee").template get<Money>(), Money(250));
}

TYPED_TEST(MoneyJson, RefusesEverythingElse) {
  using Json = TypeParam;
  struct Row {
    const char* json;
    std::string message;
  };
  // The first integer is kMax + 1 and the second is the largest unsigned 64-bit value, which a
  // plain cast would turn into -1. 12.0 is refused although it is whole, because the JSON number
  // type decides and not the value.
  const Row rows[] = {
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {"12.0", "invalid type: floating point `12.0`, expected i64"},
      {"12.5", "invalid type: floating point `12.5`, expected i64"},
      {"\"12\"", "invalid type: string \"12\", expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
      {"null", "invalid type: null, expected i64"},
      {"[1]", "invalid type: sequence, expected i64"},
      {"{}", "invalid type: map, expected i64"},
  };
  for (const auto& row : rows) {
    const Json value = Json::parse(row.json);
    auto read = read_money(value);
    ASSERT_FALSE(read.has_value()) << row.json;
    EXPECT_EQ(read.error(), row.message);
    // The throwing path must carry the same message as the returned error, behind the library's
    // own prefix. The failure line is reached only if the conversion returned instead of throwing.
    try {
      (void)value.template get<Money>();
      ADD_FAILURE() << "read " << row.json;
    } catch (const nlohmann::json::type_error& e) {
      EXPECT_EQ(std::string(e.what()), "[json.exception.type_error.302] " + row.message);
    }
  }
}

}  // namespace
}  // namespace brenvolta_core::money
