/*
 * Checks the JSON form of an issuer profile in both directions, down to exact bytes and exact
 * error wording. A profile with just the required fields is the base that tests extend, and
 * expected texts grow from a matching shared prefix. Two routes are covered: text written in
 * declaration order and read directly, and a parsed JSON value whose keys come out sorted. Errors
 * are read through both, because the text reader adds a line and column and the value reader does
 * not.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/issuer.hpp>
#include <brenvolta_core/json.hpp>
#include <string>

#include "invoice_support.hpp"

namespace brenvolta_core::invoice::config {
namespace {

// Leaves the optional fields unset. The values must stay equal to those in kRequired, since
// expected texts are built from it.
IssuerProfile bare_issuer() {
  IssuerProfile issuer;
  issuer.name = "Dellenwerk GmbH";
  issuer.street = "Hauptstr. 1";
  issuer.postal_code = "12345";
  issuer.city = "Musterstadt";
  issuer.country_code = "DE";
  return issuer;
}

// Ends in a comma without a closing brace, so a test must either append further keys and the brace
// or overwrite the comma.
constexpr const char* kRequired =
    R"({"name":"Dellenwerk GmbH","street":"Hauptstr. 1","postal_code":"12345",)"
    R"("city":"Musterstadt","country_code":"DE",)";

TEST(IssuerProfileJson, TextFormIsFixedByteForByte) {
  // testing means the invoicing helpers here, because the enclosing invoice namespace is searched
  // before the global one that holds gtest's. An unset phone2 or website leaves no key at all,
  // while the other unset optionals are written as null.
  EXPECT_EQ(testing::text_of(bare_issuer()),
            std::string(kRequired) + R"("tax_number":null,"vat_id":null,"email":null,)"
                                     R"("phone":null,"bank":null,"legal_footer":null})");

  IssuerProfile phone2 = bare_issuer();
  phone2.phone2 = "0171 2345678";
  EXPECT_EQ(testing::text_of(phone2), std::string(kRequired) +
                                          R"("tax_number":null,"vat_id":null,"email":null,)"
                                          R"("phone":null,"phone2":"0171 2345678","bank":null,)"
                                          R"("legal_footer":null})");

  IssuerProfile website = bare_issuer();
  website.website = "https://dellenwerk.de";
  EXPECT_EQ(testing::text_of(website), std::string(kRequired) +
                                           R"("tax_number":null,"vat_id":null,"email":null,)"
                                           R"("phone":null,"website":"https://dellenwerk.de",)"
                                           R"("bank":null,"legal_footer":null})");

  IssuerProfile full = bare_issuer();
  full.tax_number = "12/345/67890";
  full.vat_id = "DE123456789";
  full.email = "info@dellenwerk.de";
  full.phone = "030 123";
  full.phone2 = "0171 2";
  full.website = "dellenwerk.de";
  full.bank = BankAccount{"Dellenwerk GmbH", "DE25100200300123456789", "BELADEBEXXX", std::nullopt};
  // This literal holds a real line feed; the raw strings below hold a backslash and an n, its
  // escaped form in JSON.
  full.legal_footer = "Geschäftsführer: A. Beispiel\nHRB 1234";
  EXPECT_EQ(testing::text_of(full),
            std::string(kRequired) +
                R"("tax_number":"12/345/67890","vat_id":"DE123456789",)"
                R"("email":"info@dellenwerk.de","phone":"030 123","phone2":"0171 2",)"
                R"("website":"dellenwerk.de","bank":{"account_holder":"Dellenwerk GmbH",)"
                R"("iban":"DE25100200300123456789","bic":"BELADEBEXXX","bank_name":null},)"
                R"("legal_footer":"Geschäftsführer: A. Beispiel\nHRB 1234"})");
  // Keys are sorted at both levels on this route, so bank moves to the front and bank_name comes
  // before bic inside it.
  EXPECT_EQ(testing::value_text_of(full),
            R"({"bank":{"account_holder":"Dellenwerk GmbH","bank_name":null,)"
            R"("bic":"BELADEBEXXX","iban":"DE25100200300123456789"},"city":"Musterstadt",)"
            R"("country_code":"DE","email":"info@dellenwerk.de",)"
            R"("legal_footer":"Geschäftsführer: A. Beispiel\nHRB 1234",)"
            R"("name":"Dellenwerk GmbH","phone":"030 123","phone2":"0171 2",)"
            R"("postal_code":"12345","street":"Hauptstr. 1","tax_number":"12/345/67890",)"
            R"("vat_id":"DE123456789","website":"dellenwerk.de"})");
  EXPECT_EQ(testing::value_text_of(bare_issuer()),
            R"({"bank":null,"city":"Musterstadt","country_code":"DE","email":null,)"
            R"("legal_footer":null,"name":"Dellenwerk GmbH","phone":null,"postal_code":"12345",)"
            R"("street":"Hauptstr. 1","tax_number":null,"vat_id":null})");

  for (const IssuerProfile& issuer : {bare_issuer(), phone2, website, full}) {
    auto back = json::read_text<IssuerProfile>(testing::text_of(issuer));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, issuer);
  }
}

TEST(IssuerProfileJson, EscapesOnlyWhatJsonRequires) {
  IssuerProfile issuer = bare_issuer();
  // The blank ends the hex escape; a hex digit directly after \x01 would be taken into it. The
  // slash and the umlaut must go out unescaped.
  issuer.name = "Dellen \"Werk\" \\ A/B\n\t\x01 Ärger";
  std::string text = testing::text_of(issuer);
  EXPECT_TRUE(text.starts_with(R"({"name":"Dellen \"Werk\" \\ A/B\n\t\u0001 Ärger",)")) << text;
  EXPECT_EQ(json::read_text<IssuerProfile>(text).value(), issuer);
}

TEST(IssuerProfileJson, NullOptionalsReadAsAbsentAndAreWrittenBackByTheirRule) {
  std::string input = std::string(kRequired) + R"("tax_number":null,"phone2":null,"website":null})";
  auto issuer = json::read_text<IssuerProfile>(input);
  ASSERT_TRUE(issuer.has_value()) << issuer.error().message();
  EXPECT_EQ(*issuer, bare_issuer());
  // The nulls given for phone2 and website are not reproduced, while keys missing from the input,
  // such as email, come back as null.
  EXPECT_EQ(testing::text_of(*issuer), testing::text_of(bare_issuer()));

  std::string only_required = std::string(kRequired);
  // Turns the trailing comma into the closing brace, which leaves an object with just the five
  // required keys.
  only_required.back() = '}';
  EXPECT_EQ(json::read_text<IssuerProfile>(only_required).value(), bare_issuer());

  // An array is read by position: five strings, then eight nulls for the optional fields, 13
  // elements in all. Here phone2 and website need their null too.
  auto from_array = json::read_value<IssuerProfile>(
      nlohmann::json::parse(R"(["Dellenwerk GmbH","Hauptstr. 1","12345","Musterstadt","DE",)"
                            R"(null,null,null,null,null,null,null,null])"));
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message();
  EXPECT_EQ(*from_array, bare_issuer());

  // Required means that the key is present with a string; empty text passes the reader.
  auto empty_name = json::read_text<IssuerProfile>(
      R"({"name":"","street":"","postal_code":"","city":"","country_code":""})");
  ASSERT_TRUE(empty_name.has_value());
  EXPECT_EQ(empty_name->name, "");
}

TEST(IssuerProfileJson, ReadingErrors) {
  const std::string base = R"("street":"S","postal_code":"P","country_code":"DE")";
  // When several fields are missing, the first in declaration order is reported: the first case
  // lacks name and city and names only name. Keys match by exact case, so Name does not fill name.
  const struct {
    std::string json;
    const char* message;
  } cases[] = {
      {"{" + base + "}", "missing field `name`"},
      {R"({"Name":"N","city":"C",)" + base + "}", "missing field `name`"},
      {R"({"name":"N",)" + base + "}", "missing field `city`"},
      {R"({"name":"N","city":"C","street":"S","postal_code":12345,"country_code":"DE"})",
       "invalid type: integer `12345`, expected a string"},
      {R"({"name":"N","city":"C","street":null,"postal_code":"P","country_code":"DE"})",
       "invalid type: null, expected a string"},
      {R"({"name":"N","city":"C",)" + base + R"(,"email":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":"N","city":"C",)" + base + R"(,"email":null})", "ok"},
      {R"({"name":"N","city":"C",)" + base + R"(,"bank":"DE25"})",
       "invalid type: string \"DE25\", expected struct BankAccount"},
      {R"({"name":"N","city":"C",)" + base + R"(,"bank":true})",
       "invalid type: boolean `true`, expected struct BankAccount"},
      {"null", "invalid type: null, expected struct IssuerProfile"},
      {"5", "invalid type: integer `5`, expected struct IssuerProfile"},
      {R"(["N","S","P","C","DE",null,null,null,null,null,null,null])",
       "invalid length 12, expected struct IssuerProfile with 13 elements"},
      {R"(["N","S","P","C","DE",null,null,null,null,null,null,null,null,null])",
       "invalid length 14, expected fewer elements in array"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::value_error<IssuerProfile>(c.json), c.message) << c.json;
}

TEST(IssuerProfileJson, TextOnlyErrorsCarryTheirPosition) {
  // The eighth null and its comma end at column 62, so column 63 is the first letter of the ninth,
  // surplus null. The value reader reports the same array by its length, 14.
  EXPECT_EQ(testing::text_error<IssuerProfile>(
                R"(["N","S","P","C","DE",null,null,null,null,null,null,null,null,null])"),
            "trailing characters at line 1 column 63");
  // Column 94 is the closing quote of the second email key: the duplicate is found before its
  // value is read, and an earlier null already counts as a use of the key.
  EXPECT_EQ(testing::text_error<IssuerProfile>(
                R"({"name":"N","street":"S","postal_code":"P","city":"C","country_code":"DE",)"
                R"("email":null,"email":"a@b.de"})"),
            "duplicate field `email` at line 1 column 94");
}

}  // namespace
}  // namespace brenvolta_core::invoice::config
