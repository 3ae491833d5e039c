#pragma once

#include <brenvolta_core/pdr/catalog.hpp>
#include <brenvolta_core/result.hpp>
#include <string>
#include <string_view>
#include <vector>

// The built-in German starter catalogue: 43 groups (23 of section labour,
// then 20 of section parts) with 165 positions, every unit price 0.
namespace brenvolta_core::pdr::catalog {

// The starter catalogue, built anew on each call. Its keys are all distinct
// and its texts trimmed, so it passes WorkCatalog::normalized unchanged.
WorkCatalog starter_catalog();

// The labour descriptions of one door: trim, window strip, (front doors
// only: mirror), handle, trim strip, window, window regulator and the door
// itself, with the position word ("vorne" or "hinten") and the side word
// ("links" or "rechts") filled in.
std::vector<std::string> starter_door(std::string_view side, bool front);
// The five parts descriptions of one door.
std::vector<std::string> starter_door_parts(std::string_view side, bool front);

// The items of a starter group from its prefix and descriptions, numbered
// from 1 (nn: at least two digits):
//   labour (and any section but parts): key "st-{prefix lower}-{nn}",
//     code "{prefix}{nn}";
//   parts: key "st-t-{prefix lower}-{nn}", code "T-{prefix}{nn}".
// Every unit price is 0.
std::vector<CatalogItem> starter_items(ItemSection section, std::string_view prefix,
                                       const std::vector<std::string>& descriptions);

// `current` with the starter groups appended whose section no group of
// `current` has (groups are compared by section alone; current groups stay
// first and unchanged), normalized. Fails with Error::Rule
// "catalog_not_empty" when no starter group remains, and with
// Error::Validation when the merged catalogue does not normalize (an item
// key of `current` equal to a starter key, or a fault of `current` itself).
Result<WorkCatalog> with_starter_groups(WorkCatalog current);

}  // namespace brenvolta_core::pdr::catalog
