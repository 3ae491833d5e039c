/*
 * Checks the JSON forms of the work catalogue and of a job's stored calculation, together with two
 * behaviours behind them: merging the starter catalogue into an existing one, and versioning a
 * calculation on each save. Catalogue reading rules are tried through a parsed JSON value, while
 * the stored calculation is mostly read from text, where repeated keys are errors. The merge tests
 * compare results with the starter catalogue itself, group by group. The calculation tests use
 * fixed ids and times, so that parts of the output can be compared literally.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/catalog.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/pdr/starter_catalog.hpp>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr {
namespace {

using namespace pdr_test;

TEST(WorkCatalogJson, BothKeyOrders) {
  const WorkCatalog empty;
  EXPECT_EQ(text_of(empty), R"({"groups":[]})");
  EXPECT_EQ(value_text_of(empty), R"({"groups":[]})");
  EXPECT_EQ(json::read_value<WorkCatalog>(nlohmann::json::parse(R"({"groups":[]})")).value(),
            empty);

  // One item has a code and one has none, so the expected texts show that a missing code is
  // written as null and not left out.
  const WorkCatalog one{
      {CatalogGroup{"Dach",
                    ItemSection::Labour,
                    Panel::Dach,
                    {CatalogItem{"st-da-01", "DA01", "Dachhimmel aus-/einbauen", cents(1250)},
                     CatalogItem{"k2", std::nullopt, "Frei", cents(0)}}}}};
  EXPECT_EQ(
      text_of(one),
      R"({"groups":[{"name":"Dach","section":"labour","panel":"dach","items":[)"
      R"({"key":"st-da-01","code":"DA01","description":"Dachhimmel aus-/einbauen",)"
      R"("unit_price":1250},{"key":"k2","code":null,"description":"Frei","unit_price":0}]}]})");
  EXPECT_EQ(value_text_of(one),
            R"({"groups":[{"items":[{"code":"DA01","description":"Dachhimmel aus-/einbauen",)"
            R"("key":"st-da-01","unit_price":1250},{"code":null,"description":"Frei","key":"k2",)"
            R"("unit_price":0}],"name":"Dach","panel":"dach","section":"labour"}]})");
  // Feeds the sorted form back in, which shows that reading does not depend on the order in which
  // the keys were written.
  EXPECT_EQ(json::read_value<WorkCatalog>(nlohmann::json::parse(value_text_of(one))).value(), one);
}

// In the array forms the reported length is the index of the first value that could not be filled.
// A group of ["A","parts"] gives 3, not 2: the panel at index 2 may be absent, and the items at
// index 3 may not. With three values the third is taken for the panel, so an array of items in
// that place is refused by type, not by length.
TEST(WorkCatalogJson, ReadingRules) {
  struct Case {
    const char* name;
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"group without panel", R"({"groups":[{"name":"A","section":"parts","items":[]}]})", "ok"},
      {"group with panel null",
       R"({"groups":[{"name":"A","section":"parts","panel":null,"items":[]}]})", "ok"},
      {"item without code",
       R"({"groups":[{"name":"A","section":"parts","items":[{"key":"k","description":"d","unit_price":1}]}]})",
       "ok"},
      {"price as a fraction",
       R"({"groups":[{"name":"A","section":"parts","items":[{"key":"k","description":"d","unit_price":12.5}]}]})",
       "invalid type: floating point `12.5`, expected i64"},
      {"price as a string",
       R"({"groups":[{"name":"A","section":"parts","items":[{"key":"k","description":"d","unit_price":"1250"}]}]})",
       R"(invalid type: string "1250", expected i64)"},
      {"extra key ignored", R"({"groups":[],"version":3})", "ok"},
      {"group lacks name and items", R"({"groups":[{"section":"parts"}]})", "missing field `name`"},
      {"item lacks key", R"({"groups":[{"name":"A","section":"parts","items":[{}]}]})",
       "missing field `key`"},
      {"arrays at all three levels", R"([[["A","parts",null,[["k",null,"d",5]]]]])", "ok"},
      {"group of name, section, items: the third is read as the panel", R"([[["A","parts",[]]]])",
       "invalid type: sequence, expected string or map"},
      {"group of name and section", R"({"groups":[["A","parts"]]})",
       "invalid length 3, expected struct CatalogGroup with 4 elements"},
      {"item of three values", R"({"groups":[["A","parts",null,[["k",null,"d"]]]]})",
       "invalid length 3, expected struct CatalogItem with 4 elements"},
      {"item of five values", R"({"groups":[["A","parts",null,[["k",null,"d",1,2]]]]})",
       "invalid length 5, expected fewer elements in array"},
      {"empty catalogue array", "[]",
       "invalid length 0, expected struct WorkCatalog with 1 element"},
      {"unknown section", R"({"groups":[{"name":"A","section":"body","items":[]}]})",
       "unknown variant `body`, expected one of `labour`, `paint`, `parts`, `extras`"},
      {"section as a one-key object",
       R"({"groups":[{"name":"A","section":{"paint":null},"items":[]}]})", "ok"},
      {"catalogue a number", "5", "invalid type: integer `5`, expected struct WorkCatalog"},
      {"group a string", R"({"groups":["A"]})",
       R"(invalid type: string "A", expected struct CatalogGroup)"},
      {"groups twice: the last counts", R"({"groups":[{"name":null}],"groups":[]})", "ok"},
  };
  // The repeated groups case passes because parsing has dropped the first value, whose null name
  // would otherwise be refused.
  for (const auto& c : cases) EXPECT_EQ(value_error<WorkCatalog>(c.input), c.message) << c.name;

  const auto arrays = json::read_value<WorkCatalog>(
      nlohmann::json::parse(R"([[["A","parts",null,[["k",null,"d",5]]]]])"));
  EXPECT_EQ(arrays->groups[0].items[0], (CatalogItem{"k", std::nullopt, "d", cents(5)}));
  // A panel missing from the input comes back as an explicit null, so the written text can differ
  // from the text that was read.
  const auto no_panel = json::read_value<WorkCatalog>(
      nlohmann::json::parse(R"({"groups":[{"name":"A","section":"parts","items":[]}]})"));
  EXPECT_EQ(text_of(*no_panel),
            R"({"groups":[{"name":"A","section":"parts","panel":null,"items":[]}]})");
}

TEST(WorkCatalogJson, StarterCatalogRoundTrips) {
  // The catalogue goes through a JSON value and back without any text in between, so this covers
  // the conversion of the complete starter data and not its formatting.
  const WorkCatalog starter = catalog::starter_catalog();
  const auto back = json::read_value<WorkCatalog>(json::to_value(starter).value());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, starter);
}

TEST(StarterInstall, MergesBySection) {
  const WorkCatalog starter = catalog::starter_catalog();

  const auto into_empty = catalog::with_starter_groups(WorkCatalog{});
  ASSERT_TRUE(into_empty.has_value());
  EXPECT_EQ(*into_empty, starter);

  // Installing into a catalogue that already holds the starter groups is refused with a business
  // rule error; the groups are not added twice.
  const auto again = catalog::with_starter_groups(*into_empty);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "business rule violated: catalog_not_empty");

  // The spaces around the name are deliberate: they show that the merge also normalizes the groups
  // that were there before.
  const CatalogGroup own{" Eigene Teile ",
                         ItemSection::Parts,
                         std::nullopt,
                         {CatalogItem{"own-1", std::nullopt, "Clip", cents(99)}}};
  const auto parts_only = catalog::with_starter_groups(WorkCatalog{{own}});
  ASSERT_TRUE(parts_only.has_value());
  // One own group plus 23 from the starter catalogue. The count is asserted before the loop
  // because the loop indexes both lists; own groups come first, so starter group i - 1 sits at
  // place i.
  ASSERT_EQ(parts_only->groups.size(), 24u);
  EXPECT_EQ(parts_only->groups[0].name, "Eigene Teile");  // normalized with the rest
  for (std::size_t i = 1; i < parts_only->groups.size(); ++i) {
    EXPECT_EQ(parts_only->groups[i], starter.groups[i - 1]);
  }

  // Paint and extras groups suppress nothing of the starter catalogue.
  const CatalogGroup paint{"Lack", ItemSection::Paint, std::nullopt, {}};
  // 44 is the own group plus the 43 of the full starter catalogue. Against the 24 above, an own
  // parts group keeps 20 starter groups out.
  EXPECT_EQ(catalog::with_starter_groups(WorkCatalog{{paint}})->groups.size(), 44u);

  // A current key equal to a starter key fails the normalization.
  const CatalogGroup clash{"Mine",
                           ItemSection::Paint,
                           std::nullopt,
                           {CatalogItem{"st-mh-01", std::nullopt, "x", cents(0)}}};
  const auto clashing = catalog::with_starter_groups(WorkCatalog{{clash}});
  ASSERT_FALSE(clashing.has_value());
  const auto* v = clashing.error().get_if<Error::Validation>();
  // get_if gives null when the error is of another kind, so this must stop the test before the
  // pointer is used below.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->errors.items(), (std::vector<FieldError>{{"groups.items.key", "duplicate"}}));
}

// The ids stay the same from call to call and just the time varies, so differences between two
// saves come from the time and the data passed in.
OperationContext context(std::string_view at) {
  return OperationContext{OrganizationId::parse("0190a000-0000-7000-8000-000000000001").value(),
                          ActorId::parse("0190a000-0000-7000-8000-000000000002").value(),
                          DeviceId::parse("0190a000-0000-7000-8000-000000000003").value(),
                          Timestamp::parse(at).value()};
}

// The smallest calculation used here: an hourly rate and one roof panel at a fixed price, with the
// other fields left at their defaults.
CalculationData small_data() {
  CalculationData d;
  d.hourly_rate = cents(8500);
  PanelEntry e;
  e.panel = Panel::Dach;
  e.pricing = PanelPrice{cents(4500)};
  d.panels = {e};
  return d;
}

TEST(JobCalculation, VersionsAndStamps) {
  const JobId job = JobId::parse("0190a000-0000-7000-8000-0000000000aa").value();
  const auto first = JobCalculation::create(context("2025-01-02T10:00:00Z"), job, small_data());
  EXPECT_EQ(first.meta.version, 1u);
  EXPECT_EQ(first.job_id, job);
  EXPECT_EQ(first.meta.created_at, first.meta.updated_at);
  EXPECT_EQ(first.meta.archived_at, std::nullopt);

  CalculationData changed = small_data();
  changed.hourly_rate = cents(9000);
  // Saving returns a new calculation and leaves the one it is called on as it was. The id and
  // creation time carry over, the update time comes from the context, and the data is replaced.
  const auto second = first.saved(context("2025-01-03T10:00:00Z"), changed);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.meta.version, 2u);
  EXPECT_EQ(second.meta.created_at, first.meta.created_at);
  EXPECT_EQ(second.meta.updated_at, Timestamp::parse("2025-01-03T10:00:00Z").value());
  EXPECT_EQ(second.data, changed);
  // Saves again from the first calculation, not from the second. The result is version 2 and not
  // 3, because the number counts up from the object that saved is called on.
  EXPECT_EQ(first.saved(context("2025-01-04T10:00:00Z"), changed).meta.version, 2u);
}

TEST(JobCalculation, JsonForms) {
  const JobId job = JobId::parse("0190a000-0000-7000-8000-0000000000aa").value();
  JobCalculation calc = JobCalculation::create(context("2025-01-02T10:00:00Z"), job, small_data());
  // The id must be fixed before the text is taken, since the expected beginning contains it.
  calc.id = JobCalculationId::parse("0190a000-0000-7000-8000-0000000000cc").value();
  const std::string text = text_of(calc);
  // The first 158 characters end just after the opening brace of data, so this checks the leading
  // ids and their order without repeating the nested calculation.
  EXPECT_EQ(
      text.substr(0, 158),
      R"({"id":"0190a000-0000-7000-8000-0000000000cc","organization_id":)"
      R"("0190a000-0000-7000-8000-000000000001","job_id":"0190a000-0000-7000-8000-0000000000aa",)"
      R"("data":{)");
  // A time given in whole seconds is written with milliseconds: 10:00:00Z becomes 10:00:00.000Z.
  EXPECT_NE(text.find(R"(},"version":1,"created_at":"2025-01-02T10:00:00.000Z",)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 19), R"("archived_at":null})");
  const std::string sorted = value_text_of(calc);
  // In the sorted form archived_at moves from last place to first and version closes the object.
  EXPECT_EQ(sorted.rfind(R"({"archived_at":null,"created_at":)", 0), 0u) << sorted;
  EXPECT_NE(sorted.find(R"("updated_by":"0190a000-0000-7000-8000-000000000002","version":1})"),
            std::string::npos);

  const auto back = json::read_text<JobCalculation>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, calc);

  std::string without_archived = text;
  // 19 is the length of the key with its null and the comma in front. Removing that comma as well
  // keeps the text valid JSON, and the read then succeeds without the key.
  without_archived.erase(without_archived.find(R"(,"archived_at":null)"), 19);
  EXPECT_EQ(text_error<JobCalculation>(without_archived), "ok") << without_archived;

  std::string twice = text;
  // Index 1 is just behind the opening brace, so the copy comes first and the original data
  // becomes the duplicate. Both are valid, which leaves the repetition as the sole reason to
  // refuse the text.
  twice.insert(1, R"("data":)" + text_of(calc.data) + ",");
  EXPECT_EQ(text_error<JobCalculation>(twice).rfind("duplicate field `data` at line 1", 0), 0u)
      << text_error<JobCalculation>(twice);

  std::string no_version = text;
  const auto at = no_version.find(R"("version":1,)");
  // Removes the 12 characters of the key, its value and the comma after it. Unlike archived_at,
  // the version has no default and must be present.
  no_version.erase(at, 12);
  EXPECT_EQ(text_error<JobCalculation>(no_version).rfind("missing field `version`", 0), 0u);
  // The stored calculation is read from an object and not from an array, although the calculation
  // data inside it accepts both.
  EXPECT_EQ(text_error<JobCalculation>("[]").rfind(
                "invalid type: sequence, expected struct JobCalculation", 0),
            0u);
}

}  // namespace
}  // namespace brenvolta_core::pdr
