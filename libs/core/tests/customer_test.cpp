/*
 * Checks how customer data is cleaned and validated, how a display name is chosen and how the kind
 * is parsed. The two large tests are tables: each row edits a fresh valid individual, normalized()
 * is run on it, and the outcome is compared as a whole. One table expects rewritten data, the
 * other the full list of errors in order. A row therefore fails on an unexpected side effect as
 * well as on the value it is about.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/customer.hpp>
#include <functional>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The smallest individual used here that passes: a last name and a country. Rows change just what
// they are about, so this base must stay valid and already in its cleaned form.
CustomerData individual() {
  CustomerData d;
  d.kind = CustomerKind::Individual;
  d.last_name = "Muster";
  d.country_code = "DE";
  return d;
}

// Both functions edit their own fresh individual. An expected function that does nothing means the
// input must be turned back into the base.
struct RewriteCase {
  const char* name;
  std::function<void(CustomerData&)> input;
  std::function<void(CustomerData&)> expected;  // applied to individual()
};

// The e-mail rows show how little the form check asks: something before the at sign and a dot
// somewhere after it. That is why "a@.de" and "a@b." pass, and a second at sign does too.
TEST(CustomerNormalized, RewritesValues) {
  // A blank country falls back to "DE", while other blank texts become absent.
  const RewriteCase cases[] = {
      {"empty country becomes DE", [](auto& d) { d.country_code = ""; }, [](auto&) {}},
      {"blank country becomes DE", [](auto& d) { d.country_code = " \t "; }, [](auto&) {}},
      {"country trimmed and upper-cased", [](auto& d) { d.country_code = " at "; },
       [](auto& d) { d.country_code = "AT"; }},
      {"texts trimmed, blanks absent",
       [](auto& d) {
         d.first_name = "  Max ";
         d.last_name = "\u00a0Muster\n";
         d.street = "  ";
         d.postal_code = " 12345 ";
         d.city = "";
         // Only the outer blanks go; the double blank inside the number stays.
         d.phone = " +49 30  1234 ";
         d.notes = "\n\nline one\nline two\n";
       },
       [](auto& d) {
         // Last name, street and city are not set here because cleaning brings them back to the
         // base: "Muster", absent and absent.
         d.first_name = "Max";
         d.postal_code = "12345";
         d.phone = "+49 30  1234";
         d.notes = "line one\nline two";
       }},
      {"email trimmed and lower-cased", [](auto& d) { d.email = " Max.\u00c4rger@Example.DE "; },
       [](auto& d) { d.email = "max.\u00e4rger@example.de"; }},
      {"vat id without blanks, upper-cased", [](auto& d) { d.vat_id = " de 123 456 789 "; },
       [](auto& d) { d.vat_id = "DE123456789"; }},
      {"vat id of 14 characters", [](auto& d) { d.vat_id = "DE123456789012"; },
       [](auto& d) { d.vat_id = "DE123456789012"; }},
      {"business with company name only",
       [](auto& d) {
         d.kind = CustomerKind::Business;
         // A business needs no last name as long as it has a company name.
         d.last_name = std::nullopt;
         d.company_name = " Beulen GmbH ";
       },
       [](auto& d) {
         d.kind = CustomerKind::Business;
         d.last_name = std::nullopt;
         d.company_name = "Beulen GmbH";
       }},
      {"valid e-mail with two at signs", [](auto& d) { d.email = "a@b@c.de"; },
       [](auto& d) { d.email = "a@b@c.de"; }},
      {"valid e-mail with dot after at sign", [](auto& d) { d.email = "a@.de"; },
       [](auto& d) { d.email = "a@.de"; }},
      {"valid e-mail ending in dot", [](auto& d) { d.email = "a@b."; },
       [](auto& d) { d.email = "a@b."; }},
      {"limits reached exactly",
       [](auto& d) {
         // The longest accepted texts: 20 characters for the postal code, 200 for the name and
         // 10,000 for the notes. The name takes 400 bytes, so a byte count would refuse it.
         d.postal_code = std::string(20, '1');
         d.last_name = repeat("\u00fc", 200);
         d.notes = std::string(10'000, 'n');
       },
       [](auto& d) {
         d.postal_code = std::string(20, '1');
         d.last_name = repeat("\u00fc", 200);
         d.notes = std::string(10'000, 'n');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CustomerData input = individual();
    c.input(input);
    CustomerData expected = individual();
    c.expected(expected);
    // The input is given up to normalized(), so it must not be read after this line.
    auto result = std::move(input).normalized();
    // A failed assertion leaves the whole test, so later rows do not run; the trace above names
    // the row at fault.
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(*result, expected);
  }
}

// The errors are the complete list in the order of reporting, not just one that must occur.
struct ViolationCase {
  const char* name;
  std::function<void(CustomerData&)> input;
  std::vector<FieldError> errors;
};

TEST(CustomerNormalized, ReportsEveryViolationInOrder) {
  // Missing names come first, then country, e-mail and VAT id, and the length limits last. Lengths
  // are taken after cleaning: the address with 196 times "İ" has 4 + 196 = 200 characters as
  // entered, but each "İ" becomes two in lower case, giving 4 + 392 = 396.
  const ViolationCase cases[] = {
      {"three-letter country",
       [](auto& d) { d.country_code = "deu"; },
       {{"country_code", "invalid"}}},
      {"letter and digit country",
       [](auto& d) { d.country_code = "D1"; },
       {{"country_code", "invalid"}}},
      {"non-ASCII country",
       [](auto& d) { d.country_code = "\u00c4T"; },
       {{"country_code", "invalid"}}},
      {"business with blank company name",
       [](auto& d) {
         // The blank company name is trimmed to nothing and so counts as missing. The last name
         // from the base does not make up for it.
         d.kind = CustomerKind::Business;
         d.company_name = "   ";
       },
       {{"company_name", "required"}}},
      {"individual with first name only",
       [](auto& d) {
         // A first name alone does not satisfy the rule, although display_name() below can show
         // one.
         d.first_name = "Max";
         d.last_name = std::nullopt;
       },
       {{"last_name", "required"}}},
      {"no last name and one-letter country",
       [](auto& d) {
         d.last_name = std::nullopt;
         d.country_code = "D";
       },
       {{"last_name", "required"}, {"country_code", "invalid"}}},
      {"e-mail without dot after at sign",
       [](auto& d) { d.email = "max@exampledE"; },
       {{"email", "invalid"}}},
      {"e-mail beginning with at sign",
       [](auto& d) { d.email = "@example.de"; },
       {{"email", "invalid"}}},
      {"e-mail with dot only before at sign",
       [](auto& d) { d.email = "max.muster@de"; },
       {{"email", "invalid"}}},
      {"e-mail with blank inside",
       [](auto& d) { d.email = "max muster@example.de"; },
       {{"email", "invalid"}}},
      {"e-mail with no-break space inside",
       [](auto& d) { d.email = "max\u00a0m@example.de"; },
       {{"email", "invalid"}}},
      {"vat id with hyphen", [](auto& d) { d.vat_id = "DE-123456"; }, {{"vat_id", "invalid"}}},
      {"vat id beginning with digits",
       [](auto& d) { d.vat_id = "12DE3456"; },
       {{"vat_id", "invalid"}}},
      {"vat id of 3 characters", [](auto& d) { d.vat_id = "DE1"; }, {{"vat_id", "invalid"}}},
      {"vat id of 15 characters",
       [](auto& d) { d.vat_id = "DE1234567890123"; },
       {{"vat_id", "invalid"}}},
      {"vat id with tab inside", [](auto& d) { d.vat_id = "DE123\t456"; }, {{"vat_id", "invalid"}}},
      {"postal code of 21 characters",
       [](auto& d) { d.postal_code = std::string(21, '1'); },
       {{"postal_code", "too_long"}}},
      {"name of 201 two-byte characters",
       [](auto& d) { d.last_name = repeat("\u00fc", 201); },
       {{"last_name", "too_long"}}},
      {"notes of 10,001 characters",
       [](auto& d) { d.notes = std::string(10'001, 'n'); },
       {{"notes", "too_long"}}},
      {"long e-mail without at sign after the name limits",
       [](auto& d) {
         // The address lacks an at sign and is also one character too long, so it is reported
         // twice: once among the form checks and again among the lengths, after company name and
         // city.
         d.email = std::string(201, 'm');
         d.company_name = std::string(201, 'c');
         d.city = std::string(201, 'c');
       },
       {{"email", "invalid"},
        {"company_name", "too_long"},
        {"city", "too_long"},
        {"email", "too_long"}}},
      {"phone before postal code",
       [](auto& d) {
         // Postal code is set first here but reported second, as the order comes from the checks
         // and not from the input.
         d.postal_code = std::string(21, '1');
         d.phone = std::string(201, '1');
       },
       {{"phone", "too_long"}, {"postal_code", "too_long"}}},
      {"e-mail counted after lower-casing",
       [](auto& d) { d.email = "a@b." + repeat("\u0130", 196); },  // İ lower-cases to two
       {{"email", "too_long"}}},
      {"every rule at once",
       [](auto& d) {
         // The blank last name counts as missing. The first four faults concern presence and form,
         // the last three length, and the expected list keeps that grouping.
         d.last_name = " ";
         d.country_code = "DEU";
         d.email = "x";
         d.vat_id = "1";
         d.first_name = std::string(201, 'f');
         d.street = std::string(201, 's');
         d.notes = std::string(10'001, 'n');
       },
       {{"last_name", "required"},
        {"country_code", "invalid"},
        {"email", "invalid"},
        {"vat_id", "invalid"},
        {"first_name", "too_long"},
        {"street", "too_long"},
        {"notes", "too_long"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CustomerData input = individual();
    c.input(input);
    auto result = std::move(input).normalized();
    ASSERT_FALSE(result.has_value());
    // Whole lists are compared, so a missing, extra or swapped finding fails the row.
    EXPECT_EQ(result.error().items(), c.errors) << result.error().text();
  }
}

TEST(CustomerData, DisplayName) {
  struct Case {
    CustomerKind kind;
    std::optional<std::string> company, first, last;
    std::string expected;
  };
  // A business shows its company name and does not fall back to a person's name, so without one
  // the result is empty. An individual ignores the company name, and the names present are joined
  // by one blank, with none left over when either is absent.
  const Case cases[] = {
      {CustomerKind::Business, "Beulen GmbH", "Max", "Muster", "Beulen GmbH"},
      {CustomerKind::Business, std::nullopt, "Max", "Muster", ""},
      {CustomerKind::Individual, "Beulen GmbH", "Max", "Muster", "Max Muster"},
      {CustomerKind::Individual, std::nullopt, std::nullopt, "Muster", "Muster"},
      {CustomerKind::Individual, std::nullopt, "Max", std::nullopt, "Max"},
      {CustomerKind::Individual, std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    CustomerData d;
    d.kind = c.kind;
    d.company_name = c.company;
    d.first_name = c.first;
    d.last_name = c.last;
    EXPECT_EQ(d.display_name(), c.expected);
  }
}

TEST(CustomerKind, ParsesExactTextFormsOnly) {
  EXPECT_EQ(CustomerKind::parse("individual"), CustomerKind::Individual);
  EXPECT_EQ(CustomerKind::parse("business"), CustomerKind::Business);
  // Kinds are neither trimmed nor changed in case before comparison, unlike the country code
  // above.
  EXPECT_EQ(CustomerKind::parse("Business"), std::nullopt);
  EXPECT_EQ(CustomerKind::parse(" individual"), std::nullopt);
  EXPECT_EQ(CustomerKind(CustomerKind::Business).as_str(), "business");
  EXPECT_EQ(CustomerKind(CustomerKind::Individual).as_str(), "individual");
}

}  // namespace
}  // namespace brenvolta_core
