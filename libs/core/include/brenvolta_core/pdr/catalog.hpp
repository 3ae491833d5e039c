#pragma once

#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/pdr/panel.hpp>
#include <brenvolta_core/validation.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// The workshop's work catalogue: standard positions grouped by vehicle area,
// from which estimate items are picked. An item taken into a calculation is
// a copy; its `catalog_ref` is never resolved, so changing the catalogue
// changes no saved calculation.
namespace brenvolta_core::pdr::catalog {

// One position. `key` identifies it within the whole catalogue (a UUID text
// from the front-end, or a starter key such as "st-mh-03").
struct CatalogItem {
  std::string key;
  std::optional<std::string> code;
  std::string description;
  Money unit_price;

  friend bool operator==(const CatalogItem&, const CatalogItem&) = default;
};

// The positions of one area, offered for one calculation section.
struct CatalogGroup {
  std::string name;
  ItemSection section = ItemSection::Labour;
  std::optional<Panel> panel;
  std::vector<CatalogItem> items;

  friend bool operator==(const CatalogGroup&, const CatalogGroup&) = default;
};

// The settings document "pdr.work_catalog"; the empty catalogue stands for an
// absent document.
struct WorkCatalog {
  std::vector<CatalogGroup> groups;

  // Trims names, keys and descriptions and cleans codes, then checks, group
  // by group and item by item, reporting every fault in catalogue order:
  //   "groups.name" "required";
  //   per item "groups.items.key" "duplicate" (empty, or the key of an
  //   earlier item of any group), "groups.items.description" "required" /
  //   "too_long" (500 characters), "groups.items.unit_price"
  //   "must_not_be_negative".
  // Nothing else is checked: empty groups and an empty catalogue are valid.
  std::expected<WorkCatalog, ValidationErrors> normalized() &&;
  std::expected<WorkCatalog, ValidationErrors> normalized() const& {
    return WorkCatalog(*this).normalized();
  }

  friend bool operator==(const WorkCatalog&, const WorkCatalog&) = default;
};

// The clean-up of the normalization: every group's name trimmed, and of
// every item the key and description trimmed and the code cleaned.
void normalize_catalog_groups_in_place(std::vector<CatalogGroup>& groups);

// JSON forms: every key written, in declaration order, an absent panel or
// code as null. Reading requires `groups`; `name`, `section`, `items` of a
// group; `key`, `description`, `unit_price` of an item; a missing or null
// panel or code is none. Each record also reads from an array of exactly its
// four (one) values, null for an absent panel or code; only a group's panel
// has a default by position, so a group of two values fails on its items.
void to_json(nlohmann::ordered_json& out, const CatalogItem& item);
void to_json(nlohmann::ordered_json& out, const CatalogGroup& group);
void to_json(nlohmann::ordered_json& out, const WorkCatalog& catalog);
Result<void> read_json(const json::Node& in, CatalogItem& out);
Result<void> read_json(const json::Node& in, CatalogGroup& out);
Result<void> read_json(const json::Node& in, WorkCatalog& out);

}  // namespace brenvolta_core::pdr::catalog

namespace brenvolta_core::pdr {
using catalog::CatalogGroup;
using catalog::CatalogItem;
using catalog::WorkCatalog;
}  // namespace brenvolta_core::pdr
