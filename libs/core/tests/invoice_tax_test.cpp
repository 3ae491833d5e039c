/*
 * Checks how invoice numbers and their counter keys are formed, and how number series, tax codes
 * and the tax enumerations are written to and read from JSON. The number tests run a table of
 * series, date and counter value through both formatting calls. The JSON tests first fix the
 * written text, then read it back, and finish with a table of inputs and the exact reader message
 * for each. In those tables the message "ok" stands for a successful read.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/number_series.hpp>
#include <brenvolta_core/invoice/tax.hpp>
#include <brenvolta_core/json.hpp>
#include <string>

#include "invoice_support.hpp"

namespace brenvolta_core::invoice::config {
namespace {

// Unwraps without a check of its own, so callers must pass a day that exists in the calendar.
CalendarDate date(int y, unsigned m, unsigned d) {
  return CalendarDate::from_ymd(y, m, d).value();
}

TEST(NumberSeries, CounterKeysAndNumbers) {
  // With yearly reset the year goes into both the key and the number: value 7 in 2025 gives key
  // RE:2025 and RE-2025-00007. Width is a minimum for the counter digits alone, so 12345 at width
  // 3 keeps all five digits and width 0 adds no zeros. The year is not padded (987 stays 987), and
  // blanks in series and prefix are kept as given.
  const struct {
    NumberSeries series;
    CalendarDate date;
    std::uint64_t value;
    const char* key;
    const char* number;
  } cases[] = {
      {{"RE", "RE-", 5, false}, date(2025, 3, 14), 7, "RE", "RE-00007"},
      {{"RE", "RE-", 5, false}, date(2031, 12, 31), 7, "RE", "RE-00007"},
      {{"RE", "RE-", 5, true}, date(2025, 3, 14), 7, "RE:2025", "RE-2025-00007"},
      {{"RE", "RE-", 5, true}, date(2026, 1, 1), 1, "RE:2026", "RE-2026-00001"},
      {{"X", "", 4, false}, date(2025, 1, 1), 12, "X", "0012"},
      {{"X", "", 4, true}, date(2025, 1, 1), 12, "X:2025", "2025-0012"},
      {{"X", "R", 3, false}, date(2025, 1, 1), 12345, "X", "R12345"},
      {{"X", "R", 10, false}, date(2025, 1, 1), 1, "X", "R0000000001"},
      {{"X", "R", 0, false}, date(2025, 1, 1), 7, "X", "R7"},
      {{"X", "R", 5, false}, date(2025, 1, 1), UINT64_MAX, "X", "R18446744073709551615"},
      {{" RE ", "RE ", 5, true}, date(2025, 3, 14), 7, " RE :2025", "RE 2025-00007"},
      {{"RE", "RE-", 2, true}, date(987, 6, 1), 3, "RE:987", "RE-987-03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.series.counter_key(c.date), c.key) << c.number;
    EXPECT_EQ(c.series.format(c.date, c.value), c.number);
  }
}

TEST(NumberSeriesJson, FourRequiredKeys) {
  NumberSeries series{"RE", "RE-", 5, false};
  EXPECT_EQ(testing::text_of(series),
            R"({"series":"RE","prefix":"RE-","width":5,"yearly_reset":false})");
  EXPECT_EQ(json::read_text<NumberSeries>(testing::text_of(series)).value(), series);
  // The array form relies on declaration order: series, prefix, width, yearly_reset.
  EXPECT_EQ(
      json::read_value<NumberSeries>(nlohmann::json::parse(R"(["RE","RE-",5,false])")).value(),
      series);

  // Width must fit in 8 bits, so 256 is the first value rejected for its size, while 0 is
  // accepted. With only yearly_reset given, three keys are missing and series, the first declared,
  // is the one reported.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"series":"RE","prefix":"RE-","width":5,"yearly_reset":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"series":"RE","prefix":"RE-","width":256,"yearly_reset":true})",
       "invalid value: integer `256`, expected u8"},
      {R"({"series":"RE","prefix":"RE-","width":0,"yearly_reset":true})", "ok"},
      {R"({"series":"RE","width":5,"yearly_reset":true})", "missing field `prefix`"},
      {R"({"yearly_reset":true})", "missing field `series`"},
      {R"(["RE","RE-",5])", "invalid length 3, expected struct NumberSeries with 4 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct NumberSeries"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::value_error<NumberSeries>(c.json), c.message) << c.json;
}

TEST(TaxCodeJson, NoteIsWrittenAsNullAndReadWhenMissing) {
  using testing::dec;
  TaxCode code{"ust19", "USt 19 %", dec("19.00"), TaxTreatment::taxable, std::nullopt};
  EXPECT_EQ(testing::text_of(code), R"({"code":"ust19","label":"USt 19 %","rate_percent":"19.00",)"
                                    R"("treatment":"taxable","invoice_note":null})");
  EXPECT_EQ(testing::value_text_of(code),
            R"({"code":"ust19","invoice_note":null,"label":"USt 19 %",)"
            R"("rate_percent":"19.00","treatment":"taxable"})");

  auto missing = json::read_text<TaxCode>(
      R"({"code":"ust19","label":"USt 19 %","rate_percent":"19.00","treatment":"taxable"})");
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_EQ(*missing, code);
  // Checks the text as well, so the two decimal places must survive reading whether or not
  // equality takes them into account.
  EXPECT_EQ(missing->rate_percent.to_string(), "19.00");

  // A treatment may also be given as an object whose single key is the variant name and whose
  // value is null.
  auto exempt = json::read_value<TaxCode>(
      nlohmann::json::parse(R"(["frei","Steuerfrei","0",{"exempt":null},"§ 4 UStG"])"));
  ASSERT_TRUE(exempt.has_value()) << exempt.error().message();
  EXPECT_EQ(*exempt, (TaxCode{"frei", "Steuerfrei", dec("0"), TaxTreatment::exempt, "§ 4 UStG"}));

  // The note may be missing from an object but not from an array, where four elements are one too
  // few. Unknown keys such as x are ignored, variant names are case-sensitive, and the rate must
  // be a string: a bare 19 is refused.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"code":"a","label":"b","rate_percent":"7","treatment":"reverse_charge",)"
       R"("invoice_note":null,"x":{}})",
       "ok"},
      {R"({"label":"b","treatment":"taxable"})", "missing field `code`"},
      {R"({"code":"a","rate_percent":"7","treatment":"taxable"})", "missing field `label`"},
      {R"({"code":"a","label":"b","treatment":"taxable"})", "missing field `rate_percent`"},
      {R"({"code":"a","label":"b","rate_percent":"7"})", "missing field `treatment`"},
      {R"({"code":"a","label":"b","rate_percent":19,"treatment":"taxable"})",
       "invalid type: integer `19`, expected a Decimal type representing a fixed-point number"},
      {R"({"code":"a","label":"b","rate_percent":"7","treatment":"vat"})",
       "unknown variant `vat`, expected one of `taxable`, `reverse_charge`, `exempt`"},
      {R"({"code":"a","label":"b","rate_percent":"7","treatment":"Taxable"})",
       "unknown variant `Taxable`, expected one of `taxable`, `reverse_charge`, `exempt`"},
      {R"(["a","b","7","taxable"])", "invalid length 4, expected struct TaxCode with 5 elements"},
      {R"("ust19")", "invalid type: string \"ust19\", expected struct TaxCode"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::value_error<TaxCode>(c.json), c.message) << c.json;
}

TEST(TaxEnumerations, NamesAndUntaxedTreatments) {
  EXPECT_EQ(as_str(TaxTreatment::taxable), "taxable");
  EXPECT_EQ(as_str(TaxTreatment::reverse_charge), "reverse_charge");
  EXPECT_EQ(as_str(TaxTreatment::exempt), "exempt");
  EXPECT_FALSE(is_untaxed(TaxTreatment::taxable));
  EXPECT_TRUE(is_untaxed(TaxTreatment::reverse_charge));
  EXPECT_TRUE(is_untaxed(TaxTreatment::exempt));
  EXPECT_EQ(as_str(TaxRounding::per_tax_code_total), "per_tax_code_total");
  EXPECT_EQ(as_str(TaxRounding::per_line), "per_line");
  // Rounding accepts the same one-key object form as the treatment does.
  EXPECT_EQ(json::read_value<TaxRounding>(nlohmann::json::parse(R"({"per_line":null})")).value(),
            TaxRounding::per_line);
}

}  // namespace
}  // namespace brenvolta_core::invoice::config
