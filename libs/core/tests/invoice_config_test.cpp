/*
 * Pins how an invoicing configuration is checked, tidied, searched and carried through JSON. The
 * rule tests mostly take valid_config, change one part and run it through normalized, which yields
 * either the tidied configuration or a list of field and code pairs in a fixed order. Tables of
 * cases hold the changes or values next to the expected pairs, and a fresh configuration for each
 * row keeps the rows independent. The JSON tests tie the written text, the key-sorted value and
 * the positional array to the same configuration, and they fix the exact wording of reading
 * errors.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "invoice_support.hpp"

namespace brenvolta_core::invoice::config {
namespace {

using testing::dec;
using testing::Pairs;
using testing::valid_config;

// An empty list means the configuration was accepted. The tidied values are dropped here, so a
// test that cares about them has to call normalized itself. The argument is const and stays as the
// caller built it.
Pairs errors_of(const InvoicingConfig& config) {
  auto result = config.normalized();
  if (result) return {};
  return testing::pairs_of(result.error());
}

TEST(InvoicingConfigRules, AllBlankConfigurationReportsEveryRuleInOrder) {
  // All problems are collected in one pass instead of stopping at the first, in the order issuer,
  // tax codes, invoice series, cancellation series. An empty country code counts as invalid, not
  // as required. The default width is outside the permitted range, while the empty prefix and the
  // default payment terms raise nothing.
  EXPECT_EQ(errors_of(InvoicingConfig{}),
            (Pairs{
                {"issuer.name", "required"},
                {"issuer.street", "required"},
                {"issuer.postal_code", "required"},
                {"issuer.city", "required"},
                {"issuer.country_code", "invalid"},
                {"issuer.tax_number", "tax_number_or_vat_id_required"},
                {"tax_codes", "required"},
                {"invoice_series", "series_required"},
                {"invoice_series", "width_out_of_range"},
                {"cancellation_series", "series_required"},
                {"cancellation_series", "width_out_of_range"},
            }));
}

// The other tests rely on this: since the starting configuration passes unchanged, an error they
// see comes from the change they made.
TEST(InvoicingConfigRules, ValidConfigurationIsKeptAsItIs) {
  auto result = valid_config().normalized();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(*result, valid_config());
}

TEST(InvoicingConfigRules, TextsAreStoredTrimmedAndBlankOptionalsBecomeAbsent) {
  InvoicingConfig config = valid_config();
  config.issuer.name = "  Dellenwerk GmbH\t";
  // The no-break space in front has to be trimmed like an ordinary blank.
  config.issuer.city = "\u00a0Musterstadt ";
  config.issuer.country_code = " de ";
  // A blank tax number becomes absent, which is accepted here only because a VAT id is set on the
  // next line.
  config.issuer.tax_number = "   ";
  // Blanks inside the VAT id are removed too and the letters are upper-cased, giving
  // "DE123456789".
  config.issuer.vat_id = "  de 123 456 789 ";
  config.issuer.email = " info@dellenwerk.de ";
  config.issuer.phone = " ";
  config.issuer.phone2 = "\n";
  config.issuer.website = "  ";
  config.issuer.legal_footer = " \n ";
  config.invoice_text = "  Vielen Dank für Ihren Auftrag.  ";
  // Trimming matters for the code because tax_code finds entries by exact text; a stored blank
  // would make "ust19" unknown.
  config.tax_codes[0].code = " ust19 ";
  config.tax_codes[0].label = " USt 19 % ";
  config.tax_codes[0].invoice_note = "  ";
  // Normalizing must not shorten the rate to "19", so the string form is compared below.
  config.tax_codes[0].rate_percent = dec("19.00");
  config.invoice_series = NumberSeries{" RE ", " RE- ", 5, false};

  // The configuration is given up to normalized here, so everything after this line reads the
  // result and not config.
  auto result = std::move(config).normalized();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const IssuerProfile& issuer = result->issuer;
  EXPECT_EQ(issuer.name, "Dellenwerk GmbH");
  EXPECT_EQ(issuer.city, "Musterstadt");
  EXPECT_EQ(issuer.country_code, "DE");
  EXPECT_EQ(issuer.tax_number, std::nullopt);
  EXPECT_EQ(issuer.vat_id, "DE123456789");
  EXPECT_EQ(issuer.email, "info@dellenwerk.de");
  EXPECT_EQ(issuer.phone, std::nullopt);
  EXPECT_EQ(issuer.phone2, std::nullopt);
  EXPECT_EQ(issuer.website, std::nullopt);
  EXPECT_EQ(issuer.legal_footer, std::nullopt);
  EXPECT_EQ(result->invoice_text, "Vielen Dank für Ihren Auftrag.");
  EXPECT_EQ(result->tax_codes[0].code, "ust19");
  EXPECT_EQ(result->tax_codes[0].label, "USt 19 %");
  EXPECT_EQ(result->tax_codes[0].invoice_note, std::nullopt);
  EXPECT_EQ(result->tax_codes[0].rate_percent.to_string(), "19.00");
  // Series texts and prefixes are kept exactly, blanks included.
  EXPECT_EQ(result->invoice_series.series, " RE ");
  EXPECT_EQ(result->invoice_series.prefix, " RE- ");
}

// One row: the change is applied to the issuer of an otherwise valid configuration, and an empty
// error list means it has to pass.
struct IssuerCase {
  const char* name;
  std::function<void(IssuerProfile&)> change;
  Pairs errors;
};

TEST(InvoicingConfigRules, IssuerChecks) {
  // After trimming, the country code needs a length of two, counted in bytes: "D" and "DEU" fail,
  // while "ä" takes two bytes in UTF-8 and passes. Lower case is accepted because normalizing
  // raises it.
  const IssuerCase cases[] = {
      {"lower-case country code", [](IssuerProfile& i) { i.country_code = " de "; }, {}},
      {"one letter",
       [](IssuerProfile& i) { i.country_code = "D"; },
       {{"issuer.country_code", "invalid"}}},
      {"three letters",
       [](IssuerProfile& i) { i.country_code = "DEU"; },
       {{"issuer.country_code", "invalid"}}},
      {"empty country",
       [](IssuerProfile& i) { i.country_code = ""; },
       {{"issuer.country_code", "invalid"}}},
      {"digit and letter", [](IssuerProfile& i) { i.country_code = "1A"; }, {}},
      {"one two-byte letter", [](IssuerProfile& i) { i.country_code = "ä"; }, {}},
      {"blank VAT id, no tax number",
       [](IssuerProfile& i) {
         // The valid configuration has a tax number, so it must be cleared before the blank VAT id
         // can trigger the rule. The error is booked under the tax number, although either of the
         // two would satisfy it.
         i.tax_number.reset();
         i.vat_id = "   ";
       },
       {{"issuer.tax_number", "tax_number_or_vat_id_required"}}},
      {"blank tax number, VAT id present",
       [](IssuerProfile& i) {
         // The reverse of the row above: the blank tax number counts as absent, and the VAT id
         // alone is enough.
         i.tax_number = "  ";
         i.vat_id = "DE123456789";
       },
       {}},
      {"blank name and street",
       [](IssuerProfile& i) {
         i.name = " ";
         i.street = "\t";
       },
       {{"issuer.name", "required"}, {"issuer.street", "required"}}},
  };
  for (const auto& c : cases) {
    InvoicingConfig config = valid_config();
    c.change(config.issuer);
    EXPECT_EQ(errors_of(config), c.errors) << c.name;
  }
}

// The label is fixed and not blank, so it cannot add an error of its own to the rows below.
TaxCode code(std::string text, const char* rate, TaxTreatment treatment,
             std::optional<std::string> note = std::nullopt) {
  return TaxCode{std::move(text), "Label", dec(rate), treatment, std::move(note)};
}

// The codes replace the whole list of the valid configuration, so the expected pairs concern these
// entries alone.
struct TaxCodesCase {
  const char* name;
  std::vector<TaxCode> codes;
  Pairs errors;
};

// Rates run from 0 to 100 with both ends included: 100.00 passes, 100.01 and -0.5 do not. Untaxed
// treatments need a rate that is zero by value, so 0.00 and -0 pass, and a note that is not blank.
// The checks do not stop at the first hit: reverse charge at -1 without a note breaks three rules
// and reports them in that order.
TEST(InvoicingConfigRules, TaxCodeChecks) {
  using T = TaxTreatment;
  // Codes are compared after trimming and with case, so " A " repeats "A" but "a" does not. Each
  // repeat is reported once, which makes two errors for three equal codes. Empty codes take part
  // in the comparison: " " and "" give required twice and then one duplicate for the second.
  const TaxCodesCase cases[] = {
      {"none", {}, {{"tax_codes", "required"}}},
      {"taxable 19 without note", {code("ust19", "19", T::taxable)}, {}},
      {"taxable 101", {code("x", "101", T::taxable)}, {{"tax_codes.rate_percent", "out_of_range"}}},
      {"taxable 100.00", {code("x", "100.00", T::taxable)}, {}},
      {"taxable 100.01",
       {code("x", "100.01", T::taxable)},
       {{"tax_codes.rate_percent", "out_of_range"}}},
      {"taxable -0.5",
       {code("x", "-0.5", T::taxable)},
       {{"tax_codes.rate_percent", "out_of_range"}}},
      {"exempt 0 with note", {code("x", "0", T::exempt, "steuerfrei")}, {}},
      {"exempt 0.00 and -0 with note",
       {code("x", "0.00", T::exempt, "steuerfrei"), code("y", "-0", T::exempt, "steuerfrei")},
       {}},
      {"exempt 7 with note",
       {code("x", "7", T::exempt, "steuerfrei")},
       {{"tax_codes.rate_percent", "must_be_zero_for_untaxed_treatment"}}},
      {"exempt without note",
       {code("x", "0", T::exempt)},
       {{"tax_codes.invoice_note", "required_for_untaxed_treatment"}}},
      {"exempt with a blank note",
       {code("x", "0", T::exempt, "   ")},
       {{"tax_codes.invoice_note", "required_for_untaxed_treatment"}}},
      {"reverse charge -1 without note",
       {code("rc", "-1", T::reverse_charge)},
       {{"tax_codes.rate_percent", "out_of_range"},
        {"tax_codes.rate_percent", "must_be_zero_for_untaxed_treatment"},
        {"tax_codes.invoice_note", "required_for_untaxed_treatment"}}},
      {"same code after trimming",
       {code(" A ", "19", T::taxable), code("A", "7", T::taxable)},
       {{"tax_codes.code", "duplicate"}}},
      {"codes differing in case", {code("a", "19", T::taxable), code("A", "7", T::taxable)}, {}},
      {"three equal codes",
       {code("A", "19", T::taxable), code("A", "19", T::taxable), code("A", "19", T::taxable)},
       {{"tax_codes.code", "duplicate"}, {"tax_codes.code", "duplicate"}}},
      {"two empty codes",
       {code(" ", "19", T::taxable), code("", "19", T::taxable)},
       {{"tax_codes.code", "required"},
        {"tax_codes.code", "required"},
        {"tax_codes.code", "duplicate"}}},
  };
  for (const auto& c : cases) {
    InvoicingConfig config = valid_config();
    config.tax_codes = c.codes;
    EXPECT_EQ(errors_of(config), c.errors) << c.name;
  }
}

// The expected codes come without a field name, because the same row is run against both series
// and the name is added there.
struct SeriesCase {
  const char* name;
  NumberSeries series;
  std::vector<std::string> codes;
};

TEST(InvoicingConfigRules, NumberSeriesChecksOnBothSeries) {
  // Widths 1 to 10 are accepted. The prefix may have 20 characters, not bytes, so 20 umlauts fit
  // although they take 40 bytes. Control characters including DEL and U+0085 are refused, U+00A0
  // is not, and a prefix that is both too long and holds a line feed is reported once. The series
  // "job" is reserved in exactly that spelling, with or without yearly reset. Errors come in the
  // order series, width, prefix.
  const SeriesCase cases[] = {
      {"width 1", {"RE", "RE-", 1, false}, {}},
      {"width 10", {"RE", "RE-", 10, false}, {}},
      {"width 0", {"RE", "RE-", 0, false}, {"width_out_of_range"}},
      {"width 11", {"RE", "RE-", 11, false}, {"width_out_of_range"}},
      {"empty prefix", {"RE", "", 5, false}, {}},
      {"prefix of 20 characters", {"RE", "RECHNUNG-2025-ABCDEF", 5, false}, {}},
      {"prefix of 20 umlauts", {"RE", "ääääääääääääääääääää", 5, false}, {}},
      {"prefix of 21 characters", {"RE", "RECHNUNG-2025-ABCDEFG", 5, false}, {"prefix_invalid"}},
      {"prefix with a tab", {"RE", "RE\t", 5, false}, {"prefix_invalid"}},
      {"prefix too long and with a line feed",
       {"RE", "RECHNUNG-2025-ABCDEF\n", 5, false},
       {"prefix_invalid"}},
      {"prefix with DEL", {"RE", "RE\x7f", 5, false}, {"prefix_invalid"}},
      {"prefix with U+0085", {"RE", "RE\xc2\x85", 5, false}, {"prefix_invalid"}},
      {"prefix with U+00A0", {"RE", "RE\xc2\xa0", 5, false}, {}},
      {"blank series", {"   ", "RE-", 5, false}, {"series_required"}},
      {"series with blanks around it", {" RE ", "RE-", 5, false}, {}},
      {"series of the job numbers", {"job", "RE-", 5, false}, {"reserved"}},
      {"series of the job numbers, yearly", {"job", "RE-", 5, true}, {"reserved"}},
      {"series Job", {"Job", "RE-", 5, false}, {}},
      {"everything wrong",
       {"", "RE\t", 0, false},
       {"series_required", "width_out_of_range", "prefix_invalid"}},
  };
  for (const auto& c : cases) {
    // Running both fields makes sure the rules are applied to each series and reported under its
    // own name.
    for (const char* field : {"invoice_series", "cancellation_series"}) {
      // The configuration is rebuilt for each field, so the other series stays valid. The
      // conditional below picks the member to assign to; wrapping the name in a string_view makes
      // it compare the text and not the pointers.
      InvoicingConfig config = valid_config();
      (std::string_view(field) == "invoice_series" ? config.invoice_series
                                                   : config.cancellation_series) = c.series;
      Pairs expected;
      // The row's codes become full pairs, for example "width_out_of_range" paired with
      // "invoice_series".
      for (const auto& code : c.codes) expected.emplace_back(field, code);
      EXPECT_EQ(errors_of(config), expected) << c.name << " in " << field;
    }
  }
}

TEST(InvoicingConfigRules, PaymentTermsUpTo365Days) {
  InvoicingConfig config = valid_config();
  // Zero days is a valid term, not a missing one.
  config.payment_terms_days = 0;
  EXPECT_EQ(errors_of(config), Pairs{});
  config.payment_terms_days = 365;
  EXPECT_EQ(errors_of(config), Pairs{});
  // The limit of 365 is included, so 366 is the first value refused.
  config.payment_terms_days = 366;
  EXPECT_EQ(errors_of(config), (Pairs{{"payment_terms_days", "out_of_range"}}));
}

// Equal series are allowed: the duplicate check for tax codes has no counterpart here, and adding
// one would refuse this configuration.
TEST(InvoicingConfigRules, SeriesMaySharePrefixAndCounter) {
  InvoicingConfig config = valid_config();
  config.cancellation_series = config.invoice_series;
  EXPECT_EQ(errors_of(config), Pairs{});
}

TEST(InvoicingConfigLookup, TaxCodeIsFoundByItsExactText) {
  InvoicingConfig config = valid_config();
  ASSERT_NE(config.tax_code("ust19"), nullptr);
  EXPECT_EQ(config.tax_code("ust19")->label, "USt 19 %");
  // The result points at the entry inside the configuration and is not a copy, so it must not be
  // kept once tax_codes changes or the configuration is gone.
  EXPECT_EQ(config.tax_code("rc"), &config.tax_codes[1]);
  // Case, blanks and the empty text are not forgiven. A miss gives a null pointer, which callers
  // have to check before reading the entry.
  EXPECT_EQ(config.tax_code("UST19"), nullptr);
  EXPECT_EQ(config.tax_code(" ust19"), nullptr);
  EXPECT_EQ(config.tax_code(""), nullptr);
  EXPECT_EQ(InvoicingConfig{}.tax_code("ust19"), nullptr);
}

// The exact text of the valid configuration. Absent values such as vat_id and bank are written as
// null, whereas phone2, website and invoice_text have no key at all. Rates are strings, widths and
// payment terms are numbers. Tests below compare against it byte for byte, so a change in field
// order or in null handling shows up here.
constexpr const char* kValidText =
    R"({"issuer":{"name":"Dellenwerk GmbH","street":"Hauptstr. 1","postal_code":"12345",)"
    R"("city":"Musterstadt","country_code":"DE","tax_number":"12/345/67890","vat_id":null,)"
    R"("email":null,"phone":null,"bank":null,"legal_footer":null},)"
    R"("tax_codes":[{"code":"ust19","label":"USt 19 %","rate_percent":"19",)"
    R"("treatment":"taxable","invoice_note":null},{"code":"rc","label":"Reverse Charge",)"
    R"("rate_percent":"0","treatment":"reverse_charge",)"
    R"("invoice_note":"Steuerschuldnerschaft des Leistungsempfängers"}],)"
    R"("tax_rounding":"per_tax_code_total",)"
    R"("invoice_series":{"series":"RE","prefix":"RE-","width":5,"yearly_reset":true},)"
    R"("cancellation_series":{"series":"ST","prefix":"ST-","width":5,"yearly_reset":true},)"
    R"("payment_terms_days":14})";

TEST(InvoicingConfigJson, TextFormInDeclarationOrderWithoutAbsentInvoiceText) {
  EXPECT_EQ(testing::text_of(valid_config()), kValidText);

  // With a text set, the key appears, and it comes last.
  InvoicingConfig with_text = valid_config();
  with_text.invoice_text = "Danke";
  with_text.tax_rounding = TaxRounding::per_line;
  std::string text = testing::text_of(with_text);
  // Checking the end of the text is enough: it spans the rounding, both series, the terms and the
  // added key in their order.
  EXPECT_TRUE(text.ends_with(R"("tax_rounding":"per_line",)"
                             R"("invoice_series":{"series":"RE","prefix":"RE-","width":5,)"
                             R"("yearly_reset":true},"cancellation_series":{"series":"ST",)"
                             R"("prefix":"ST-","width":5,"yearly_reset":true},)"
                             R"("payment_terms_days":14,"invoice_text":"Danke"})"))
      << text;
}

// Objects of nlohmann::json keep their keys sorted, so this form differs from the direct text in
// order. Arrays are not sorted: ust19 still stands before rc.
TEST(InvoicingConfigJson, ValueFormSortsTheKeysAtEveryLevel) {
  InvoicingConfig config = valid_config();
  config.invoice_text = "Danke";
  EXPECT_EQ(
      testing::value_text_of(config),
      R"({"cancellation_series":{"prefix":"ST-","series":"ST","width":5,"yearly_reset":true},)"
      R"("invoice_series":{"prefix":"RE-","series":"RE","width":5,"yearly_reset":true},)"
      R"("invoice_text":"Danke","issuer":{"bank":null,"city":"Musterstadt","country_code":"DE",)"
      R"("email":null,"legal_footer":null,"name":"Dellenwerk GmbH","phone":null,)"
      R"("postal_code":"12345","street":"Hauptstr. 1","tax_number":"12/345/67890",)"
      R"("vat_id":null},"payment_terms_days":14,"tax_codes":[{"code":"ust19",)"
      R"("invoice_note":null,"label":"USt 19 %","rate_percent":"19","treatment":"taxable"},)"
      R"({"code":"rc","invoice_note":"Steuerschuldnerschaft des Leistungsempfängers",)"
      R"("label":"Reverse Charge","rate_percent":"0","treatment":"reverse_charge"}],)"
      R"("tax_rounding":"per_tax_code_total"})");
}

TEST(InvoicingConfigJson, RoundTripsThroughTextValueAndArrayForms) {
  InvoicingConfig config = valid_config();
  config.invoice_text = "Danke";
  // The bank account has one absent field, so the nested object is covered with a null inside it.
  config.issuer.bank =
      BankAccount{"Dellenwerk GmbH", "DE25100200300123456789", std::nullopt, "Berliner Bank"};
  config.tax_codes[0].rate_percent = dec("19.00");

  auto from_text = json::read_text<InvoicingConfig>(testing::text_of(config));
  ASSERT_TRUE(from_text.has_value()) << from_text.error().message();
  EXPECT_EQ(*from_text, config);
  // Comparing the string pins the two decimals regardless of how equality of decimals treats the
  // scale.
  EXPECT_EQ(from_text->tax_codes[0].rate_percent.to_string(), "19.00");

  auto value = json::to_value(config);
  ASSERT_TRUE(value.has_value());
  auto from_value = json::read_value<InvoicingConfig>(*value);
  ASSERT_TRUE(from_value.has_value()) << from_value.error().message();
  EXPECT_EQ(*from_value, config);

  // The array form has no names, so the elements must follow the declaration order. Walking
  // through the value would give the sorted order instead, which is why the keys are listed by
  // hand.
  nlohmann::json array = nlohmann::json::array();
  for (const char* key : {"issuer", "tax_codes", "tax_rounding", "invoice_series",
                          "cancellation_series", "payment_terms_days", "invoice_text"})
    array.push_back((*value)[key]);
  auto from_array = json::read_value<InvoicingConfig>(array);
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message();
  EXPECT_EQ(*from_array, config);
}

// Absent and null mean the same when reading. Writing then leaves the key out, so a null in the
// input does not come back in the text.
TEST(InvoicingConfigJson, MissingOrNullInvoiceTextReadsAsAbsent) {
  nlohmann::json value = json::to_value(valid_config()).value();
  auto missing = json::read_value<InvoicingConfig>(value);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->invoice_text, std::nullopt);
  value["invoice_text"] = nullptr;
  auto null = json::read_value<InvoicingConfig>(value);
  ASSERT_TRUE(null.has_value());
  EXPECT_EQ(null->invoice_text, std::nullopt);
  EXPECT_EQ(testing::text_of(*null), kValidText);
}

// The change edits the JSON value of a valid configuration, and the message is the full error
// text, or "ok" where reading has to succeed.
struct ReadCase {
  const char* name;
  std::function<void(nlohmann::json&)> change;
  const char* message;
};

TEST(InvoicingConfigJson, ReadingErrors) {
  // Unknown keys are ignored, and key names are matched with case, so "Issuer" does not touch
  // "issuer". Numbers must fit their field: 70000 is above the u16 limit of 65535 and already
  // fails while reading, apart from the 365-day rule in normalized.
  const ReadCase cases[] = {
      {"unknown key",
       [](nlohmann::json& v) {
         v["Issuer"] = {1, 2};
       },
       "ok"},
      {"no tax rounding", [](nlohmann::json& v) { v.erase("tax_rounding"); },
       "missing field `tax_rounding`"},
      {"no issuer and no payment terms",
       [](nlohmann::json& v) {
         // With two fields missing, only the first in declaration order is named.
         v.erase("issuer");
         v.erase("payment_terms_days");
       },
       "missing field `issuer`"},
      {"empty object", [](nlohmann::json& v) { v = nlohmann::json::object(); },
       "missing field `issuer`"},
      {"payment terms 70000", [](nlohmann::json& v) { v["payment_terms_days"] = 70000; },
       "invalid value: integer `70000`, expected u16"},
      {"payment terms -1", [](nlohmann::json& v) { v["payment_terms_days"] = -1; },
       "invalid value: integer `-1`, expected u16"},
      {"issuer null", [](nlohmann::json& v) { v["issuer"] = nullptr; },
       "invalid type: null, expected struct IssuerProfile"},
      {"tax codes as object", [](nlohmann::json& v) { v["tax_codes"] = nlohmann::json::object(); },
       "invalid type: map, expected a sequence"},
      {"unknown rounding", [](nlohmann::json& v) { v["tax_rounding"] = "per_total"; },
       "unknown variant `per_total`, expected `per_tax_code_total` or `per_line`"},
      {"invoice text number", [](nlohmann::json& v) { v["invoice_text"] = 5; },
       "invalid type: integer `5`, expected a string"},
      {"series as string", [](nlohmann::json& v) { v["invoice_series"] = "RE"; },
       "invalid type: string \"RE\", expected struct NumberSeries"},
      {"null document", [](nlohmann::json& v) { v = nullptr; },
       "invalid type: null, expected struct InvoicingConfig"},
      {"string document", [](nlohmann::json& v) { v = "config"; },
       "invalid type: string \"config\", expected struct InvoicingConfig"},
      {"array of six",
       [](nlohmann::json& v) {
         // The seventh element, the invoice text, may be missing as a key but not as a position,
         // so six elements are too few.
         v = nlohmann::json::array({v["issuer"], v["tax_codes"], v["tax_rounding"],
                                    v["invoice_series"], v["cancellation_series"],
                                    v["payment_terms_days"]});
       },
       "invalid length 6, expected struct InvoicingConfig with 7 elements"},
      {"array of eight",
       [](nlohmann::json& v) {
         // Surplus elements are refused even when they are null, unlike surplus keys in an object.
         v = nlohmann::json::array({v["issuer"], v["tax_codes"], v["tax_rounding"],
                                    v["invoice_series"], v["cancellation_series"],
                                    v["payment_terms_days"], nullptr, nullptr});
       },
       "invalid length 8, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    // Some changes erase keys or replace the whole document, so every row starts from a newly
    // built value.
    nlohmann::json value = json::to_value(valid_config()).value();
    c.change(value);
    auto r = json::read_value<InvoicingConfig>(value);
    EXPECT_EQ(r ? "ok" : testing::message_of(r.error()), c.message) << c.name;
  }
}

// This needs the text form, since a JSON value can hold a key only once and the repetition would
// be lost before reading.
TEST(InvoicingConfigJson, RepeatedKeyInTextIsRefused) {
  // The error comes at the second key, before the missing issuer is noticed. Column 44 is its
  // closing quote: the key fills columns 25 to 44.
  EXPECT_EQ(
      testing::text_error<InvoicingConfig>(R"({"payment_terms_days":1,"payment_terms_days":2})"),
      "duplicate field `payment_terms_days` at line 1 column 44");
}

}  // namespace
}  // namespace brenvolta_core::invoice::config
