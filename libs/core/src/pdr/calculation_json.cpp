/*
 * Converts calculation records to and from JSON. Each record has one writing template, which
 * to_json runs on a JSON tree and write_json on a json::Writer, so both outputs carry the same
 * keys in the same order. Reading goes from CalculationData down through the read_json overload of
 * each nested record and returns the first problem as an error. Only structure, types and names
 * are judged here; rules between fields, such as a paint kind on a labour item, are left to
 * CalculationData::normalized.
 */
#include <fmt/format.h>

#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>

namespace brenvolta_core::pdr {

namespace {

// Used for reading only; writing takes its texts from name(). The two must agree, or a value
// written here could not be read back, so a new enumerator needs an entry in both places. The same
// goes for the paint kinds.
constexpr json::Variant<ItemSection> kSectionNames[] = {{ItemSection::Labour, "labour"},
                                                        {ItemSection::Paint, "paint"},
                                                        {ItemSection::Parts, "parts"},
                                                        {ItemSection::Extras, "extras"}};
constexpr json::Variant<PaintKind> kPaintKindNames[] = {
    {PaintKind::NewPart, "new_part"},       {PaintKind::Repair, "repair"},
    {PaintKind::Surface, "surface"},        {PaintKind::Blend, "blend"},
    {PaintKind::SpotRepair, "spot_repair"}, {PaintKind::Other, "other"}};

// Describes the expected type in the error for a pricing that is neither object nor array.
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

// Reads the object twice: the first pass only looks for the tag, which may stand before or after
// the value, and the second reads the member that the tag calls for.
Result<void> read_pricing_object(const json::Node& in, PanelPricing& out) {
  std::optional<json::Node> tag;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in.key(i) != "kind") continue;
    // A repeated tag is an error even if both say the same, so neither the first nor the last one
    // silently wins.
    if (tag) return fail(in.error("duplicate field `kind`"));
    tag = in.value(i);
  }
  if (!tag) return fail(in.error("missing field `kind`"));
  if (BRV_TRY(read_pricing_tag(*tag))) {
    PanelLabour labour;
    BRV_TRY(json::ObjectReader(in, "PanelLabour").required("units", labour.units).finish());
    // Assigned only after the whole object has been read, so a failed read leaves out as it was.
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
  // The tag is read before the length is judged, so a one-element array with an unknown tag
  // reports the tag and not the missing value.
  const bool labour = BRV_TRY(read_pricing_tag(in.item(0)));
  if (in.size() == 1) {
    // The length given is 0 because it counts the elements after the tag.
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
  // Checked last, so a bad value is reported ahead of surplus elements. An array such as ["price",
  // 5000, 0] fails here with length 3, and out has already been set by then.
  if (in.size() > 2) return fail(in.invalid_length(in.size(), "2 elements in sequence"));
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, ItemSection section) {
  // name() returns a view, so a string is built for the tree to own.
  out = std::string(name(section));
}

void to_json(nlohmann::ordered_json& out, PaintKind kind) {
  out = std::string(name(kind));
}

void write_json(json::Writer& out, ItemSection section) {
  out.string(name(section));
}

void write_json(json::Writer& out, PaintKind kind) {
  out.string(name(kind));
}

namespace {

// Each record's members once, for both member sinks (json::Writer and
// json::TreeMembers).
template <typename Sink>
void write_pricing(Sink& out, const PanelPricing& pricing) {
  if (const auto* price = std::get_if<PanelPrice>(&pricing)) {
    // The tag sits beside the value in the same object, as in {"kind": "price", "amount": 5000},
    // which is the form read_pricing_object takes.
    out.field("kind", std::string_view("price"));
    out.field("amount", price->amount);
  } else {
    out.field("kind", std::string_view("labour"));
    out.field("units", std::get<PanelLabour>(pricing).units);
  }
}

// Dent count and note are passed to the sink even when they are empty, unlike the paint kind and
// rate of an item.
template <typename Sink>
void write_entry(Sink& out, const PanelEntry& entry) {
  out.field("panel", entry.panel);
  out.field("aluminium", entry.aluminium);
  out.field("adhesive", entry.adhesive);
  out.field("dent_count", entry.dent_count);
  out.field("pricing", entry.pricing);
  out.field("note", entry.note);
}

// Without paint kind or rate the item has no such key.
template <typename Sink>
void write_item(Sink& out, const EstimateItem& item) {
  out.field("section", item.section);
  out.field("code", item.code);
  out.field("description", item.description);
  out.field("panel", item.panel);
  out.field("quantity", item.quantity);
  out.field("unit_price", item.unit_price);
  out.field("catalog_ref", item.catalog_ref);
  // The reader takes both keys as defaulted, so an item written without them can be read back.
  if (item.paint_kind) out.field("paint_kind", *item.paint_kind);
  if (item.rate) out.field("rate", *item.rate);
}

template <typename Sink>
void write_incidentals(Sink& out, const Incidentals& incidentals) {
  out.field("cavity_labour_enabled", incidentals.cavity_labour_enabled);
  out.field("cavity_labour_hours", incidentals.cavity_labour_hours);
  out.field("cavity_material", incidentals.cavity_material);
  out.field("adhesive_material", incidentals.adhesive_material);
  out.field("rental_days", incidentals.rental_days);
  out.field("itemize_on_documents", incidentals.itemize_on_documents);
}

// Without rates the data has no key "rates".
template <typename Sink>
void write_data(Sink& out, const CalculationData& data) {
  out.field("labour_unit", data.labour_unit);
  out.field("hourly_rate", data.hourly_rate);
  out.field("aluminium_surcharge_percent", data.aluminium_surcharge_percent);
  out.field("adhesive_surcharge_percent", data.adhesive_surcharge_percent);
  out.field("consumables_percent", data.consumables_percent);
  out.field("apply_consumables", data.apply_consumables);
  out.field("panels", data.panels);
  out.field("items", data.items);
  out.field("incidentals", data.incidentals);
  // Absence carries meaning and must survive a round trip: without rates, calculate prices cavity
  // labour at the hourly rate. Writing default rates here would switch it to their incidentals
  // rate and could change the total.
  if (data.rates) out.field("rates", *data.rates);
}

}  // namespace

// From here on, the tree overloads differ from the write_json ones further down only in the sink
// type. A new member therefore belongs in the templates above, not in these functions.
void to_json(nlohmann::ordered_json& out, const PanelPricing& pricing) {
  json::set_object(out, pricing, write_pricing<json::TreeMembers>);
}
void to_json(nlohmann::ordered_json& out, const PanelEntry& entry) {
  json::set_object(out, entry, write_entry<json::TreeMembers>);
}
void to_json(nlohmann::ordered_json& out, const EstimateItem& item) {
  json::set_object(out, item, write_item<json::TreeMembers>);
}
void to_json(nlohmann::ordered_json& out, const Incidentals& incidentals) {
  json::set_object(out, incidentals, write_incidentals<json::TreeMembers>);
}
void to_json(nlohmann::ordered_json& out, const CalculationData& data) {
  json::set_object(out, data, write_data<json::TreeMembers>);
}

void write_json(json::Writer& out, const PanelPricing& pricing) {
  json::write_object(out, pricing, write_pricing<json::Writer>);
}
void write_json(json::Writer& out, const PanelEntry& entry) {
  json::write_object(out, entry, write_entry<json::Writer>);
}
void write_json(json::Writer& out, const EstimateItem& item) {
  json::write_object(out, item, write_item<json::Writer>);
}
void write_json(json::Writer& out, const Incidentals& incidentals) {
  json::write_object(out, incidentals, write_incidentals<json::Writer>);
}
void write_json(json::Writer& out, const CalculationData& data) {
  json::write_object(out, data, write_data<json::Writer>);
}

// Fills the enum from the table above; a text missing there is not accepted.
Result<void> read_json(const json::Node& in, ItemSection& out) {
  return json::read_enum(in, kSectionNames, out);
}

Result<void> read_json(const json::Node& in, PaintKind& out) {
  return json::read_enum(in, kPaintKindNames, out);
}

// Takes both forms of a pricing, the object with a "kind" member and the array [tag, value].
// Writing produces the object form only.
Result<void> read_json(const json::Node& in, PanelPricing& out) {
  if (in.is_object()) return read_pricing_object(in, out);
  if (in.is_array()) return read_pricing_array(in, out);
  return fail(in.invalid_type(kPricingName));
}

// Each call in the chain handles one member, and finish() yields the outcome for all of them, so
// it has to close the chain. Pricing goes through the overload above.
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

// Accepts combinations that are not valid together, such as a rate on a parts item; check_items
// finds those later.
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

// No member is required, so an empty object is a valid value.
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

// Data lacking "incidentals" or "rates" is still accepted, while the other members must be
// present. A missing "rates" leads to the fallbacks in calculate.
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
