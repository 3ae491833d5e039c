/*
 * Produces a ready-made German work catalogue and merges it into an existing one. A table of
 * groups supplies section, panel, prefix and descriptions, with the door texts generated from side
 * and position. Each description becomes an item whose id and number come from the group's prefix
 * and its place in the list, so the order of the texts is part of the data. Merging works per
 * section: a section that already has a group is left as it is, and the joined catalogue is
 * normalized before it is returned.
 */
#include <fmt/format.h>

#include <brenvolta_core/pdr/starter_catalog.hpp>

#include "record_text.hpp"

namespace brenvolta_core::pdr::catalog {

namespace {

using S = ItemSection;
using P = Panel;

// One group of the starter catalogue. Door groups take their descriptions
// from starter_door / starter_door_parts.
struct Door {
  // Goes into the descriptions word for word, so it has to be the lower-case German word as it
  // should appear in the text.
  std::string_view side;
  // Selects "vorne" or "hinten" in the texts and, for labour, whether the list includes the wing
  // mirror.
  bool front;
};

// Raw form of a catalogue group, before its descriptions are turned into numbered items. The views
// point at string literals, which outlive each use.
struct StarterGroup {
  // May occur once per section: "Motorhaube" is both a labour group and a parts group.
  std::string_view name;
  ItemSection section;
  // Empty for groups that are not tied to one panel, such as "Zusatzarbeiten" or
  // "Verbrauchsmaterial".
  std::optional<Panel> panel;
  // Must be unique within its section, because the item ids and numbers are built from it. Labour
  // and parts may share one, as "MH" does, since parts items get an extra marker.
  std::string_view prefix;
  // Owned strings rather than views, because the door texts are formatted at run time. The
  // position in this list gives the item number, so inserting a text in the middle shifts the
  // number of each later one.
  std::vector<std::string> descriptions;
};

// The four doors of the table; labour and parts groups use the same constants, so their wording of
// side and position cannot drift apart.
constexpr Door kFrontLeft{"links", true};
constexpr Door kFrontRight{"rechts", true};
constexpr Door kRearLeft{"links", false};
constexpr Door kRearRight{"rechts", false};

// Builds the whole table anew on each call, labour groups first and parts groups after them. That
// order carries over into the catalogue built from it.
std::vector<StarterGroup> starter_groups() {
  // Unpacks a Door into the two arguments, which keeps each door group on one line of the table.
  const auto door = [](Door d) { return starter_door(d.side, d.front); };
  const auto door_parts = [](Door d) { return starter_door_parts(d.side, d.front); };
  return {
      // Removal, refitting and general work.
      {"Motorhaube",
       S::Labour,
       P::Motorhaube,
       "MH",
       {"Motorhaube aus-/einbauen", "Dämmmatte Motorhaube aus-/einbauen",
        "Dichtung Motorhaube aus-/einbauen", "Emblem Motorhaube aus-/einbauen",
        "Scheibenwaschdüsen aus-/einbauen", "Wasserkastenabdeckung aus-/einbauen",
        "Scheibenwischerarme aus-/einbauen"}},
      {"Dach",
       S::Labour,
       P::Dach,
       "DA",
       {"Dachhimmel aus-/einbauen", "Dachhimmel teilweise lösen", "Dachreling links aus-/einbauen",
        "Dachreling rechts aus-/einbauen", "Dachzierleisten aus-/einbauen", "Antenne aus-/einbauen",
        "Innenleuchten und Haltegriffe aus-/einbauen", "Schiebedach aus-/einbauen",
        "Panoramadach aus-/einbauen", "Dachträger aus-/einbauen"}},
      {"Kotflügel vorne links",
       S::Labour,
       P::KotfluegelVl,
       "KVL",
       {"Radhausschale vorne links aus-/einbauen", "Rad vorne links ab-/anbauen",
        "Seitenblinker links aus-/einbauen", "Scheinwerfer links aus-/einbauen",
        "Zierleiste Kotflügel vorne links aus-/einbauen", "Kotflügel vorne links aus-/einbauen"}},
      {"Kotflügel vorne rechts",
       S::Labour,
       P::KotfluegelVr,
       "KVR",
       {"Radhausschale vorne rechts aus-/einbauen", "Rad vorne rechts ab-/anbauen",
        "Seitenblinker rechts aus-/einbauen", "Scheinwerfer rechts aus-/einbauen",
        "Zierleiste Kotflügel vorne rechts aus-/einbauen", "Kotflügel vorne rechts aus-/einbauen"}},
      {"Tür vorne links", S::Labour, P::TuerVl, "TVL", door(kFrontLeft)},
      {"Tür vorne rechts", S::Labour, P::TuerVr, "TVR", door(kFrontRight)},
      {"Tür hinten links", S::Labour, P::TuerHl, "THL", door(kRearLeft)},
      {"Tür hinten rechts", S::Labour, P::TuerHr, "THR", door(kRearRight)},
      {"Seitenwand hinten links",
       S::Labour,
       P::SeitenwandHl,
       "SHL",
       {"Radhausschale hinten links aus-/einbauen", "Rad hinten links ab-/anbauen",
        "Seitenverkleidung Kofferraum links aus-/einbauen", "Rückleuchte links aus-/einbauen",
        "Tankklappe aus-/einbauen", "Zierleiste C-Säule links aus-/einbauen"}},
      {"Seitenwand hinten rechts",
       S::Labour,
       P::SeitenwandHr,
       "SHR",
       {"Radhausschale hinten rechts aus-/einbauen", "Rad hinten rechts ab-/anbauen",
        "Seitenverkleidung Kofferraum rechts aus-/einbauen", "Rückleuchte rechts aus-/einbauen",
        "Zierleiste C-Säule rechts aus-/einbauen"}},
      {"Heckklappe / Kofferraumdeckel",
       S::Labour,
       P::Heckklappe,
       "HK",
       {"Verkleidung Heckklappe aus-/einbauen", "Heckspoiler aus-/einbauen",
        "Heckscheibenwischer aus-/einbauen", "Emblem und Schriftzug aus-/einbauen",
        "Griffleiste mit Kennzeichenleuchten aus-/einbauen", "Heckklappe aus-/einbauen"}},
      {"Schweller links",
       S::Labour,
       P::SchwellerL,
       "SL",
       {"Schwellerverkleidung links aus-/einbauen", "Einstiegsleisten links aus-/einbauen"}},
      {"Schweller rechts",
       S::Labour,
       P::SchwellerR,
       "SR",
       {"Schwellerverkleidung rechts aus-/einbauen", "Einstiegsleisten rechts aus-/einbauen"}},
      {"A-Säule links", S::Labour, P::ASaeuleL, "AL", {"Verkleidung A-Säule links aus-/einbauen"}},
      {"A-Säule rechts",
       S::Labour,
       P::ASaeuleR,
       "AR",
       {"Verkleidung A-Säule rechts aus-/einbauen"}},
      {"Dachholm links",
       S::Labour,
       P::DachholmL,
       "HL",
       {"Verkleidung Dachholm links aus-/einbauen", "Kopfairbag-Abdeckung links lösen"}},
      {"Dachholm rechts",
       S::Labour,
       P::DachholmR,
       "HR",
       {"Verkleidung Dachholm rechts aus-/einbauen", "Kopfairbag-Abdeckung rechts lösen"}},
      {"Stoßfänger vorne",
       S::Labour,
       P::StossfaengerVorne,
       "SV",
       {"Stoßfänger vorne aus-/einbauen", "Nebelscheinwerfer aus-/einbauen",
        "Parksensoren vorne aus-/einbauen"}},
      {"Stoßfänger hinten",
       S::Labour,
       P::StossfaengerHinten,
       "SH",
       {"Stoßfänger hinten aus-/einbauen", "Parksensoren hinten aus-/einbauen"}},
      {"Diagnose und Elektronik",
       S::Labour,
       std::nullopt,
       "EL",
       {"Fehlerspeicher auslesen und löschen", "Fahrerassistenzsysteme kalibrieren",
        "Batterie ab-/anklemmen"}},
      {"Dellenentfernung: Allgemein",
       S::Labour,
       std::nullopt,
       "DE",
       {"Rüstzeit", "Rüstzeit Klebetechnik", "Finish / Politur", "Erschwerter Zugang"}},
      {"Zusatzarbeiten",
       S::Labour,
       std::nullopt,
       "ZA",
       {"Hol- und Bringservice", "Fahrzeugwäsche", "Innenreinigung", "Verbringungskosten",
        "Folie demontieren", "Folie montieren", "Ersatzfahrzeug / Leihwagen"}},
      {"Aus-/Einbau pauschal",
       S::Labour,
       std::nullopt,
       "PA",
       {"Diverse Aus-/Einbauarbeiten (pauschal)"}},

      // Small parts and consumables.
      {"Motorhaube",
       S::Parts,
       P::Motorhaube,
       "MH",
       {"Clips Dämmmatte Motorhaube", "Dichtung Motorhaube", "Emblem Motorhaube",
        "Scheibenwaschdüse", "Gummipuffer Motorhaube"}},
      {"Dach",
       S::Parts,
       P::Dach,
       "DA",
       {"Clips Dachhimmel", "Dachzierleiste links", "Dachzierleiste rechts", "Dichtung Antennenfuß",
        "Klebeband Dachreling"}},
      {"Heckklappe / Kofferraumdeckel",
       S::Parts,
       P::Heckklappe,
       "HK",
       {"Clips Verkleidung Heckklappe", "Emblem / Schriftzug", "Dichtung Heckklappe",
        "Klebeband Heckspoiler"}},
      {"Dachholm links", S::Parts, P::DachholmL, "HL", {"Clips Verkleidung Dachholm links"}},
      {"Dachholm rechts", S::Parts, P::DachholmR, "HR", {"Clips Verkleidung Dachholm rechts"}},
      {"Kotflügel vorne links",
       S::Parts,
       P::KotfluegelVl,
       "KVL",
       {"Clips Radhausschale vorne links", "Befestigungsschrauben Kotflügel links",
        "Dichtung Kotflügel vorne links"}},
      {"Kotflügel vorne rechts",
       S::Parts,
       P::KotfluegelVr,
       "KVR",
       {"Clips Radhausschale vorne rechts", "Befestigungsschrauben Kotflügel rechts",
        "Dichtung Kotflügel vorne rechts"}},
      {"Tür vorne links", S::Parts, P::TuerVl, "TVL", door_parts(kFrontLeft)},
      {"Tür vorne rechts", S::Parts, P::TuerVr, "TVR", door_parts(kFrontRight)},
      {"Tür hinten links", S::Parts, P::TuerHl, "THL", door_parts(kRearLeft)},
      {"Tür hinten rechts", S::Parts, P::TuerHr, "THR", door_parts(kRearRight)},
      {"Seitenwand hinten links",
       S::Parts,
       P::SeitenwandHl,
       "SHL",
       {"Clips Seitenverkleidung Kofferraum links", "Clips Radhausschale hinten links",
        "Dichtung Rückleuchte links"}},
      {"Seitenwand hinten rechts",
       S::Parts,
       P::SeitenwandHr,
       "SHR",
       {"Clips Seitenverkleidung Kofferraum rechts", "Clips Radhausschale hinten rechts",
        "Dichtung Rückleuchte rechts"}},
      {"Schweller links", S::Parts, P::SchwellerL, "SL", {"Clips Schwellerverkleidung links"}},
      {"Schweller rechts", S::Parts, P::SchwellerR, "SR", {"Clips Schwellerverkleidung rechts"}},
      {"A-Säule links", S::Parts, P::ASaeuleL, "AL", {"Clips Verkleidung A-Säule links"}},
      {"A-Säule rechts", S::Parts, P::ASaeuleR, "AR", {"Clips Verkleidung A-Säule rechts"}},
      {"Stoßfänger vorne",
       S::Parts,
       P::StossfaengerVorne,
       "SV",
       {"Clips Stoßfänger vorne", "Halter Stoßfänger vorne"}},
      {"Stoßfänger hinten",
       S::Parts,
       P::StossfaengerHinten,
       "SH",
       {"Clips Stoßfänger hinten", "Halter Stoßfänger hinten"}},
      {"Verbrauchsmaterial",
       S::Parts,
       std::nullopt,
       "VM",
       {"Doppelseitiges Klebeband", "Karosserieklebstoff", "Hohlraumkonservierung (Dose)"}},
  };
}

std::string_view position_word(bool front) {
  return front ? "vorne" : "hinten";
}

}  // namespace

// Labour texts for one door. With "links" and true the first is "Türverkleidung vorne links
// aus-/einbauen". A front door yields eight texts, a rear door seven.
std::vector<std::string> starter_door(std::string_view side, bool front) {
  const std::string_view pos = position_word(front);
  std::vector<std::string> out = {
      fmt::format("Türverkleidung {} {} aus-/einbauen", pos, side),
      fmt::format("Fensterschachtleiste außen {} {} aus-/einbauen", pos, side),
      fmt::format("Türgriff {} {} aus-/einbauen", pos, side),
      fmt::format("Türzierleiste {} {} aus-/einbauen", pos, side),
      fmt::format("Fensterscheibe {} {} aus-/einbauen", pos, side),
      fmt::format("Fensterheber {} {} aus-/einbauen", pos, side),
      fmt::format("Tür {} {} aus-/einbauen", pos, side),
  };
  // Only front doors have a mirror. It goes in as the third text, so the numbers behind it differ
  // between front and rear: TVL03 is the mirror and TVL04 the door handle, while THL03 is already
  // the handle. The text names just the side, since there is no rear mirror to tell it apart from.
  if (front) out.insert(out.begin() + 2, fmt::format("Außenspiegel {} aus-/einbauen", side));
  return out;
}

// Parts texts for one door. Front and rear doors get the same five, so their numbers line up,
// unlike those of the labour texts.
std::vector<std::string> starter_door_parts(std::string_view side, bool front) {
  const std::string_view pos = position_word(front);
  return {
      fmt::format("Clips Türverkleidung {} {}", pos, side),
      fmt::format("Feuchtigkeitsschutzfolie Tür {} {}", pos, side),
      fmt::format("Fensterschachtleiste außen {} {}", pos, side),
      fmt::format("Dichtung Türgriff {} {}", pos, side),
      fmt::format("Zierleiste Tür {} {}", pos, side),
  };
}

// Turns descriptions into items, numbered from 1 in list order. An empty list gives no items. The
// same arguments give the same ids each time, so ids are unique only as long as no two groups of a
// section share a prefix.
std::vector<CatalogItem> starter_items(ItemSection section, std::string_view prefix,
                                       const std::vector<std::string>& descriptions) {
  const bool parts = section == ItemSection::Parts;
  // The id uses the lower-case prefix, the visible number the prefix as given.
  const std::string lower = record_text::to_lower(prefix);
  std::vector<CatalogItem> items;
  items.reserve(descriptions.size());
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    const std::size_t n = i + 1;
    // For prefix "MH" and the first text, labour gives "st-mh-01" and "MH01", parts "st-t-mh-01"
    // and "T-MH01". The marker keeps the two sections apart. {:02} pads to at least two digits, so
    // a hundredth item would end in 100 rather than be cut. Each item starts with a default Money
    // amount.
    items.push_back(CatalogItem{
        parts ? fmt::format("st-t-{}-{:02}", lower, n) : fmt::format("st-{}-{:02}", lower, n),
        parts ? fmt::format("T-{}{:02}", prefix, n) : fmt::format("{}{:02}", prefix, n),
        descriptions[i],
        Money(),
    });
  }
  return items;
}

