/*
 * Converts the work catalog to and from JSON, level by level: catalog, groups, items. Writing
 * builds an ordered tree, so keys appear in the order they are assigned. Reading checks structure
 * only; empty texts and repeated keys are left to WorkCatalog::normalized.
 */
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/pdr/catalog.hpp>

#include "record_json.hpp"

namespace brenvolta_core::pdr::catalog {

using record_json::or_null;

void to_json(nlohmann::ordered_json& out, const CatalogItem& item) {
  out = nlohmann::ordered_json::object();
  out["key"] = item.key;
  // The key is written even without a code, so items have the same members throughout.
  out["code"] = or_null(item.code);
  out["description"] = item.description;
  out["unit_price"] = item.unit_price;
}

void to_json(nlohmann::ordered_json& out, const CatalogGroup& group) {
  out = nlohmann::ordered_json::object();
  out["name"] = group.name;
  out["section"] = group.section;
  out["panel"] = or_null(group.panel);
  // Created before the loop so that a group without items has an empty array, which the reader
  // needs as "items" is required.
  out["items"] = nlohmann::ordered_json::array();
  for (const CatalogItem& item : group.items) out["items"].push_back(item);
}

void to_json(nlohmann::ordered_json& out, const WorkCatalog& catalog) {
  out = nlohmann::ordered_json::object();
  out["groups"] = nlohmann::ordered_json::array();
  for (const CatalogGroup& group : catalog.groups) out["groups"].push_back(group);
}

Result<void> read_json(const json::Node& in, CatalogItem& out) {
  return json::ObjectReader(in, "CatalogItem")
      .required("key", out.key)
      .optional("code", out.code)
      .required("description", out.description)
      .required("unit_price", out.unit_price)
      .finish();
}

Result<void> read_json(const json::Node& in, CatalogGroup& out) {
  return json::ObjectReader(in, "CatalogGroup")
      .required("name", out.name)
      .required("section", out.section)
      .defaulted("panel", out.panel)
      .required("items", out.items)
      .finish();
}

// Groups and their items are read through the overloads above.
Result<void> read_json(const json::Node& in, WorkCatalog& out) {
  return json::ObjectReader(in, "WorkCatalog").required("groups", out.groups).finish();
}

}  // namespace brenvolta_core::pdr::catalog
