/*
 * Trims the texts of a work catalog and then checks it, collecting errors across all groups; the
 * catalog is returned only if there are none.
 */
#include <brenvolta_core/pdr/catalog.hpp>
#include <unordered_set>

#include "record_text.hpp"

namespace brenvolta_core::pdr::catalog {

namespace {
constexpr std::size_t kMaxDescription = 500;
}  // namespace

void normalize_catalog_groups_in_place(std::vector<CatalogGroup>& groups) {
  for (CatalogGroup& group : groups) {
    group.name = record_text::trim(group.name);
    for (CatalogItem& item : group.items) {
      item.key = record_text::trim(item.key);
      item.description = record_text::trim(item.description);
      item.code = validation::clean(item.code);
    }
  }
}

std::expected<WorkCatalog, ValidationErrors> WorkCatalog::normalized() && {
  WorkCatalog c = std::move(*this);
  normalize_catalog_groups_in_place(c.groups);

  ValidationErrors errors;
  // Holds views into the keys inside c, so the keys must not change while the set is in use;
  // trimming is finished before this point. One set for all groups makes keys unique across the
  // whole catalog.
  std::unordered_set<std::string_view> keys;
  for (const CatalogGroup& group : c.groups) {
    if (group.name.empty()) errors.add("groups.name", "required");
    for (const CatalogItem& item : group.items) {
      // An empty key is reported under the same code as a repeated one and never enters the set.
      if (item.key.empty() || !keys.insert(item.key).second) {
        errors.add("groups.items.key", "duplicate");
      }
      if (item.description.empty()) {
        errors.add("groups.items.description", "required");
      } else if (record_text::char_count(item.description) > kMaxDescription) {
        errors.add_too_long("groups.items.description", kMaxDescription);
      }
      if (item.unit_price.cents() < 0)
        errors.add("groups.items.unit_price", "must_not_be_negative");
    }
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return c;
}

}  // namespace brenvolta_core::pdr::catalog
