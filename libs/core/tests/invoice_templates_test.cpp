/*
 * Checks the rules for a list of invoice line templates and its JSON form. Small builders supply
 * valid templates, which the rule table then bends one property at a time to find the limits of
 * normalization. Further tests fix what normalization stores, how absent values are written and
 * read, and the wording of reader errors. The last one holds the direct text writer against the
 * route through an ordered JSON tree, for good input and for text that cannot be encoded.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/templates.hpp>
#include <brenvolta_core/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "invoice_support.hpp"

namespace brenvolta_core::invoice::templates {
namespace {

using testing::Pairs;

LineTemplate item(std::string key, std::int64_t price = 1000) {
  return LineTemplate{std::move(key), "Dellen drücken", "Stk", Money(price), "ust19"};
}

// Counts pieces, not bytes: 500 times "ü" is 500 characters but 1000 bytes in UTF-8, which tells a
// character limit from a byte limit.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Gives every template its own key, k0, k1 and so on, so that a long list triggers no duplicate
// error beside the one for its size.
std::vector<LineTemplate> numbered(std::size_t count) {
  std::vector<LineTemplate> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(item(fmt::format("k{}", i)));
  return items;
}

TEST(LineTemplatesRules, Checks) {
  // An empty error list means that normalization must succeed. Errors carry the field but no item
  // index, so repeated faults give repeated pairs: three equal keys report the second and third.
  // An empty key is treated more strictly, as two of them give two errors where two equal
  // non-empty keys give one. Within an item the order is key, description, unit, price.
  const struct {
    const char* name;
    std::vector<LineTemplate> items;
    Pairs errors;
  } cases[] = {
      {"empty list", {}, {}},
      {"500 templates", numbered(500), {}},
      {"501 templates", numbered(501), {{"items", "too_many"}}},
      {"too many first",
       [] {
         // Item checks still run on an oversized list, and the error for the list comes before
         // those for its items.
         auto items = numbered(501);
         items[3].unit_price = Money(-1);
         return items;
       }(),
       {{"items", "too_many"}, {"items.unit_price", "must_not_be_negative"}}},
      {"same key after trimming", {item(" A "), item("A")}, {{"items.key", "duplicate"}}},
      {"keys differing in case", {item("a"), item("A")}, {}},
      {"three equal keys",
       {item("A"), item("A"), item("A")},
       {{"items.key", "duplicate"}, {"items.key", "duplicate"}}},
      {"two empty keys",
       {item(""), item("  ")},
       {{"items.key", "duplicate"}, {"items.key", "duplicate"}}},
      {"description of 500 umlauts",
       {LineTemplate{"k", repeat("ü", 500), std::nullopt, Money(0), std::nullopt}},
       {}},
      {"description of 501 characters",
       {LineTemplate{"k", repeat("ü", 501), std::nullopt, Money(0), std::nullopt}},
       {{"items.description", "too_long"}}},
      {"description of blanks",
       {LineTemplate{"k", "   ", std::nullopt, Money(0), std::nullopt}},
       {{"items.description", "required"}}},
      {"unit of 21 characters",
       {LineTemplate{"k", "d", repeat("u", 21), Money(0), std::nullopt}},
       {{"items.unit", "too_long"}}},
      {"unit of 20 characters",
       {LineTemplate{"k", "d", repeat("ß", 20), Money(0), std::nullopt}},
       {}},
      {"unit price 0", {item("k", 0)}, {}},
      {"unit price -1", {item("k", -1)}, {{"items.unit_price", "must_not_be_negative"}}},
      {"every check of one item",
       {item("k"), LineTemplate{"k", "", repeat("u", 21), Money(-1), std::nullopt}},
       {{"items.key", "duplicate"},
        {"items.description", "required"},
        {"items.unit", "too_long"},
        {"items.unit_price", "must_not_be_negative"}}},
  };
  for (const auto& c : cases) {
    auto result = LineTemplates{c.items}.normalized();
    EXPECT_EQ(result ? Pairs{} : testing::pairs_of(result.error()), c.errors) << c.name;
  }
}

TEST(LineTemplatesRules, StoredFormIsTrimmedAndKeepsTheOrder) {
  // Keys z and a are deliberately out of alphabetical order to show that nothing is sorted. Blank
  // unit and tax code become absent, and a tax code is only trimmed here, not looked up:
  // "gibt-es-nicht" passes.
  auto result = LineTemplates{
      {
          LineTemplate{" z ", " Zuschlag ", "  ", Money(500), "   "},
          LineTemplate{"a", "Ausbeulen", " h ", Money(0), " gibt-es-nicht "},
      }}.normalized();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->items,
            (std::vector<LineTemplate>{
                LineTemplate{"z", "Zuschlag", std::nullopt, Money(500), std::nullopt},
                LineTemplate{"a", "Ausbeulen", "h", Money(0), "gibt-es-nicht"},
            }));
}

TEST(LineTemplatesJson, WrittenWithNullsAndReadWithoutThem) {
  // The unknown key other is skipped, and the missing unit and tax_code read as absent.
  auto read = json::read_value<LineTemplates>(nlohmann::json::parse(
      R"({"items":[{"key":"k","description":"d","unit_price":100}],"other":1})"));
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->items.size(), 1u);
  EXPECT_EQ(read->items[0], (LineTemplate{"k", "d", std::nullopt, Money(100), std::nullopt}));
  EXPECT_EQ(testing::text_of(*read),
            R"({"items":[{"key":"k","description":"d","unit":null,"unit_price":100,)"
            R"("tax_code":null}]})");
  EXPECT_EQ(testing::value_text_of(*read),
            R"({"items":[{"description":"d","key":"k","tax_code":null,"unit":null,)"
            R"("unit_price":100}]})");

  LineTemplates full{{item("a"), LineTemplate{"b", "Tür", std::nullopt, Money(0), "rc"}}};
  EXPECT_EQ(json::read_text<LineTemplates>(testing::text_of(full)).value(), full);
  // Three array levels: the outermost stands for the LineTemplates record with its single field,
  // the next is the items list, and each innermost one is a template read by position, so the
  // absent unit of b needs an explicit null.
  EXPECT_EQ(json::read_value<LineTemplates>(
                nlohmann::json::parse(R"([[["a","Dellen drücken","Stk",1000,"ust19"],)"
                                      R"(["b","Tür",null,0,"rc"]]])"))
                .value(),
            full);
}

TEST(LineTemplatesJson, ReadingErrors) {
  // Prices are whole numbers: both the string "1.00" and the number 1.5 are refused. A bare [] is
  // a record with no fields and fails, unlike an object whose items list is empty.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"items":[]})", "ok"},
      {R"({})", "missing field `items`"},
      {R"({"items":[{"unit_price":1}]})", "missing field `key`"},
      {R"({"items":[{"key":"k","unit_price":1}]})", "missing field `description`"},
      {R"({"items":[{"key":"k","description":"d"}]})", "missing field `unit_price`"},
      {R"({"items":[{"key":"k","description":"d","unit_price":"1.00"}]})",
       "invalid type: string \"1.00\", expected i64"},
      {R"({"items":[{"key":"k","description":"d","unit_price":1.5}]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"items":[{"key":5,"description":"d","unit_price":1}]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"items":[["k","d",null,1]]})",
       "invalid length 4, expected struct LineTemplate with 5 elements"},
      {R"({"items":["k"]})", "invalid type: string \"k\", expected struct LineTemplate"},
      {R"([])", "invalid length 0, expected struct LineTemplates with 1 element"},
      {R"("templates")", "invalid type: string \"templates\", expected struct LineTemplates"},
      {R"(null)", "invalid type: null, expected struct LineTemplates"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::value_error<LineTemplates>(c.json), c.message) << c.json;

  // Column 16 is the closing quote of the second key, so the duplicate is reported before the
  // missing description and price could be.
  EXPECT_EQ(testing::text_error<LineTemplate>(R"({"key":"a","key":"b"})"),
            "duplicate field `key` at line 1 column 16");
}

// The text writer gives the bytes the tree's dump gives.
TEST(LineTemplatesJson, WrittenTextIsTheTreesText) {
  // Covers an empty list, characters that need escaping, two-byte and three-byte characters, an
  // absent unit, a negative price and the commas between several items.
  const LineTemplates cases[] = {
      {},
      {{item("a"),
        LineTemplate{"b\"\\", "Zeile\n\t\u00e4\u20ac", std::nullopt, Money(-5), std::nullopt}}},
      {numbered(3)},
  };
  for (const auto& templates : cases) {
    const auto written = json::written_text(templates);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, *json::dump(json::to_ordered(templates)));
  }
  // The byte 0xFF never occurs in valid UTF-8, so neither route can write this text. Both must
  // fail, and with the same message.
  const LineTemplates spoiled{{LineTemplate{"k", "\xff", std::nullopt, Money(1), std::nullopt}}};
  EXPECT_EQ(json::written_text(spoiled).error().message(),
            json::dump(json::to_ordered(spoiled)).error().message());
}

}  // namespace
}  // namespace brenvolta_core::invoice::templates
