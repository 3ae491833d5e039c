/*
 * Checks two things: how normalized() cleans and validates a work catalogue, and what the built-in
 * starter catalogue holds. The first tests build small catalogues with the item and group helpers
 * and read back either the cleaned copy or the list of field errors. The later tests pin the
 * starter catalogue by position, so their indices depend on one fixed order, labour groups before
 * parts groups. Totals, group table and spot checks overlap, so adding a starter group or item
 * means updating several of them together.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/pdr/catalog.hpp>
#include <brenvolta_core/pdr/starter_catalog.hpp>
#include <set>

#include "pdr_test_support.hpp"

namespace brenvolta_core::pdr::catalog {
namespace {

using namespace pdr_test;

// The defaults form a valid item with no code, so a test spells out just the field it is about.
// The price is in cents.
CatalogItem item(std::string key, std::string description = "Position", std::int64_t price = 0) {
  return CatalogItem{std::move(key), std::nullopt, std::move(description), cents(price)};
}

// Builds a labour group without a panel; a test that needs another section or panel sets it on the
// finished catalogue.
CatalogGroup group(std::string name, std::vector<CatalogItem> items) {
  return CatalogGroup{std::move(name), ItemSection::Labour, std::nullopt, std::move(items)};
}

// Text fields are trimmed at both ends, tabs included, while section and panel must come through
// unchanged.
TEST(WorkCatalogNormalized, TrimsAndCleans) {
  CatalogItem blank_code = item(" st-mh-01 ", "\tMotorhaube aus-/einbauen ");
  blank_code.code = "   ";
  CatalogItem padded_code = item("st-mh-03");
  padded_code.code = "  MH03 ";
  WorkCatalog catalog{{group("  Dach  ", {blank_code, padded_code})}};
  // Parts and a panel differ from what the group helper sets, so the checks below would notice if
  // normalizing reset either field.
  catalog.groups[0].panel = Panel::Dach;
  catalog.groups[0].section = ItemSection::Parts;

  auto result = std::move(catalog).normalized();
  ASSERT_TRUE(result.has_value()) << result.error().text();
  const CatalogGroup& g = result->groups[0];
  EXPECT_EQ(g.name, "Dach");
  EXPECT_EQ(g.section, ItemSection::Parts);
  EXPECT_EQ(g.panel, Panel::Dach);
  EXPECT_EQ(g.items[0].key, "st-mh-01");
  EXPECT_EQ(g.items[0].description, "Motorhaube aus-/einbauen");
  // A code made of blanks becomes no code at all, neither an empty string nor an error.
  EXPECT_EQ(g.items[0].code, std::nullopt);
  EXPECT_EQ(g.items[1].code, "MH03");
}

// One row of the validation table. An empty errors list means the catalogue must be accepted;
// otherwise the list must match in content, number and order.
struct Case {
  const char* name;
  WorkCatalog catalog;
  std::vector<FieldError> errors;
};

// Keys are compared after trimming, with case kept, across the whole catalogue: "a", "a " and "A"
// give one duplicate. An empty key is reported as a duplicate even at its first use, so two empty
// keys give two errors. Length counts characters and not bytes: 500 umlauts pass although they
// take 1000 bytes in UTF-8. The last row fixes the order of errors: the group name, then item by
// item, with description before unit price.
TEST(WorkCatalogNormalized, ValidationTable) {
  const Case cases[] = {
      {"empty catalogue and empty group are valid", WorkCatalog{{group("Leer", {})}}, {}},
      {"duplicate key across groups",
       WorkCatalog{{group("A", {item("st-mh-01")}), group("B", {item("st-mh-01")})}},
       {{"groups.items.key", "duplicate"}}},
      {"duplicate within a group, after trimming; case matters",
       WorkCatalog{{group("A", {item("a"), item("a "), item("A")})}},
       {{"groups.items.key", "duplicate"}}},
      {"empty keys are duplicates every time",
       WorkCatalog{{group("A", {item(""), item("  ")})}},
       {{"groups.items.key", "duplicate"}, {"groups.items.key", "duplicate"}}},
      {"description of 500 passes, 501 too long, umlauts count once",
       WorkCatalog{{group("A", {item("x", repeat("ä", 500)), item("y", repeat("ä", 501))})}},
       {{"groups.items.description", "too_long"}}},
      {"unit price 0 passes, -1 fails",
       WorkCatalog{{group("A", {item("x", "d", 0), item("y", "d", -1)})}},
       {{"groups.items.unit_price", "must_not_be_negative"}}},
      {"name first, then each item's faults in order",
       WorkCatalog{{group(" ", {item("k", " ", -1), item("k", "d")}), group("B", {item("")})}},
       {{"groups.name", "required"},
        {"groups.items.description", "required"},
        {"groups.items.unit_price", "must_not_be_negative"},
        {"groups.items.key", "duplicate"},
        {"groups.items.key", "duplicate"}}},
  };
  for (const auto& c : cases) {
    // The table is const, so this call works on an unchanged catalogue; the test above moves its
    // catalogue in instead.
    auto result = c.catalog.normalized();
    if (c.errors.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name;
    } else {
      // The error can be read only if the result failed, so this check has to end the test where
      // the accepted case merely records a failure.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(fields(result.error()), c.errors) << c.name;
    }
  }
}

// Totals over the whole starter catalogue: 43 groups, of which indices 0 to 22 are labour and 23
// to 42 are parts, with 165 items in all (106 labour and 59 parts, going by the group table
// below).
TEST(StarterCatalog, ShapeAndCounts) {
  const WorkCatalog c = starter_catalog();
  ASSERT_EQ(c.groups.size(), 43u);
  std::size_t items = 0;
  std::set<std::string> keys;
  // Groups that belong to no single panel. The comparison below works both ways: a group listed
  // here must have no panel, and one not listed must have one.
  const std::set<std::string> without_panel = {"Diagnose und Elektronik",
                                               "Dellenentfernung: Allgemein", "Zusatzarbeiten",
                                               "Aus-/Einbau pauschal", "Verbrauchsmaterial"};
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    const CatalogGroup& group = c.groups[g];
    EXPECT_EQ(group.section, g < 23 ? ItemSection::Labour : ItemSection::Parts) << group.name;
    EXPECT_EQ(group.panel.has_value(), !without_panel.contains(group.name)) << group.name;
    for (const CatalogItem& it : group.items) {
      ++items;
      keys.insert(it.key);
      // Starter items come without a price but with a code.
      EXPECT_EQ(it.unit_price.cents(), 0);
      EXPECT_TRUE(it.code.has_value());
    }
  }
  EXPECT_EQ(items, 165u);
  // The set drops repeats, so a size equal to the item count proves that no key occurs twice in
  // the catalogue.
  EXPECT_EQ(keys.size(), 165u);

  // Normalizing must change nothing: the starter data has to satisfy the validation rules and be
  // trimmed already.
  auto normalized = starter_catalog().normalized();
  ASSERT_TRUE(normalized.has_value());
  EXPECT_EQ(*normalized, c);
}

// Lists the groups in their exact order with section, panel, item count and first code. The parts
// half doesn't repeat the order of the labour half: the tailgate and roof rails come before the
// wings there. A panel can therefore have two groups of the same name, told apart by section.
TEST(StarterCatalog, GroupTable) {
  struct Row {
    const char* name;
    ItemSection section;
    std::optional<Panel> panel;
    std::size_t items;
    const char* first_code;
  };
  const Row rows[] = {
      {"Motorhaube", ItemSection::Labour, Panel::Motorhaube, 7, "MH01"},
      {"Dach", ItemSection::Labour, Panel::Dach, 10, "DA01"},
      {"Kotflügel vorne links", ItemSection::Labour, Panel::KotfluegelVl, 6, "KVL01"},
      {"Kotflügel vorne rechts", ItemSection::Labour, Panel::KotfluegelVr, 6, "KVR01"},
      {"Tür vorne links", ItemSection::Labour, Panel::TuerVl, 8, "TVL01"},
      {"Tür vorne rechts", ItemSection::Labour, Panel::TuerVr, 8, "TVR01"},
      {"Tür hinten links", ItemSection::Labour, Panel::TuerHl, 7, "THL01"},
      {"Tür hinten rechts", ItemSection::Labour, Panel::TuerHr, 7, "THR01"},
      {"Seitenwand hinten links", ItemSection::Labour, Panel::SeitenwandHl, 6, "SHL01"},
      {"Seitenwand hinten rechts", ItemSection::Labour, Panel::SeitenwandHr, 5, "SHR01"},
      {"Heckklappe / Kofferraumdeckel", ItemSection::Labour, Panel::Heckklappe, 6, "HK01"},
      {"Schweller links", ItemSection::Labour, Panel::SchwellerL, 2, "SL01"},
      {"Schweller rechts", ItemSection::Labour, Panel::SchwellerR, 2, "SR01"},
      {"A-Säule links", ItemSection::Labour, Panel::ASaeuleL, 1, "AL01"},
      {"A-Säule rechts", ItemSection::Labour, Panel::ASaeuleR, 1, "AR01"},
      {"Dachholm links", ItemSection::Labour, Panel::DachholmL, 2, "HL01"},
      {"Dachholm rechts", ItemSection::Labour, Panel::DachholmR, 2, "HR01"},
      {"Stoßfänger vorne", ItemSection::Labour, Panel::StossfaengerVorne, 3, "SV01"},
      {"Stoßfänger hinten", ItemSection::Labour, Panel::StossfaengerHinten, 2, "SH01"},
      {"Diagnose und Elektronik", ItemSection::Labour, std::nullopt, 3, "EL01"},
      {"Dellenentfernung: Allgemein", ItemSection::Labour, std::nullopt, 4, "DE01"},
      {"Zusatzarbeiten", ItemSection::Labour, std::nullopt, 7, "ZA01"},
      {"Aus-/Einbau pauschal", ItemSection::Labour, std::nullopt, 1, "PA01"},
      {"Motorhaube", ItemSection::Parts, Panel::Motorhaube, 5, "T-MH01"},
      {"Dach", ItemSection::Parts, Panel::Dach, 5, "T-DA01"},
      {"Heckklappe / Kofferraumdeckel", ItemSection::Parts, Panel::Heckklappe, 4, "T-HK01"},
      {"Dachholm links", ItemSection::Parts, Panel::DachholmL, 1, "T-HL01"},
      {"Dachholm rechts", ItemSection::Parts, Panel::DachholmR, 1, "T-HR01"},
      {"Kotflügel vorne links", ItemSection::Parts, Panel::KotfluegelVl, 3, "T-KVL01"},
      {"Kotflügel vorne rechts", ItemSection::Parts, Panel::KotfluegelVr, 3, "T-KVR01"},
      {"Tür vorne links", ItemSection::Parts, Panel::TuerVl, 5, "T-TVL01"},
      {"Tür vorne rechts", ItemSection::Parts, Panel::TuerVr, 5, "T-TVR01"},
      {"Tür hinten links", ItemSection::Parts, Panel::TuerHl, 5, "T-THL01"},
      {"Tür hinten rechts", ItemSection::Parts, Panel::TuerHr, 5, "T-THR01"},
      {"Seitenwand hinten links", ItemSection::Parts, Panel::SeitenwandHl, 3, "T-SHL01"},
      {"Seitenwand hinten rechts", ItemSection::Parts, Panel::SeitenwandHr, 3, "T-SHR01"},
      {"Schweller links", ItemSection::Parts, Panel::SchwellerL, 1, "T-SL01"},
      {"Schweller rechts", ItemSection::Parts, Panel::SchwellerR, 1, "T-SR01"},
      {"A-Säule links", ItemSection::Parts, Panel::ASaeuleL, 1, "T-AL01"},
      {"A-Säule rechts", ItemSection::Parts, Panel::ASaeuleR, 1, "T-AR01"},
      {"Stoßfänger vorne", ItemSection::Parts, Panel::StossfaengerVorne, 2, "T-SV01"},
      {"Stoßfänger hinten", ItemSection::Parts, Panel::StossfaengerHinten, 2, "T-SH01"},
      {"Verbrauchsmaterial", ItemSection::Parts, std::nullopt, 3, "T-VM01"},
  };
  const WorkCatalog c = starter_catalog();
  // Must stop the test on a mismatch, because the loop uses the row index for both lists.
  ASSERT_EQ(c.groups.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const CatalogGroup& g = c.groups[i];
    // The row index is printed on failure, since the name alone can stand for both a labour and a
    // parts group.
    EXPECT_EQ(g.name, rows[i].name) << i;
    EXPECT_EQ(g.section, rows[i].section) << i;
    EXPECT_EQ(g.panel, rows[i].panel) << i;
    EXPECT_EQ(g.items.size(), rows[i].items) << i;
    EXPECT_EQ(g.items.front().code, rows[i].first_code) << i;
  }
}

// Spot checks on single items, addressed by group and item index. Item numbers start at 1 while
// indices start at 0, so index 9 of the roof group is DA10.
TEST(StarterCatalog, KeysCodesAndDoors) {
  const WorkCatalog c = starter_catalog();
  const auto& roof = c.groups[1].items;
  EXPECT_EQ(roof[9].key, "st-da-10");
  EXPECT_EQ(roof[9].code, "DA10");
  EXPECT_EQ(roof[9].description, "Dachträger aus-/einbauen");
  EXPECT_EQ(c.groups[0].items[2].key, "st-mh-03");
  EXPECT_EQ(c.groups[0].items[2].code, "MH03");
  EXPECT_EQ(c.groups[0].items[1].description, "Dämmmatte Motorhaube aus-/einbauen");

  // Group 4 is the front left door. Its third entry is the mirror, which names just the side and
  // not the front, and its last, at index 7, is the door itself.
  const auto& front_left = c.groups[4].items;
  EXPECT_EQ(front_left[0].key, "st-tvl-01");
  EXPECT_EQ(front_left[0].description, "Türverkleidung vorne links aus-/einbauen");
  EXPECT_EQ(front_left[2].description, "Außenspiegel links aus-/einbauen");
  EXPECT_EQ(front_left[2].key, "st-tvl-03");
  EXPECT_EQ(front_left[7].description, "Tür vorne links aus-/einbauen");
  // Rear doors have seven entries instead of eight. The third one is the door handle here, so the
  // same number means different work on front and rear doors, and the door itself moves to index
  // 6.
  const auto& rear_left = c.groups[6].items;
  EXPECT_EQ(rear_left[2].description, "Türgriff hinten links aus-/einbauen");
  EXPECT_EQ(c.groups[7].items[6].description, "Tür hinten rechts aus-/einbauen");

  // Parts begin at index 23, which puts the front left door at 30, the rear right door at 33 and
  // the consumables last at 42.
  const auto& parts_front_left = c.groups[30].items;
  EXPECT_EQ(parts_front_left[0].key, "st-t-tvl-01");
  EXPECT_EQ(parts_front_left[0].code, "T-TVL01");
  EXPECT_EQ(parts_front_left[0].description, "Clips Türverkleidung vorne links");
  EXPECT_EQ(c.groups[33].items[4].description, "Zierleiste Tür hinten rechts");
  EXPECT_EQ(c.groups[42].items[2].description, "Hohlraumkonservierung (Dose)");
  EXPECT_EQ(c.groups[42].items[2].key, "st-t-vm-03");

  // The flag selects the front door, with eight descriptions, or the rear door, with seven; it
  // also decides between "vorne" and "hinten" in the text.
  EXPECT_EQ(starter_door("rechts", true).size(), 8u);
  EXPECT_EQ(starter_door("rechts", false).size(), 7u);
  EXPECT_EQ(starter_door("rechts", true)[1],
            "Fensterschachtleiste außen vorne rechts aus-/einbauen");
}

// Key and code both come from the family and the running number. Labour gives TVL03 and st-tvl-03;
// parts put T- before the code and t- after st-, giving T-TVL01 and st-t-tvl-01.
TEST(StarterItems, KeysAndCodesByFamily) {
  // A hundred entries reach the first three-digit number: numbers are padded to two digits but not
  // cut, so 3 becomes 03 and 100 stays 100.
  std::vector<std::string> descriptions(100, "d");
  const auto labour = starter_items(ItemSection::Labour, "TVL", descriptions);
  EXPECT_EQ(labour[2].key, "st-tvl-03");
  EXPECT_EQ(labour[2].code, "TVL03");
  EXPECT_EQ(labour[99].key, "st-tvl-100");
  EXPECT_EQ(labour[99].code, "TVL100");
  const auto parts = starter_items(ItemSection::Parts, "TVL", descriptions);
  EXPECT_EQ(parts[0].key, "st-t-tvl-01");
  EXPECT_EQ(parts[0].code, "T-TVL01");
}

}  // namespace
}  // namespace brenvolta_core::pdr::catalog
