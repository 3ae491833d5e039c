/*
 * Pins how Decimal, a signed coefficient of at most 96 bits with a scale of 0 to 28, parses,
 * prints, compares, calculates and rounds. Most tests turn operand text into values with dec(),
 * run one operation and compare the printed result, so scale counts as much as value and the
 * arithmetic rows lean on the parser and printer tested first. text_of() folds a refused result
 * into a marker string, which lets good and failing rows share one table. The later tests carry
 * decimals into whole cents, into nlohmann JSON and through the json toolkit's record reader and
 * writer.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/money.hpp>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using brenvolta_core::Decimal;
using brenvolta_core::Error;
using brenvolta_core::Result;

// Equals 2^96 - 1, the largest coefficient, at scale 0. One more, 79228162514264337593543950336,
// is refused by the parser.
constexpr const char* kMax = "79228162514264337593543950335";
constexpr const char* kMinusMax = "-79228162514264337593543950335";
// Coefficient 1 at scale 28, the smallest step above zero. Half of it, 5e-29, still rounds up to
// it, while 1e-29 rounds to zero.
constexpr const char* kSmallest = "0.0000000000000000000000000001";
// Stands in for a failed operation in the expected column. No printed number looks like this, so a
// success cannot match it by accident.
constexpr const char* kOutOfRange = "ERR";

// Reads a table operand. Text that does not parse marks the test as failed but yields a default
// zero, so the remaining rows still run. gtest's ASSERT macros need a function returning void,
// hence EXPECT here.
Decimal dec(const std::string& text) {
  auto value = Decimal::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(Decimal{});
}

// Turns a result into comparable text. A failure must be a rule error with the code
// amount_out_of_range; another kind of error records a test failure of its own, even though the
// marker is still returned and the row itself may match.
std::string text_of(const Result<Decimal>& result) {
  if (!result) {
    const auto* rule = result.error().get_if<Error::Rule>();
    EXPECT_NE(rule, nullptr);
    if (rule) {
      EXPECT_EQ(rule->code, "amount_out_of_range");
    }
    return kOutOfRange;
  }
  return result->to_string();
}

// Holds one parser row. The outcome is text rather than a number, so a lost or added trailing zero
// fails the row although the value is the same.
struct TextCase {
  std::string input;
  std::optional<std::string> printed;  // none: refused
};

TEST(Decimal, ParseAndPrint) {
  // The integer digits decide how many fraction digits survive.
  // 12345678901234567890.123456789012345 has 20 integer digits, and a coefficient of that size has
  // room for 29 digits, so 9 places remain. Rounding comes before the range check:
  // 79228162514264337593543950335.4 rounds down to kMax and is accepted, while the same number
  // with .5 rounds up to 2^96 and is refused. Huge exponents must not overflow the parser:
  // 1e-99999999999 becomes zero at scale 28, and a zero coefficient is accepted with a huge
  // positive exponent too.
  const std::vector<TextCase> cases = {
      // Plain notation, printed with the scale it was given.
      {"0", "0"},
      {"12", "12"},
      {"1.50", "1.50"},
      {"-1.50", "-1.50"},
      {"007.10", "7.10"},
      {"0.0001", "0.0001"},
      {"12.3456789", "12.3456789"},
      {"+2", "2"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"5.", "5"},
      {"-0", "-0"},
      {"-0.00", "-0.00"},
      {kSmallest, kSmallest},
      {kMax, kMax},
      {kMinusMax, kMinusMax},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335"},
      // Beyond 96 bits in the integer digits.
      {"79228162514264337593543950336", std::nullopt},
      {"100000000000000000000000000000", std::nullopt},
      {"99999999999999999999999999999.9", std::nullopt},
      {"79228162514264337593543950335.5", std::nullopt},
      // Too many fraction digits: rounded half away from zero where it fits.
      {"0.12345678901234567890123456789", "0.1234567890123456789012345679"},
      {"1.00000000000000000000000000005", "1.0000000000000000000000000001"},
      {"-1.00000000000000000000000000005", "-1.0000000000000000000000000001"},
      {"1.000000000000000000000000000049999", "1.0000000000000000000000000000"},
      {"0.00000000000000000000000000004", "0.0000000000000000000000000000"},
      {"12345678901234567890.123456789012345", "12345678901234567890.123456789"},
      {"25000000000000000000000000000.5", "25000000000000000000000000001"},
      {"79228162514264337593543950335.4", kMax},
      {"000000000000000000000000000000000001.5", "1.5"},
      // Exponent notation.
      {"1e3", "1000"},
      {"1E3", "1000"},
      {"1.5E-2", "0.015"},
      {"-2.50e+1", "-25.0"},
      {"12e0", "12"},
      {".5e1", "5"},
      {"1e-28", kSmallest},
      {"5e-29", kSmallest},
      {"1e-29", "0.0000000000000000000000000000"},
      {"1e-99999999999", "0.0000000000000000000000000000"},
      {"0e99999999999", "0"},
      {"7.9228162514264337593543950335e28", kMax},
      {"1e29", std::nullopt},
      {"1e99999999999", std::nullopt},
      // Not a decimal.
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1,5", std::nullopt},
      {"1.000,5", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"-.", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {"1e+", std::nullopt},
      {"1e5.5", std::nullopt},
      {"1e5e5", std::nullopt},
      {"inf", std::nullopt},
      {"NaN", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& c : cases) {
    auto parsed = Decimal::parse(c.input);
    if (!c.printed) {
      // The streamed text is evaluated only when the expectation fails, which means a value is
      // present, so reading through parsed is valid here.
      EXPECT_FALSE(parsed.has_value()) << "'" << c.input << "' read as " << parsed->to_string();
      continue;
    }
    // Must be fatal, because the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << "'" << c.input << "' refused";
    EXPECT_EQ(parsed->to_string(), *c.printed) << c.input;
  }
}

TEST(Decimal, PartsAndIntegers) {
  // The magnitude of the lowest 64-bit integer, 2^63, does not fit a signed 64-bit integer, so a
  // conversion that simply negated the input would overflow on this value.
  EXPECT_EQ(Decimal::from_i64(std::numeric_limits<std::int64_t>::min()).to_string(),
            "-9223372036854775808");
  EXPECT_EQ(Decimal::from_i64(-1500).to_string(), "-1500");
  EXPECT_EQ(Decimal::from_u64(std::numeric_limits<std::uint64_t>::max()).to_string(),
            "18446744073709551615");
  EXPECT_EQ(Decimal{}.to_string(), "0");

  // The arguments are sign, coefficient and scale: 150 at scale 2 is 150 / 100, printed with both
  // places as -1.50.
  auto d = Decimal::from_parts(true, 150, 2);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->to_string(), "-1.50");
  EXPECT_EQ(d->coefficient(), 150u);
  EXPECT_EQ(d->scale(), 2u);
  // One past each limit: scale 29 where 28 is the highest, then coefficient 2^96 where 2^96 - 1 is
  // the highest. The cast comes before the shift because shifting a plain int by 96 bits is
  // undefined.
  EXPECT_FALSE(Decimal::from_parts(false, 1, 29));
  EXPECT_FALSE(Decimal::from_parts(false, static_cast<unsigned __int128>(1) << 96, 0));

  struct Case {
    std::string input;
    std::optional<std::int64_t> value;
  };
  // Conversion to an integer refuses rather than rounds: 2.00 has only zeros after the point and
  // gives 2, while 2.5 gives nothing. The two ends differ by one, since -9223372036854775808 fits
  // and its positive counterpart does not.
  const std::vector<Case> cases = {
      {"2.00", 2},
      {"-0", 0},
      {"2.5", std::nullopt},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808.000", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dec(c.input).to_i64(), c.value) << c.input;
}

TEST(Decimal, SignAndScaleQueries) {
  // Separates the stored sign from the sign of the value: -0.00 has sign_negative set but counts
  // as neither negative nor positive. Callers that test for amounts below zero need is_negative.
  struct Case {
    std::string input;
    bool zero, negative, positive, sign_negative;
    unsigned scale, normalized_scale;
    std::string normalized;
  };
  // Normalising strips trailing zeros after the point and no others, so 1.500 becomes 1.5 with
  // scale 1, while 100 stays 100 with scale 0.
  const std::vector<Case> cases = {
      {"1.500", false, false, true, false, 3, 1, "1.5"},
      {"2.0", false, false, true, false, 1, 0, "2"},
      {"100", false, false, true, false, 0, 0, "100"},
      {"-1.2300", false, true, false, true, 4, 2, "-1.23"},
      {"0.000", true, false, false, false, 3, 0, "0"},
      {"-0.00", true, false, false, true, 2, 0, "0"},
      {"0.0001", false, false, true, false, 4, 4, "0.0001"},
      {"1.50000", false, false, true, false, 5, 1, "1.5"},
  };
  for (const auto& c : cases) {
    Decimal d = dec(c.input);
    EXPECT_EQ(d.is_zero(), c.zero) << c.input;
    EXPECT_EQ(d.is_negative(), c.negative) << c.input;
    EXPECT_EQ(d.is_positive(), c.positive) << c.input;
    EXPECT_EQ(d.is_sign_negative(), c.sign_negative) << c.input;
    EXPECT_EQ(d.scale(), c.scale) << c.input;
    EXPECT_EQ(d.normalized_scale(), c.normalized_scale) << c.input;
    EXPECT_EQ(d.normalized().to_string(), c.normalized) << c.input;
    // Equality goes by value, so dropping zeros from the scale must leave the number equal to
    // itself.
    EXPECT_EQ(d.normalized(), d) << c.input;
    // Normalising also clears the sign of a zero, so -0.00 comes out as 0.
    EXPECT_FALSE(d.normalized().is_sign_negative() && d.is_zero()) << c.input;
  }
}

TEST(Decimal, NegationKeepsDigitsAndScale) {
  // Trailing zeros survive negation, and kMax can be negated without overflow because the sign
  // sits apart from the coefficient. Zero is the exception to the sign flip: 0.00 stays 0.00
  // instead of turning into -0.00.
  EXPECT_EQ(dec("1.50").negated().to_string(), "-1.50");
  EXPECT_EQ(dec("-1.50").negated().to_string(), "1.50");
  EXPECT_EQ(dec(kMax).negated().to_string(), kMinusMax);
  EXPECT_EQ(dec("0.00").negated().to_string(), "0.00");
  EXPECT_EQ(dec("-0.00").negated().to_string(), "0.00");
  EXPECT_EQ(dec("-2.5").abs().to_string(), "2.5");
}

TEST(Decimal, ComparesByValue) {
  struct Case {
    std::string a, b;
    int order;  // sign of a <=> b
  };
  // The hard rows are those where the scales differ and the coefficients are large. Comparing kMax
  // with 7922816251426433759354395033.5 by bringing both to scale 1 means multiplying kMax by 10,
  // which leaves 96 bits, so the comparison needs wider arithmetic or another route.
  const std::vector<Case> cases = {
      {"1.50", "1.5", 0},
      {"100.00", "100", 0},
      {"0.1", "0.10000", 0},
      {"-0", "0", 0},
      {"-0.00", "0.0", 0},
      {"-0.5", "-0.50", 0},
      {"-1", "1", -1},
      {"-2", "-1", -1},
      {"-0", "-0.0000000000000000000000000001", 1},
      {"100.01", "100", 1},
      {"99.99", "100", -1},
      {kMax, kSmallest, 1},
      {kMinusMax, kMax, -1},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950334", 1},
      {"1", "0.9999999999999999999999999999", 1},
      {kMax, "7922816251426433759354395033.5", 1},
      {"692281625142643375935439503.4", "692281625142643375935439503.36", 1},
      {"8", "7.9228162514264337593543950335", 1},
      {"7", "7.9228162514264337593543950335", -1},
  };
  for (const auto& c : cases) {
    Decimal a = dec(c.a);
    Decimal b = dec(c.b);
    auto order = a <=> b;
    // Reduces the ordering to -1, 0 or 1 so it can be matched with the table and printed on
    // failure.
    int got = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(got, c.order) << c.a << " <=> " << c.b;
    auto reverse = b <=> a;
    // Swapping the operands must flip the sign, which catches a comparison that treats its left
    // and right scale differently.
    EXPECT_EQ(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -c.order) << c.b << " <=> " << c.a;
    // Equality has to agree with the ordering, so 1.50 and 1.5 are equal although they print
    // differently.
    EXPECT_EQ(a == b, c.order == 0) << c.a << " == " << c.b;
  }
}

struct ArithmeticCase {
  std::string a, b, expected;  // expected kOutOfRange when it must fail
};

// Takes the operation as a pointer to a const member function, so all four checked operations
// share one loop. The name serves the failure message alone.
void check_operation(const std::vector<ArithmeticCase>& cases, const char* name,
                     Result<Decimal> (Decimal::*op)(const Decimal&) const) {
  for (const auto& c : cases) {
    Decimal a = dec(c.a);
    Decimal b = dec(c.b);
    EXPECT_EQ(text_of((a.*op)(b)), c.expected) << c.a << " " << name << " " << c.b;
  }
}

TEST(Decimal, AdditionAndSubtraction) {
  // The sum takes the larger of the two scales where it fits: 1.50 plus -1.5 prints 0.00. Where it
  // does not fit, places are dropped: 10 plus kSmallest would need 30 digits at scale 28, so the
  // result keeps 27 places and the tiny operand disappears. The range is judged after that
  // rounding, which is why kMax plus 0.4 gives kMax and kMax plus 0.5 fails. Two negative zeros
  // add up to a plain 0.
  check_operation(
      {
          {"1.5", "2.25", "3.75"},
          {"0.1", "0.2", "0.3"},
          {"1.50", "-1.5", "0.00"},
          {"-1", "0.5", "-0.5"},
          {"-0", "-0", "0"},
          {"2", "-3.000", "-1.000"},
          {kMax, "0", kMax},
          {kMax, "0.4", kMax},  // the exact sum needs 30 digits: rounded at scale 0
          {kMax, "1", kOutOfRange},
          {kMax, "0.5", kOutOfRange},
          {kMinusMax, "-1", kOutOfRange},
          {kMinusMax, kMax, "0"},
          {"9223372036854775807", "9223372036854775807", "18446744073709551614"},
          {kSmallest, "1", "1.0000000000000000000000000001"},
          {kSmallest, "10", "10.000000000000000000000000000"},
      },
      "+", &Decimal::checked_add);
  // Subtracting a negative grows the magnitude, so kMax minus -1 leaves the range just as kMax
  // plus 1 does, while kMinusMax minus itself passes through cleanly to an unsigned 0.
  check_operation(
      {
          {"3.75", "1.5", "2.25"},
          {"1", "1", "0"},
          {"1.5", "2", "-0.5"},
          {"-1.5", "-2", "0.5"},
          {kMax, "0.5", kMax},  // 79228162514264337593543950334.5 rounded half away
          {kMax, "-1", kOutOfRange},
          {kMinusMax, "1", kOutOfRange},
          {kMinusMax, kMinusMax, "0"},
      },
      "-", &Decimal::checked_sub);
}

TEST(Decimal, Multiplication) {
  // The natural scale is the sum of both scales: 1.50 times 2.0 prints 3.000. A sum above 28 is
  // rounded at 28, so 0.000000000000005 (15 places) times 0.00000000000001 (14 places) is 5e-29
  // and rounds up to kSmallest. If the coefficient is too wide, the scale shrinks first: kMax
  // times 1.0 drops its one place, and kMax times 0.5 rounds its trailing .5 away from zero.
  // Failure is left for products too large at scale 0. A zero product loses its minus sign but
  // keeps its places.
  check_operation(
      {
          {"1.5", "1999", "2998.5"},
          {"1.50", "2.0", "3.000"},
          {"-3", "-1500", "4500"},
          {"3", "-1500", "-4500"},
          {"2", "-0", "0"},
          {"-2", "0.00", "0.00"},
          {"0.0000000000001", "0.0000000000001", "0.00000000000000000000000001"},
          {"0.00000000000001", "0.00000000000001", kSmallest},
          // Beyond 28 places: rounded half away from zero at scale 28.
          {"0.000000000000001", "0.00000000000001", "0.0000000000000000000000000000"},
          {"0.000000000000005", "0.00000000000001", kSmallest},
          {"-0.000000000000005", "0.00000000000001", "-0.0000000000000000000000000001"},
          {"0.3333333333333333333333333333", "0.3333333333333333333333333333",
           "0.1111111111111111111111111111"},
          // Beyond 96 bits at the natural scale: reduced to a smaller one.
          {kMax, "1", kMax},
          {kMax, "1.0", kMax},
          {kMax, "0.5", "39614081257132168796771975168"},
          {kMax, "0.0000000001", "7922816251426433759.3543950335"},
          {"1234567890123456789.123456789", "1234567890.1234567891",
           "1524157875323883675294924575.3"},
          // Beyond 96 bits even at scale 0.
          {kMax, "2", kOutOfRange},
          {kMax, "1.1", kOutOfRange},
          {"9223372036854775807", "9223372036854775807", kOutOfRange},
          {"9223372036854775807", "1.5", "13835058055282163710.5"},
          {"-9223372036854775808", "4", "-36893488147419103232"},
      },
      "*", &Decimal::checked_mul);
}

TEST(Decimal, Division) {
  // Scale examples: 10.00 / 2 aims for 2 - 0 = 2 places and prints 5.00; 1 / 4 aims for 0 but
  // needs 2, giving 0.25; 6 / 0.003 would aim for -3 and stops at 0. When the quotient does not
  // end, the integer digits use up room: 59500 / 12 has 4 of them, leaving 25 places out of 29
  // digits. 5 / kSmallest is 5 x 10^28 and fits, 8 / kSmallest does not. A zero divisor reports
  // the same out-of-range rule instead of an error of its own.
  check_operation(
      {
          // Exact quotients: the smallest scale not below a.scale - b.scale.
          {"10.00", "2", "5.00"},
          {"1", "4", "0.25"},
          {"100", "8", "12.5"},
          {"12750.00", "100", "127.50"},
          {"269865", "100", "2698.65"},
          {"1", "0.5", "2"},
          {"1.0", "0.5", "2"},
          {"6", "0.003", "2000"},
          {"-9", "3", "-3"},
          {"0", "7", "0"},
          {"5", kSmallest, "50000000000000000000000000000"},
          {kMax, "1", kMax},
          {kMax, "3", "26409387504754779197847983445"},
          {kSmallest, "2",
           kSmallest},  // 0.5e-28 rounded half away
                        // Quotients that do not terminate: 28 places, or as many as fit.
          {"1", "3", "0.3333333333333333333333333333"},
          {"2", "3", "0.6666666666666666666666666667"},
          {"-2", "3", "-0.6666666666666666666666666667"},
          {"2", "-3", "-0.6666666666666666666666666667"},
          {"1", "7", "0.1428571428571428571428571429"},
          {"59500", "12", "4958.3333333333333333333333333"},
          {"-59500", "12", "-4958.3333333333333333333333333"},
          {kSmallest, "3", "0.0000000000000000000000000000"},
          // Out of range, and the zero divisor.
          {kMax, "0.1", kOutOfRange},
          {kMax, "0.5", kOutOfRange},
          {"8", kSmallest, kOutOfRange},
          {"1", "0", kOutOfRange},
          {"0", "0.00", kOutOfRange},
      },
      "/", &Decimal::checked_div);
}

TEST(Decimal, RoundingToPlaces) {
  struct Case {
    std::string input;
    unsigned places;
    std::string expected;
  };
  // Halves go away from zero on both sides. 1.005 to 2 places must give 1.01, which a binary
  // double would miss because it stores slightly less than 1.005. A carry keeps the requested
  // places, so 9.995 becomes 10.00, and -0.4 rounds to 0 without a minus sign.
  const std::vector<Case> cases = {
      {"2.5", 0, "3"},        {"-2.5", 0, "-3"},
      {"2.4999", 0, "2"},     {"0.5", 0, "1"},
      {"-0.5", 0, "-1"},      {"-0.4", 0, "0"},
      {"2698.65", 0, "2699"}, {"1.005", 2, "1.01"},
      {"9.995", 2, "10.00"},  {"1.5", 2, "1.5"},  // fewer places: unchanged
      {"12", 0, "12"},        {"7.9228162514264337593543950335", 0, "8"},
      {kMax, 0, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.input).round_dp(c.places).to_string(), c.expected)
        << c.input << " to " << c.places;
  }
}

TEST(Decimal, Rescale) {
  struct Case {
    std::string input;
    unsigned scale;
    std::string expected;
  };
  // Unlike round_dp, rescale also pads with zeros up to the wanted scale, and padding can
  // overflow: 7 at scale 28 is the coefficient 7 x 10^28, below the limit of about 7.92 x 10^28,
  // while 8 is above it. A scale of 29 fails with the same rule whatever the value.
  const std::vector<Case> cases = {
      {"1.5", 3, "1.500"},
      {"1.25", 1, "1.3"},
      {"-1.25", 1, "-1.3"},
      {"1.25", 2, "1.25"},
      {"7", 28, "7.0000000000000000000000000000"},
      {"8", 28, kOutOfRange},
      {kMax, 1, kOutOfRange},
      {"1", 29, kOutOfRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(dec(c.input).rescale(c.scale)), c.expected) << c.input << " @" << c.scale;
  }
}

// The figures of the workshop's calculations: multiply first, divide once,
// round to cents once.
TEST(Decimal, CalculationsRoundOnce) {
  // Holds the exact quotient as well as the cents, so a row shows whether a wrong amount comes
  // from the calculation or from the final rounding.
  struct Case {
    std::vector<std::string> factors;
    std::string divisor;
    std::string exact;
    std::optional<std::int64_t> cents;  // none: beyond 64 bits
  };
  // First row traced: 1.5 x 1999 = 2998.5, x 90 = 269865.0, / 100 = 2698.65, rounded to 2699.
  // Rounding after the first product would give 2999 x 90 / 100 = 2699.1, a different exact
  // figure, and such drift can change the cents in other rows.
  const std::vector<Case> cases = {
      // Line nets: quantity × unit price × (100 - discount) ÷ 100.
      {{"1.5", "1999", "90"}, "100", "2698.65", 2699},
      {{"1", "999", "66.667"}, "100", "666.00333", 666},
      {{"3", "-1500", "100"}, "100", "-4500", -4500},
      {{"0.3333", "1", "100"}, "100", "0.3333", 0},
      // Percentages of an amount.
      {{"1003", "19"}, "100", "190.57", 191},
      {{"250", "19"}, "100", "47.5", 48},
      {{"-250", "19"}, "100", "-47.5", -48},
      {{"2006", "19"}, "100", "381.14", 381},
      {{"12345", "12.5"}, "100", "1543.125", 1543},
      {{"1001", "50"}, "100", "500.5", 501},
      {{"21250", "25"}, "100", "5312.5", 5313},
      {{"4999", "5"}, "100", "249.95", 250},
      {{"1000", "0.10"}, "100", "1.00", 1},
      // Labour: units × hourly rate ÷ units per hour.
      {{"1.5", "8500"}, "1", "12750.0", 12750},
      {{"7", "8500"}, "12", "4958.3333333333333333333333333", 4958},
      {{"15", "8500"}, "10", "12750", 12750},
      {{"2.5", "8500"}, "1", "21250.0", 21250},
      // Half a cent after dividing by 12 rounds up exactly once.
      {{"1", "6"}, "12", "0.5", 1},
      {{"1.5", "9223372036854775807", "100"}, "100", "13835058055282163710.5", std::nullopt},
  };
  for (const auto& c : cases) {
    // Starts with the first factor and multiplies the rest in order, so each row needs at least
    // one factor.
    Decimal value = dec(c.factors.front());
    for (std::size_t i = 1; i < c.factors.size(); ++i) {
      auto product = value.checked_mul(dec(c.factors[i]));
      // Fatal because the next line reads the product, and a half-finished chain would give a
      // misleading quotient.
      ASSERT_TRUE(product) << c.exact;
      value = *product;
    }
    auto quotient = value.checked_div(dec(c.divisor));
    ASSERT_TRUE(quotient) << c.exact;
    EXPECT_EQ(quotient->to_string(), c.exact);
    // Rounding must come before to_i64, which refuses fractions. In the last row the decimal steps
    // all succeed, and only the conversion fails: 13835058055282163710.5 is beyond the 64-bit
    // maximum of 9223372036854775807.
    EXPECT_EQ(quotient->round_dp(0).to_i64(), c.cents) << c.exact;
  }
}

TEST(Decimal, WritesJsonStrings) {
  // Written as a JSON string, since a JSON number would usually be read back as a double and lose
  // both the trailing zero and exactness.
  nlohmann::json j = dec("1.50");
  EXPECT_EQ(j.dump(), "\"1.50\"");
  // ordered_json keeps insertion order, so rate precedes quantity in the expected text; plain
  // nlohmann::json would sort the keys.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["rate"] = dec("19.00");
  o["quantity"] = dec("-2");
  EXPECT_EQ(o.dump(), R"({"rate":"19.00","quantity":"-2"})");
}

TEST(Decimal, ReadsJsonStringsOnly) {
  // Shared tail of the refusals below; the part in front names the JSON kind that was found.
  const std::string expected = ", expected a Decimal type representing a fixed-point number";
  struct Case {
    std::string json;
    std::string result;  // the decimal's text, or the error message
  };
  // JSON numbers are refused even when they are whole, such as 2. The reported text comes from the
  // parsed value, not the source: 1e3 has already become a double and shows as 1000.0. A string of
  // the right kind with bad content says invalid value instead of invalid type, with inner quotes
  // escaped.
  const std::vector<Case> cases = {
      {R"("1.50")", "1.50"},
      {R"("2")", "2"},
      {R"("-0.25")", "-0.25"},
      {R"("1.5e2")", "150"},
      {R"(2)", "invalid type: integer `2`" + expected},
      {R"(-3)", "invalid type: integer `-3`" + expected},
      {R"(18446744073709551615)", "invalid type: integer `18446744073709551615`" + expected},
      {R"(1.5)", "invalid type: floating point `1.5`" + expected},
      {R"(2.0)", "invalid type: floating point `2.0`" + expected},
      {R"(1e3)", "invalid type: floating point `1000.0`" + expected},
      {R"(null)", "invalid type: null" + expected},
      {R"(true)", "invalid type: boolean `true`" + expected},
      {R"([])", "invalid type: sequence" + expected},
      {R"({"a":1})", "invalid type: map" + expected},
      {R"("1,5")", "invalid value: string \"1,5\"" + expected},
      {R"("")", "invalid value: string \"\"" + expected},
      {R"("a\"b")", "invalid value: string \"a\\\"b\"" + expected},
  };
  for (const auto& c : cases) {
    // Runs each row through both nlohmann flavours, which are separate types, so the two overloads
    // cannot drift apart in wording.
    for (bool ordered : {false, true}) {
      auto read = ordered ? brenvolta_core::read_decimal(nlohmann::ordered_json::parse(c.json))
                          : brenvolta_core::read_decimal(nlohmann::json::parse(c.json));
      EXPECT_EQ(read ? read->to_string() : read.error(), c.result) << c.json;
    }
  }
}

TEST(Decimal, JsonGetThrowsTheSameText) {
  EXPECT_EQ(nlohmann::json::parse(R"("12.5")").get<Decimal>().to_string(), "12.5");
  EXPECT_EQ(nlohmann::ordered_json::parse(R"("-1.50")").get<Decimal>().to_string(), "-1.50");
  // The getter reports by exception where read_decimal returns an error. The full text is compared
  // because nlohmann puts its own prefix with the id 302 before the message.
  try {
    (void)nlohmann::json::parse("12.5").get<Decimal>();
    // Reached when the conversion did not throw, which would mean that numbers had begun to be
    // accepted.
    FAIL() << "a JSON number read as a decimal";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "[json.exception.type_error.302] invalid type: floating point `12.5`, expected a "
              "Decimal type representing a fixed-point number");
  }
}

TEST(Money, RoundCentsHalvesAwayFromZero) {
  using brenvolta_core::Money;
  struct Case {
    std::string cents;
    std::optional<std::int64_t> rounded;  // none: "amount_out_of_range"
  };
  // The input is an amount in cents, so 1500 means 1500 cents and is not multiplied by 100.
  // Rounding precedes the 64-bit check: 9223372036854775807.4 rounds down to the maximum and
  // passes, while .5 rounds to 9223372036854775808 and is refused. The negative end behaves the
  // same way around -9223372036854775808.
  const std::vector<Case> cases = {
      {"2.5", 3},
      {"-2.5", -3},
      {"2.4999", 2},
      {"12.5", 13},
      {"-12.5", -13},
      {"0.5", 1},
      {"-0.5", -1},
      {"-0.4", 0},
      {"2698.65", 2699},
      {"4958.3333333333333333333333333", 4958},
      {"1500", 1500},  // already cents: not scaled
      {"9223372036854775807.4", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808.4", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807.5", std::nullopt},
      {"-9223372036854775808.5", std::nullopt},
      {kMax, std::nullopt},
      {kMinusMax, std::nullopt},
  };
  for (const auto& c : cases) {
    auto money = Money::round_cents(dec(c.cents));
    if (c.rounded) {
      ASSERT_TRUE(money) << c.cents;
      EXPECT_EQ(money->cents(), *c.rounded) << c.cents;
    } else {
      ASSERT_FALSE(money) << c.cents;
      // The whole message is compared, so both the business rule prefix and the code are fixed.
      EXPECT_EQ(money.error().message(), "business rule violated: amount_out_of_range");
    }
  }
}

}  // namespace

namespace json_toolkit {

namespace json = brenvolta_core::json;

// A record with a decimal member, read the way every record is.
struct Line {
  Decimal quantity;
  // May be null or left out of the JSON; rows below do both and still read.
  std::optional<Decimal> discount;
};

// Names the members and whether each is required; finish() closes the chain and hands back the
// outcome of the whole read.
brenvolta_core::Result<void> read_json(const json::Node& in, Line& out) {
  return json::ObjectReader(in, "Line")
      .required("quantity", out.quantity)
      .optional("discount", out.discount)
      .finish();
}

// Takes the bare message out of a serialization error. Another kind of error falls back to its
// general message, so it appears in the failed comparison instead of being hidden.
std::string serialization_text(const brenvolta_core::Error& error) {
  const auto* s = error.get_if<Error::Serialization>();
  return s ? s->message : error.message();
}

TEST(Decimal, ReadsThroughTheJsonToolkit) {
  const std::string expected = ", expected a Decimal type representing a fixed-point number";
  struct Case {
    std::string text;
    std::string from_text;   // read from JSON text: decimal, or message with position
    std::string from_value;  // read from a parsed value
  };
  // The column is that of the value's last character: {"quantity": takes 12 columns, so 2 ends at
  // 13, 1.5 at 15, null at 16 and "1,5" with its quotes at 17. Reading from a parsed value has no
  // source text left, so the same message comes without a position.
  const std::vector<Case> cases = {
      {R"({"quantity":"1.50"})", "1.50", "1.50"},
      {R"({"quantity":"2.5e1","discount":null})", "25", "25"},
      {R"({"quantity":2})", "invalid type: integer `2`" + expected + " at line 1 column 13",
       "invalid type: integer `2`" + expected},
      {R"({"quantity":1.5})",
       "invalid type: floating point `1.5`" + expected + " at line 1 column 15",
       "invalid type: floating point `1.5`" + expected},
      {R"({"quantity":"1,5"})", "invalid value: string \"1,5\"" + expected + " at line 1 column 17",
       "invalid value: string \"1,5\"" + expected},
      {R"({"quantity":null})", "invalid type: null" + expected + " at line 1 column 16",
       "invalid type: null" + expected},
  };
  for (const auto& c : cases) {
    auto text = json::read_text<Line>(c.text);
    EXPECT_EQ(text ? text->quantity.to_string() : serialization_text(text.error()), c.from_text)
        << c.text;
    auto value = json::read_value<Line>(nlohmann::json::parse(c.text));
    EXPECT_EQ(value ? value->quantity.to_string() : serialization_text(value.error()), c.from_value)
        << c.text;
  }
  auto with_discount = json::read_text<Line>(R"({"quantity":"1","discount":"33.333"})");
  // Two separate checks, first that the read succeeded, then that the optional member was filled;
  // the line after them dereferences both.
  ASSERT_TRUE(with_discount);
  ASSERT_TRUE(with_discount->discount);
  EXPECT_EQ(with_discount->discount->to_string(), "33.333");
}

TEST(Decimal, WritesThroughTheJsonToolkit) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["quantity"] = dec("1.50");
  line["discount"] = dec("-0.250");
  EXPECT_EQ(json::dump(line).value(), R"({"quantity":"1.50","discount":"-0.250"})");
  // quantity was inserted first, so discount in front proves that sorted() reorders the keys. The
  // trailing zeros of both decimals survive because they are strings.
  EXPECT_EQ(json::dump(json::sorted(line).value()).value(),
            R"({"discount":"-0.250","quantity":"1.50"})");
}

}  // namespace json_toolkit
