/*
 * Covers the bank details on invoices, from the IBAN check itself to their place in the invoicing
 * configuration. is_valid_iban judges a text exactly as given, while normalized() first tidies the
 * fields and then reports errors under their full path. The JSON tests show which faults the
 * reader catches before those rules are reached.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <string>

#include "invoice_support.hpp"

namespace brenvolta_core::invoice::config {
namespace {

using testing::Pairs;

// The first four characters move to the end, letters become 10 to 35, and the number must leave
// remainder 1 when divided by 97. Changing the last digit from 9 to 0 takes away 9 × 10^6, which
// leaves 49 modulo 97, and 1 - 49 is again 49. Length is checked as well: 15 and 34 characters
// pass, 14 and 35 fail.
TEST(Iban, Mod97CheckTable) {
  const struct {
    const char* iban;
    bool valid;
  } cases[] = {
      {"DE25100200300123456789", true},
      {"de25100200300123456789", true},  // letters count alike in either case
      {"De25100200300123456789", true},
      {"DE25100200300123456780", false},  // remainder 49
      {"DE89370400440532013000", true},
      {"DE89370400440532013001", false},
      {"GB82WEST12345698765432", true},
      {"GB82WEST12345698765433", false},
      {"NO2812345678901", true},                         // 15 characters
      {"NO561234567890", false},                         // right check digits, 14 characters
      {"MT60ABCD12345678901234567890123456", true},      // 34 characters
      {"MT60ABCD123456789012345678901234560", false},    // 35 characters
      {"MT60ABCD12345678901234567890123456000", false},  // 37 characters
      {"", false},
      {"DE25 1002 0030 0123 4567 89", false},  // the check removes nothing
      {"DE25\t100200300123456789", false},
      {"DE25-100200300123456789", false},
      {"DE25\xc2\xa0"
       "100200300123456789",
       false},                                   // no-break space
      {"DE2510020030012345678\xc3\xa4", false},  // a non-ASCII letter
      {"2510020030012345678900DE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_iban(c.iban), c.valid) << c.iban;
}

// Replaces just the bank of a valid configuration, so errors in the result stem from the bank
// details under test.
InvoicingConfig with_bank(BankAccount bank) {
  InvoicingConfig config = testing::valid_config();
  config.issuer.bank = std::move(bank);
  return config;
}

TEST(BankAccountRules, StoredFormOfTheBankDetails) {
  // Blanks inside the IBAN are removed, not just those at the ends, and IBAN and BIC are
  // upper-cased. Holder and bank name are trimmed and keep their case.
  auto result = with_bank({" Dellenwerk GmbH ", " de25 1002 0030 0123 4567 89 ", "  abcdefgh ",
                           "  Berliner Bank  "})
                    .normalized();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->issuer.bank, (BankAccount{"Dellenwerk GmbH", "DE25100200300123456789",
                                              "ABCDEFGH", "Berliner Bank"}));

  // Blank optional fields become absent instead of being stored as empty text.
  auto blanks = with_bank({"Dellenwerk GmbH", "DE25100200300123456789", "   ", " "}).normalized();
  ASSERT_TRUE(blanks.has_value());
  EXPECT_EQ(blanks->issuer.bank->bic, std::nullopt);
  EXPECT_EQ(blanks->issuer.bank->bank_name, std::nullopt);

  // Any BIC text passes; only trimming and ASCII upper case change it.
  auto odd = with_bank({"Dellenwerk GmbH", "DE25100200300123456789", " x-1 ä ", std::nullopt})
                 .normalized();
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->issuer.bank->bic, "X-1 ä");
}

TEST(BankAccountRules, HolderAndIbanChecks) {
  // Only ordinary blanks between the groups are removed; a tab, hyphen or no-break space stays and
  // makes the IBAN invalid. An IBAN of blanks ends up empty and counts as invalid, not as
  // required. The no-break space literal is split because the digits after it would otherwise be
  // read as part of the hex escape.
  const struct {
    const char* name;
    BankAccount bank;
    Pairs errors;
  } cases[] = {
      {"valid", {"A", "DE25100200300123456789", {}, {}}, {}},
      {"last digit changed",
       {"A", "DE25 1002 0030 0123 4567 80", {}, {}},
       {{"issuer.bank.iban", "invalid"}}},
      {"blank holder",
       {"   ", "DE25100200300123456789", {}, {}},
       {{"issuer.bank.account_holder", "required"}}},
      {"blank holder and empty IBAN",
       {" ", "", {}, {}},
       {{"issuer.bank.account_holder", "required"}, {"issuer.bank.iban", "invalid"}}},
      {"IBAN of blanks", {"A", "   ", {}, {}}, {{"issuer.bank.iban", "invalid"}}},
      {"tab between groups",
       {"A", "DE25\t1002 0030 0123 4567 89", {}, {}},
       {{"issuer.bank.iban", "invalid"}}},
      {"hyphen between groups",
       {"A", "DE25-1002-0030-0123-4567-89", {}, {}},
       {{"issuer.bank.iban", "invalid"}}},
      {"no-break space between groups",
       {"A",
        "DE25\xc2\xa0"
        "100200300123456789",
        {},
        {}},
       {{"issuer.bank.iban", "invalid"}}},
  };
  for (const auto& c : cases) {
    auto result = with_bank(c.bank).normalized();
    EXPECT_EQ(result ? Pairs{} : testing::pairs_of(result.error()), c.errors) << c.name;
  }
}

TEST(BankAccountRules, BankErrorsStandBetweenIssuerAndTaxCodeErrors) {
  // Faults are placed before, in and after the bank, so the expected list shows the order of the
  // checks.
  InvoicingConfig config = with_bank({"", "", {}, {}});
  config.issuer.name = "";
  config.tax_codes.clear();
  auto result = config.normalized();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(testing::pairs_of(result.error()), (Pairs{{"issuer.name", "required"},
                                                      {"issuer.bank.account_holder", "required"},
                                                      {"issuer.bank.iban", "invalid"},
                                                      {"tax_codes", "required"}}));
}

TEST(BankAccountJson, AllFourKeysWithNullsAndTheReadersErrors) {
  BankAccount bank{"Dellenwerk GmbH", "DE25100200300123456789", std::nullopt, std::nullopt};
  // Absent fields are written as null, so the four keys are present in the output either way.
  EXPECT_EQ(testing::text_of(bank),
            R"({"account_holder":"Dellenwerk GmbH","iban":"DE25100200300123456789",)"
            R"("bic":null,"bank_name":null})");
  EXPECT_EQ(json::read_text<BankAccount>(testing::text_of(bank)).value(), bank);
  EXPECT_EQ(json::read_value<BankAccount>(nlohmann::json::parse(R"(["H","I",null,"B"])")).value(),
            (BankAccount{"H", "I", std::nullopt, "B"}));

  // An object may leave out bic and bank_name and may hold unknown keys, but an array must have
  // exactly four elements. With several fields missing, the first in field order is named.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"account_holder":"H","iban":"I","other":[1]})", "ok"},
      {R"({"iban":"I"})", "missing field `account_holder`"},
      {R"({"account_holder":"H"})", "missing field `iban`"},
      {R"({})", "missing field `account_holder`"},
      {R"({"account_holder":"H","iban":null})", "invalid type: null, expected a string"},
      {R"({"account_holder":"H","iban":"I","bic":5})",
       "invalid type: integer `5`, expected a string"},
      {R"(["H","I",null])", "invalid length 3, expected struct BankAccount with 4 elements"},
      {R"(["H","I",null,null,null])", "invalid length 5, expected fewer elements in array"},
      {R"("DE25")", "invalid type: string \"DE25\", expected struct BankAccount"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::value_error<BankAccount>(c.json), c.message) << c.json;

  // Needs the text reader, because a parsed JSON value can no longer hold the same key twice.
  // Column 39 is the closing quote of the second key.
  EXPECT_EQ(testing::text_error<BankAccount>(R"({"account_holder":"H","iban":"I","iban":"J"})"),
            "duplicate field `iban` at line 1 column 39");
}

TEST(BankAccountJson, ConfigurationBankWithoutIbanIsRefusedByTheReader) {
  nlohmann::json value = json::to_value(testing::valid_config()).value();
  // Leaves out the IBAN entirely, so reading fails before normalized() could report it as invalid.
  value["issuer"]["bank"] = {{"account_holder", "H"}};
  auto r = json::read_value<InvoicingConfig>(value);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(testing::message_of(r.error()), "missing field `iban`");
}

}  // namespace
}  // namespace brenvolta_core::invoice::config
