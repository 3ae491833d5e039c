#include <fmt/format.h>

#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>

#include "record_json.hpp"

namespace brenvolta_core::pdr {

namespace {

using record_json::or_null;

constexpr json::Variant<ItemSection> kSectionNames[] = {{ItemSection::Labour, "labour"},
                                                        {ItemSection::Paint, "paint"},
                                                        {ItemSection::Parts, "parts"},
                                                        {ItemSection::Extras, "extras"}};
constexpr json::Variant<PaintKind> kPaintKindNames[] = {
    {PaintKind::NewPart, "new_part"},       {PaintKind::Repair, "repair"},
    {PaintKind::Surface, "surface"},        {PaintKind::Blend, "blend"},
    {PaintKind::SpotRepair, "spot_repair"}, {PaintKind::Other, "other"}};

constexpr std::string_view kPricingName = "internally tagged enum PanelPricing";

// The pricing's tag: only a JSON string naming "price" (false) or "labour"
// (true).
Result<bool> read_pricing_tag(const json::Node& tag) {
  if (!tag.is_string()) return fail(tag.invalid_type("variant identifier"));
  if (tag.text() == "price") return false;
  if (tag.text() == "labour") return true;
  return fail(tag.error(fmt::format("unknown variant `{}`, expected {}", tag.text(),
                                    json::one_of({"price", "labour"}))));
}

Result<void> read_pricing_object(const json::Node& in, PanelPricing& out) {
  std::optional<json::Node> tag;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in.key(i) != "kind") continue;
    if (tag) return fail(in.error("duplicate field `kind`"));
    tag = in.value(i);
  }
  if (!tag) return fail(in.error("missing field `kind`"));
  if (BRV_TRY(read_pricing_tag(*tag))) {
    PanelLabour labour;
    BRV_TRY(json::ObjectReader(in, "PanelLabour").required("units", labour.units).finish());
    out = labour;
  } else {
    PanelPrice price;
    BRV_TRY(json::ObjectReader(in, "PanelPrice").required("amount", price.amount).finish());
    out = price;
  }
  return {};
}

// [tag, value]: the variant's one value after its tag.
Result<void> read_pricing_array(const json::Node& in, PanelPricing& out) {
  if (in.size() == 0) return fail(in.error("missing field `kind`"));
  const bool labour = BRV_TRY(read_pricing_tag(in.item(0)));
  if (in.size() == 1) {
    return fail(in.invalid_length(0, labour ? "struct variant PanelPricing::Labour with 1 element"
                                            : "struct variant PanelPricing::Price with 1 element"));
  }
  if (labour) {
    PanelLabour value;
    BRV_TRY(read_json(in.item(1), value.units));
    out = value;
  } else {
    PanelPrice value;
    BRV_TRY(read_json(in.item(1), value.amount));
    out = value;
  }
  if (in.size() > 2) return fail(in.invalid_length(in.size(), "2 elements in sequence"));
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, ItemSection section) {
  out = std::string(name(section));
}

void to_json(nlohmann::ordered_json& out, PaintKind kind) {
  out = std::string(name(kind));
}

void to_json(nlohmann::ordered_json& out, const PanelPricing& pricing) {
  out = nlohmann::ordered_json::object();
  if (const auto* price = std::get_if<PanelPrice>(&pricing)) {
    out["kind"] = "price";
    out["amount"] = price->amount;
  } else {
    out["kind"] = "labour";
    out["units"] = std::get<PanelLabour>(pricing).units;
  }
}

void to_json(nlohmann::ordered_json& out, const PanelEntry& entry) {
  out = nlohmann::ordered_json::object();
  out["panel"] = entry.panel;
  out["aluminium"] = entry.aluminium;
  out["adhesive"] = entry.adhesive;
  out["dent_count"] = or_null(entry.dent_count);
  out["pricing"] = entry.pricing;
  out["note"] = or_null(entry.note);
}

void to_json(nlohmann::ordered_json& out, const EstimateItem& item) {
  out = nlohmann::ordered_json::object();
  out["section"] = item.section;
  out["code"] = or_null(item.code);
  out["description"] = item.description;
  out["panel"] = or_null(item.panel);
  out["quantity"] = item.quantity;
  out["unit_price"] = item.unit_price;
  out["catalog_ref"] = or_null(item.catalog_ref);
  if (item.paint_kind) out["paint_kind"] = *item.paint_kind;
  if (item.rate) out["rate"] = *item.rate;
}

