/*
 * Checks how invoice drafts are validated, brought into stored form, created, and moved to and
 * from JSON. Most cases start from a valid draft with one line, change it, and compare the ordered
 * error pairs or the exact message. Normalization consumes the draft data; creation gives the same
 * normalized data together with an id, an open status and metadata from a fixed context. The JSON
 * cases compare whole texts, so a change in key order, null handling or wording shows up here.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "invoice_support.hpp"

namespace brenvolta_core::invoice::draft {
namespace {

using testing::dec;
using testing::Pairs;

// The defaults form a line that passes normalization, so a case needs to state only what it
// breaks. Quantity and discount are passed as text because their decimal places matter: "1.50" and
// "1.5" are written differently.
DraftLine line(const char* quantity = "1", std::int64_t price = 1000, const char* discount = "0") {
  return DraftLine{"Dellen entfernen", dec(quantity), "Stk", Money(price), dec(discount), "ust19"};
}

// Sets only the customer and the lines; job, service date, notes and payment terms stay unset and
// appear as null in JSON.
InvoiceDraftData data_with(std::vector<DraftLine> lines) {
  InvoiceDraftData data;
  data.customer_id = CustomerId::parse("0190c7a8-1b2c-7d3e-8f40-123456789abc").value();
  data.lines = std::move(lines);
  return data;
}

// Counts pieces, not bytes: 2000 times "ä" is 4000 bytes in UTF-8. The length cases use this to
// show that limits count characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One change to a valid draft and the errors it must cause, in order. An empty error list means
// that normalization has to succeed.
struct RuleCase {
  const char* name;
  std::function<void(InvoiceDraftData&)> change;
  Pairs errors;
};

TEST(InvoiceDraftRules, NormalizationChecks) {
  // Turns a change to one line into a change to a whole draft. The inner function is captured by
  // value because the returned lambda outlives the parameter, and at(0) relies on the draft having
  // a line.
  auto set_line = [](std::function<void(DraftLine&)> f) {
    return [f](InvoiceDraftData& d) { f(d.lines.at(0)); };
  };
  // Limits are tested on both sides: 500 and 501 lines, 365 and 366 days, discounts of 100 and
  // 100.01. Trailing zeros do not count as decimals, so 1.00000 passes while 0.00001 needs five
  // places and fails; four are allowed. Notes are trimmed before they are measured, so 5000
  // characters between two blanks still fit. A draft without lines and a negative unit price are
  // both valid.
  const RuleCase cases[] = {
      {"no lines", [](InvoiceDraftData& d) { d.lines.clear(); }, {}},
      {"500 lines", [](InvoiceDraftData& d) { d.lines.assign(500, line()); }, {}},
      {"501 lines",
       [](InvoiceDraftData& d) { d.lines.assign(501, line()); },
       {{"lines", "too_many"}}},
      {"quantity 1.00000", set_line([](DraftLine& l) { l.quantity = dec("1.00000"); }), {}},
      {"quantity 0.0001", set_line([](DraftLine& l) { l.quantity = dec("0.0001"); }), {}},
      {"quantity 0.00001",
       set_line([](DraftLine& l) { l.quantity = dec("0.00001"); }),
       {{"lines.quantity", "too_many_decimals"}}},
      {"quantity 0",
       set_line([](DraftLine& l) { l.quantity = dec("0"); }),
       {{"lines.quantity", "must_be_positive"}}},
      {"quantity -1.23456",
       set_line([](DraftLine& l) { l.quantity = dec("-1.23456"); }),
       {{"lines.quantity", "must_be_positive"}, {"lines.quantity", "too_many_decimals"}}},
      {"discount 100", set_line([](DraftLine& l) { l.discount_percent = dec("100"); }), {}},
      {"discount 100.01",
       set_line([](DraftLine& l) { l.discount_percent = dec("100.01"); }),
       {{"lines.discount_percent", "out_of_range"}}},
      {"discount -0.5",
       set_line([](DraftLine& l) { l.discount_percent = dec("-0.5"); }),
       {{"lines.discount_percent", "out_of_range"}}},
      {"discount 12.3456789",
       set_line([](DraftLine& l) { l.discount_percent = dec("12.3456789"); }),
       {}},
      {"description of blanks",
       set_line([](DraftLine& l) { l.description = " \t "; }),
       {{"lines.description", "required"}}},
      {"description of 2000 umlauts",
       set_line([](DraftLine& l) { l.description = repeat("ä", 2000); }),
       {}},
      {"description of 2001 characters",
       set_line([](DraftLine& l) { l.description = repeat("a", 2001); }),
       {{"lines.description", "too_long"}}},
      {"tax code of blanks",
       set_line([](DraftLine& l) { l.tax_code = "  "; }),
       {{"lines.tax_code", "required"}}},
      {"negative unit price", set_line([](DraftLine& l) { l.unit_price = Money(-5000); }), {}},
      {"two lines without description",
       [](InvoiceDraftData& d) {
         // Both lines fail the same rule, and the pair appears twice: errors carry no line index
         // and are not merged.
         d.lines.assign(2, line());
         d.lines[0].description = "";
         d.lines[1].description = " ";
       },
       {{"lines.description", "required"}, {"lines.description", "required"}}},
      {"every line check in order",
       set_line([](DraftLine& l) {
         // Checking goes on after the first error. The quantity -1.23456 breaks two rules, its
         // sign and its five decimals, so four bad fields give five errors in this order.
         l.description = "";
         l.quantity = dec("-1.23456");
         l.discount_percent = dec("101");
         l.tax_code = "";
       }),
       {{"lines.description", "required"},
        {"lines.quantity", "must_be_positive"},
        {"lines.quantity", "too_many_decimals"},
        {"lines.discount_percent", "out_of_range"},
        {"lines.tax_code", "required"}}},
      {"notes of 5000 characters",
       [](InvoiceDraftData& d) { d.customer_notes = " " + repeat("ß", 5000) + " "; },
       {}},
      {"notes of 5001 characters",
       [](InvoiceDraftData& d) { d.customer_notes = repeat("x", 5001); },
       {{"customer_notes", "too_long"}}},
      {"payment terms 0", [](InvoiceDraftData& d) { d.payment_terms_days = 0; }, {}},
      {"payment terms 365", [](InvoiceDraftData& d) { d.payment_terms_days = 365; }, {}},
      {"payment terms 366",
       [](InvoiceDraftData& d) { d.payment_terms_days = 366; },
       {{"payment_terms_days", "out_of_range"}}},
      {"line errors before the list and field errors",
       [](InvoiceDraftData& d) {
         // The bad tax code sits in the last of 501 lines, which shows that lines are checked even
         // beyond the limit of 500. Its error comes before the one for the list's length.
         d.lines.assign(501, line());
         d.lines[500].tax_code = "";
         d.customer_notes = repeat("x", 5001);
         d.payment_terms_days = 400;
       },
       {{"lines.tax_code", "required"},
        {"lines", "too_many"},
        {"customer_notes", "too_long"},
        {"payment_terms_days", "out_of_range"}}},
  };
  for (const auto& c : cases) {
    // Each case gets its own draft, so changes cannot leak into the next one.
    InvoiceDraftData data = data_with({line()});
    c.change(data);
    // normalized() is called on an rvalue and may take the contents, so data is not used again
    // after this.
    auto result = std::move(data).normalized();
    // Success is mapped to an empty list, so one comparison covers valid and invalid cases.
    EXPECT_EQ(result ? Pairs{} : testing::validation_pairs(result), c.errors) << c.name;
  }
}

// Covers what normalization changes in valid input: texts are trimmed, blank optional texts become
// absent, and decimals lose their trailing zeros.
TEST(InvoiceDraftRules, StoredFormOfLinesAndNotes) {
  InvoiceDraftData data = data_with({
      DraftLine{"  Kotflügel vorne links  ", dec("2.500"), "", Money(1999), dec("10.00"),
                " ust19 "},
      DraftLine{"Pauschale", dec("1.00000"), "  ", Money(0), dec("0.0"), "ust19"},
      DraftLine{"Stunden", dec("1.5"), " h ", Money(8000), dec("0"), "ust19"},
  });
  data.customer_notes = " \n ";
  auto result = std::move(data).normalized();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  const auto& lines = result->lines;
  EXPECT_EQ(lines[0].description, "Kotflügel vorne links");
  // Only zeros after the decimal point go: 2.500 becomes 2.5 and 10.00 becomes 10, not 1.
  EXPECT_EQ(lines[0].quantity.to_string(), "2.5");
  EXPECT_EQ(lines[0].discount_percent.to_string(), "10");
  // An empty unit and one made of blanks both end up as no unit, while " h " is kept as "h".
  EXPECT_EQ(lines[0].unit, std::nullopt);
  EXPECT_EQ(lines[0].tax_code, "ust19");
  EXPECT_EQ(lines[0].unit_price, Money(1999));
  EXPECT_EQ(lines[1].quantity.to_string(), "1");
  EXPECT_EQ(lines[1].unit, std::nullopt);
  EXPECT_EQ(lines[2].unit, "h");
  EXPECT_EQ(result->customer_notes, std::nullopt);
  // The absent unit is still written, as null, and the quantity 1.00000 appears as "1".
  EXPECT_EQ(testing::text_of(lines[1]),
            R"({"description":"Pauschale","quantity":"1","unit":null,"unit_price":0,)"
            R"("discount_percent":"0","tax_code":"ust19"})");
}

// Stored texts must match exactly; other case, surrounding blanks, an empty text or an unknown
// word give no status.
TEST(DraftStatus, ParsesOnlyTheExactTexts) {
  EXPECT_EQ(DraftStatus::parse("open"), DraftStatus::Open);
  EXPECT_EQ(DraftStatus::parse("issued"), DraftStatus::Issued);
  for (const char* text : {"Open", " open", "open ", "ISSUED", "", "closed"})
    EXPECT_EQ(DraftStatus::parse(text), std::nullopt) << text;
  EXPECT_EQ(DraftStatus(DraftStatus::Issued).as_str(), "issued");
}

// Uses fixed ids and a fixed time, so separate calls give equal contexts and the metadata can be
// compared with literal text.
OperationContext context() {
  return OperationContext{
      OrganizationId::parse("0190c7a8-0000-7000-8000-000000000001").value(),
      ActorId::parse("0190c7a8-0000-7000-8000-000000000002").value(),
      DeviceId::parse("0190c7a8-0000-7000-8000-000000000003").value(),
      Timestamp::parse("2025-03-14T09:30:00.000Z").value(),
  };
}

TEST(InvoiceDraft, CreateMakesAnOpenDraftAtVersionOne) {
  // The quantity has a trailing zero so that the stored "2.5" proves that creation normalizes its
  // input.
  InvoiceDraftData data = data_with({line("2.50")});
  data.job_id = JobId::parse("0190c7a8-1b2c-7d3e-8f40-000000000009").value();
  data.service_date = CalendarDate::from_ymd(2025, 3, 10).value();
  auto draft = InvoiceDraft::create(context(), data);
  ASSERT_TRUE(draft.has_value()) << draft.error().message();
  // The id is new for every draft, so the test checks its UUID version, 7, and later splices the
  // actual id into the expected text.
  EXPECT_EQ(draft->id.uuid().version(), 7u);
  EXPECT_EQ(draft->organization_id, context().organization_id);
  EXPECT_EQ(draft->status, DraftStatus::Open);
  EXPECT_EQ(draft->issued_document_id, std::nullopt);
  // Creation must store exactly what normalization returns. The local data was left as it was and
  // is moved only here, at its last use.
  EXPECT_EQ(draft->data, std::move(data).normalized().value());
  EXPECT_EQ(draft->meta, RecordMeta::created(context()));

  std::string id = draft->id.to_string();
  // The fields of data and meta are written straight into the draft's own object, without nested
  // "data" or "meta" keys. New records start at version 1, with equal creation and update times.
  EXPECT_EQ(
      testing::text_of(*draft),
      R"({"id":")" + id +
          R"(","organization_id":"0190c7a8-0000-7000-8000-000000000001","status":"open",)"
          R"("issued_document_id":null,"customer_id":"0190c7a8-1b2c-7d3e-8f40-123456789abc",)"
          R"("job_id":"0190c7a8-1b2c-7d3e-8f40-000000000009","service_date":"2025-03-10",)"
          R"("lines":[{"description":"Dellen entfernen","quantity":"2.5","unit":"Stk",)"
          R"("unit_price":1000,"discount_percent":"0","tax_code":"ust19"}],)"
          R"("customer_notes":null,"payment_terms_days":null,"version":1,)"
          R"("created_at":"2025-03-14T09:30:00.000Z","updated_at":"2025-03-14T09:30:00.000Z",)"
          R"("created_by":"0190c7a8-0000-7000-8000-000000000002",)"
          R"("updated_by":"0190c7a8-0000-7000-8000-000000000002","archived_at":null})");

  auto back = json::read_text<InvoiceDraft>(testing::text_of(*draft));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, *draft);

  // Repeats the round trip through a parsed JSON value, since reading text and reading a value are
  // separate entry points.
  auto value = json::to_value(*draft);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(json::read_value<InvoiceDraft>(*value).value(), *draft);
}

// A quantity of 0 fails normalization, and creation passes that error on instead of returning a
// draft.
TEST(InvoiceDraft, CreateReturnsTheValidationError) {
  auto draft = InvoiceDraft::create(context(), data_with({line("0")}));
  EXPECT_EQ(testing::validation_pairs(draft), (Pairs{{"lines.quantity", "must_be_positive"}}));
}

// This data is not normalized, so "1.50" and "5.0" keep their zeros, and the negative price is
// written as it stands.
TEST(InvoiceDraftJson, DataWritesEveryKeyAndHashesWithSortedKeys) {
  InvoiceDraftData data = data_with({line("1.50", -250, "5.0")});
  data.lines[0].unit.reset();
  data.payment_terms_days = 14;
  EXPECT_EQ(testing::text_of(data),
            R"({"customer_id":"0190c7a8-1b2c-7d3e-8f40-123456789abc","job_id":null,)"
            R"("service_date":null,"lines":[{"description":"Dellen entfernen","quantity":"1.50",)"
            R"("unit":null,"unit_price":-250,"discount_percent":"5.0","tax_code":"ust19"}],)"
            R"("customer_notes":null,"payment_terms_days":14})");
  // The text form follows the order of the fields, while the value form sorts keys by name at each
  // level, so customer_notes comes before job_id here. The two strings are not interchangeable as
  // input for a hash.
  EXPECT_EQ(testing::value_text_of(data),
            R"({"customer_id":"0190c7a8-1b2c-7d3e-8f40-123456789abc","customer_notes":null,)"
            R"("job_id":null,"lines":[{"description":"Dellen entfernen","discount_percent":"5.0",)"
            R"("quantity":"1.50","tax_code":"ust19","unit":null,"unit_price":-250}],)"
            R"("payment_terms_days":14,"service_date":null})");

  auto back = json::read_text<InvoiceDraftData>(testing::text_of(data));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, data);
  // Checks the printed quantity as well, because its two decimal places must survive the round
  // trip.
  EXPECT_EQ(back->lines[0].quantity.to_string(), "1.50");

  // Data and lines can both be read from arrays, by position in field order, with null in the
  // places of absent values.
  auto from_array = json::read_value<InvoiceDraftData>(
      nlohmann::json::parse(R"(["0190c7a8-1b2c-7d3e-8f40-123456789abc",null,null,)"
                            R"([["Dellen entfernen","1.50",null,-250,"5.0","ust19"]],null,14])"));
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message();
  EXPECT_EQ(*from_array, data);
}

TEST(InvoiceDraftJson, ReadingErrors) {
  const std::string customer = R"("customer_id":"0190c7a8-1b2c-7d3e-8f40-123456789abc")";
  // Has no unit, so the first case also shows that this key may be missing.
  const std::string good_line =
      R"({"description":"D","quantity":"1","unit_price":100,"discount_percent":"0","tax_code":"t"})";
  // Reading checks types and shape, not the draft rules. Payment terms fail at 70000 because an
  // unsigned 16-bit number ends at 65535; the limit of 365 days belongs to normalization. An empty
  // line list is accepted, but null or a missing key is not. Quantities must be strings and prices
  // integers, and 30 February is refused as out of range. Arrays need all six places, even when
  // the last would be null.
  const struct {
    std::string json;
    const char* message;
  } cases[] = {
      {"{" + customer + R"(,"lines":[)" + good_line + "]}", "ok"},
      {"{" + customer + R"(,"lines":[],"extra":{"a":1}})", "ok"},
      {"{" + customer + R"(,"lines":[],"payment_terms_days":70000})",
       "invalid value: integer `70000`, expected u16"},
      {"{" + customer + R"(,"lines":[],"payment_terms_days":-1})",
       "invalid value: integer `-1`, expected u16"},
      {"{" + customer + R"(,"lines":[],"payment_terms_days":1.5})",
       "invalid type: floating point `1.5`, expected u16"},
      {"{" + customer + R"(,"lines":[],"service_date":"2025-02-30"})", "input is out of range"},
      {R"({"lines":[]})", "missing field `customer_id`"},
      {"{" + customer + "}", "missing field `lines`"},
      {"{" + customer + R"(,"lines":null})", "invalid type: null, expected a sequence"},
      {"{" + customer +
           R"(,"lines":[{"description":"D","quantity":1.5,"unit_price":100,"discount_percent":"0",)"
           R"("tax_code":"t"}]})",
       "invalid type: floating point `1.5`, expected a Decimal type representing a fixed-point "
       "number"},
      {"{" + customer +
           R"(,"lines":[{"description":"D","quantity":"1","unit_price":100,"discount_percent":"0"}]})",
       "missing field `tax_code`"},
      {"{" + customer +
           R"(,"lines":[{"description":"D","quantity":"1","unit_price":"100","discount_percent":"0",)"
           R"("tax_code":"t"}]})",
       "invalid type: string \"100\", expected i64"},
      {"{" + customer + R"(,"lines":[["D","1",null,100,"0"]]})",
       "invalid length 5, expected struct DraftLine with 6 elements"},
      {R"(["0190c7a8-1b2c-7d3e-8f40-123456789abc",null,null,[],null])",
       "invalid length 5, expected struct InvoiceDraftData with 6 elements"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(testing::value_error<InvoiceDraftData>(c.json), c.message) << c.json;

  // A repeated key is an error even though the second value is null. Column 36 is the closing
  // quote of the second "unit", so the error is raised at the key, before its value is read.
  EXPECT_EQ(testing::text_error<DraftLine>(
                R"({"description":"D","unit":"h","unit":null,"quantity":"1","unit_price":1,)"
                R"("discount_percent":"0","tax_code":"t"})"),
            "duplicate field `unit` at line 1 column 36");
}

// Unlike the draft data alone, a whole draft is not accepted as an array.
TEST(InvoiceDraftJson, DraftIsReadFromAnObjectOnly) {
  auto draft = InvoiceDraft::create(context(), data_with({line()})).value();
  nlohmann::json value = json::to_value(draft).value();

  const struct {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    const char* message;
  } cases[] = {
      {"issued",
       [](nlohmann::json& v) {
         // The status may also be an object with its name as key and null as value, just like the
         // plain string used at the end of this test.
         v["status"] = {{"issued", nullptr}};
         v["issued_document_id"] = "0190c7a8-0000-7000-8000-0000000000ff";
       },
       "ok"},
      {"unknown key", [](nlohmann::json& v) { v["other"] = 1; }, "ok"},
      {"no issued document key", [](nlohmann::json& v) { v.erase("issued_document_id"); }, "ok"},
      {"unknown status", [](nlohmann::json& v) { v["status"] = "closed"; },
       "unknown variant `closed`, expected `open` or `issued`"},
      {"no id", [](nlohmann::json& v) { v.erase("id"); }, "missing field `id`"},
      {"no status", [](nlohmann::json& v) { v.erase("status"); }, "missing field `status`"},
      {"no lines", [](nlohmann::json& v) { v.erase("lines"); }, "missing field `lines`"},
      {"no version", [](nlohmann::json& v) { v.erase("version"); }, "missing field `version`"},
      {"array", [](nlohmann::json& v) { v = nlohmann::json::array({v["id"]}); },
       "invalid type: sequence, expected struct InvoiceDraft"},
  };
  for (const auto& c : cases) {
    // Changes a copy, so that a key erased in one case is present again in the next.
    nlohmann::json changed = value;
    c.change(changed);
    auto r = json::read_value<InvoiceDraft>(changed);
    EXPECT_EQ(r ? "ok" : testing::message_of(r.error()), c.message) << c.name;
  }

  // Reads the plain string form of the status and checks the values themselves, where the table
  // only checks that reading succeeds.
  nlohmann::json issued = value;
  issued["status"] = "issued";
  issued["issued_document_id"] = "0190c7a8-0000-7000-8000-0000000000ff";
  auto read = json::read_value<InvoiceDraft>(issued).value();
  EXPECT_EQ(read.status, DraftStatus::Issued);
  EXPECT_EQ(read.issued_document_id->to_string(), "0190c7a8-0000-7000-8000-0000000000ff");
}

}  // namespace
}  // namespace brenvolta_core::invoice::draft