// Builds the full catalogue in table order, without normalizing it; with_starter_groups does that
// after merging.
WorkCatalog starter_catalog() {
  WorkCatalog catalog;
  for (StarterGroup& group : starter_groups()) {
    catalog.groups.push_back(
        CatalogGroup{std::string(group.name), group.section, group.panel,
                     starter_items(group.section, group.prefix, group.descriptions)});
  }
  return catalog;
}

// Adds the starter groups of those sections in which `current` has no group at all. With one
// labour group and no parts, the parts groups are appended and the labour section stays untouched.
// A group counts even when it has no items.
Result<WorkCatalog> with_starter_groups(WorkCatalog current) {
  // One flag per section, indexed by the enumerator value, so the values must stay below the size
  // of kItemSections.
  std::array<bool, kItemSections.size()> present{};
  for (const CatalogGroup& group : current.groups) {
    present[static_cast<std::size_t>(group.section)] = true;
  }
  bool added = false;
  // Binding to the member keeps the whole temporary catalogue alive for the loop, so its groups
  // can be moved out instead of copied.
  for (CatalogGroup& group : starter_catalog().groups) {
    // The flags describe the catalogue as it was passed in and are not updated here. Setting one
    // after the first added group would drop the remaining groups of that section.
    if (present[static_cast<std::size_t>(group.section)]) continue;
    current.groups.push_back(std::move(group));
    added = true;
  }
  // Labour and parts are both present, so there is nothing to add. This is reported as a rule
  // error rather than returned as an unchanged catalogue.
  if (!added) return fail(Error::rule("catalog_not_empty"));
  // Runs over old and new groups together, so a problem in the existing ones also fails the call,
  // as a validation error. `current` is consumed here and must not be used afterwards.
  auto normalized = std::move(current).normalized();
  if (!normalized) return fail(Error::validation(std::move(normalized).error()));
  return std::move(*normalized);
}

}  // namespace brenvolta_core::pdr::catalog