void to_json(nlohmann::ordered_json& out, const Incidentals& incidentals) {
  out = nlohmann::ordered_json::object();
  out["cavity_labour_enabled"] = incidentals.cavity_labour_enabled;
  out["cavity_labour_hours"] = incidentals.cavity_labour_hours;
  out["cavity_material"] = incidentals.cavity_material;
  out["adhesive_material"] = incidentals.adhesive_material;
  out["rental_days"] = incidentals.rental_days;
  out["itemize_on_documents"] = incidentals.itemize_on_documents;
}

void to_json(nlohmann::ordered_json& out, const CalculationData& data) {
  out = nlohmann::ordered_json::object();
  out["labour_unit"] = data.labour_unit;
  out["hourly_rate"] = data.hourly_rate;
  out["aluminium_surcharge_percent"] = data.aluminium_surcharge_percent;
  out["adhesive_surcharge_percent"] = data.adhesive_surcharge_percent;
  out["consumables_percent"] = data.consumables_percent;
  out["apply_consumables"] = data.apply_consumables;
  out["panels"] = nlohmann::ordered_json::array();
  for (const PanelEntry& entry : data.panels) out["panels"].push_back(entry);
  out["items"] = nlohmann::ordered_json::array();
  for (const EstimateItem& item : data.items) out["items"].push_back(item);
  out["incidentals"] = data.incidentals;
  if (data.rates) out["rates"] = *data.rates;
}

Result<void> read_json(const json::Node& in, ItemSection& out) {
  return json::read_enum(in, kSectionNames, out);
}

Result<void> read_json(const json::Node& in, PaintKind& out) {
  return json::read_enum(in, kPaintKindNames, out);
}

Result<void> read_json(const json::Node& in, PanelPricing& out) {
  if (in.is_object()) return read_pricing_object(in, out);
  if (in.is_array()) return read_pricing_array(in, out);
  return fail(in.invalid_type(kPricingName));
}

Result<void> read_json(const json::Node& in, PanelEntry& out) {
  return json::ObjectReader(in, "PanelEntry")
      .required("panel", out.panel)
      .required("aluminium", out.aluminium)
      .required("adhesive", out.adhesive)
      .optional("dent_count", out.dent_count)
      .required("pricing", out.pricing)
      .optional("note", out.note)
      .finish();
}

Result<void> read_json(const json::Node& in, EstimateItem& out) {
  return json::ObjectReader(in, "EstimateItem")
      .required("section", out.section)
      .optional("code", out.code)
      .required("description", out.description)
      .optional("panel", out.panel)
      .required("quantity", out.quantity)
      .required("unit_price", out.unit_price)
      .optional("catalog_ref", out.catalog_ref)
      .defaulted("paint_kind", out.paint_kind)
      .defaulted("rate", out.rate)
      .finish();
}

Result<void> read_json(const json::Node& in, Incidentals& out) {
  return json::ObjectReader(in, "Incidentals")
      .defaulted("cavity_labour_enabled", out.cavity_labour_enabled)
      .defaulted("cavity_labour_hours", out.cavity_labour_hours)
      .defaulted("cavity_material", out.cavity_material)
      .defaulted("adhesive_material", out.adhesive_material)
      .defaulted("rental_days", out.rental_days)
      .defaulted("itemize_on_documents", out.itemize_on_documents)
      .finish();
}

Result<void> read_json(const json::Node& in, CalculationData& out) {
  return json::ObjectReader(in, "CalculationData")
      .required("labour_unit", out.labour_unit)
      .required("hourly_rate", out.hourly_rate)
      .required("aluminium_surcharge_percent", out.aluminium_surcharge_percent)
      .required("adhesive_surcharge_percent", out.adhesive_surcharge_percent)
      .required("consumables_percent", out.consumables_percent)
      .required("apply_consumables", out.apply_consumables)
      .required("panels", out.panels)
      .required("items", out.items)
      .defaulted("incidentals", out.incidentals)
      .defaulted("rates", out.rates)
      .finish();
}

}  // namespace brenvolta_core::pdr
