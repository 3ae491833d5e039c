#pragma once

#include <array>
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/pdr/panel.hpp>
#include <brenvolta_core/pdr/rates.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A job's calculation input: damaged panels, free estimate items in four
// sections, incidental costs and the calculation's own copy of the rates.
namespace brenvolta_core::pdr {

// How a panel's dent removal is priced: a fixed amount, or labour units
// counted in the calculation's `LabourUnit`.
struct PanelPrice {
  Money amount;
  friend bool operator==(const PanelPrice&, const PanelPrice&) = default;
};
struct PanelLabour {
  Decimal units;
  friend bool operator==(const PanelLabour&, const PanelLabour&) = default;
};
using PanelPricing = std::variant<PanelPrice, PanelLabour>;

// One damaged panel; a calculation has at most one entry per panel.
struct PanelEntry {
  Panel panel;
  bool aluminium = false;  // the aluminium surcharge applies
  bool adhesive = false;   // the adhesive surcharge applies
  std::optional<std::uint32_t> dent_count;
  PanelPricing pricing = PanelPrice{};
  std::optional<std::string> note;

  friend bool operator==(const PanelEntry&, const PanelEntry&) = default;
};

// The subtotal an estimate item counts towards.
enum class ItemSection : std::uint8_t { Labour, Paint, Parts, Extras };
inline constexpr std::array<ItemSection, 4> kItemSections = {
    ItemSection::Labour, ItemSection::Paint, ItemSection::Parts, ItemSection::Extras};
// "labour", "paint", "parts", "extras".
std::string_view name(ItemSection section);
std::optional<ItemSection> parse_item_section(std::string_view name);

// The kind of paint work of an item of section paint.
enum class PaintKind : std::uint8_t { NewPart, Repair, Surface, Blend, SpotRepair, Other };
inline constexpr std::array<PaintKind, 6> kPaintKinds = {PaintKind::NewPart,    PaintKind::Repair,
                                                         PaintKind::Surface,    PaintKind::Blend,
                                                         PaintKind::SpotRepair, PaintKind::Other};
// "new_part", "repair", "surface", "blend", "spot_repair", "other".
std::string_view name(PaintKind kind);
std::optional<PaintKind> parse_paint_kind(std::string_view name);

// Whether an item of `section` may be priced with `rate`: labour with
// general_pdr or labour, paint with paint, extras with extra_work, parts
// with none.
bool rate_allowed(ItemSection section, RateKind rate);

// One free estimate line. Without `rate` it is a fixed-price item (quantity ×
// unit price); with `rate` a time item whose quantity is labour time in the
// calculation's unit, priced with that rate (its unit price is kept but not
// used). `catalog_ref` names the catalogue item it was taken from and is never
// resolved.
struct EstimateItem {
  ItemSection section = ItemSection::Labour;
  std::optional<std::string> code;
  std::string description;
  std::optional<Panel> panel;
  Decimal quantity;
  Money unit_price;
  std::optional<std::string> catalog_ref;
  std::optional<PaintKind> paint_kind;
  std::optional<RateKind> rate;

  friend bool operator==(const EstimateItem&, const EstimateItem&) = default;
};

// Incidental costs. `cavity_labour_hours` are always hours; `rental_days`
// allows half days. `itemize_on_documents` shows the four incidental amounts
// as lines of their own instead of one line "Nebenkosten".
struct Incidentals {
  bool cavity_labour_enabled = false;
  Decimal cavity_labour_hours;
  Money cavity_material;
  Money adhesive_material;
  Decimal rental_days;
  bool itemize_on_documents = false;

  friend bool operator==(const Incidentals&, const Incidentals&) = default;
};

// The most estimate items a calculation may hold.
inline constexpr std::size_t kMaxItems = 500;

// The calculation input of one job. Lists keep the user's order everywhere.
// Without `rates` every rate counts as zero and cavity labour is priced with
// `hourly_rate`.
struct CalculationData {
  LabourUnit labour_unit = LabourUnit::Hours;
  Money hourly_rate;
  Decimal aluminium_surcharge_percent;
  Decimal adhesive_surcharge_percent;
  Decimal consumables_percent;
  bool apply_consumables = false;
  std::vector<PanelEntry> panels;
  std::vector<EstimateItem> items;
  Incidentals incidentals;
  std::optional<Rates> rates;

  // Cleans the texts (panel notes, item codes and catalogue references
  // cleaned, item descriptions trimmed) and normalizes item quantities, then
  // checks the cleaned values and reports every broken rule at once:
  //   hourly_rate "must_not_be_negative"; the three percentages
  //   "out_of_range"; per panel entry "panels" "duplicate" (a panel already
  //   listed), "panels.units" "invalid" (negative or more than 2 places),
  //   "panels.price" "must_not_be_negative", "panels.note" "too_long" (500);
  //   per item "items.description" "required" / "too_long" (500),
  //   "items.code" "too_long" (50), "items.quantity" "must_be_positive"
  //   (not above 0 or more than 4 places), "items.unit_price"
  //   "must_not_be_negative", "items.paint_kind" "invalid" (outside section
  //   paint), "items.rate" "invalid" (not allowed for the section); the
  //   rate table's errors; "items" "too_many" (above 500);
  //   "incidentals.cavity_labour_hours" "invalid" (negative or more than 2
  //   places); "incidentals" "must_not_be_negative" (either material, once);
  //   "incidentals.rental_days" "invalid" (negative or more than 1 place).
  // Lengths count characters; decimal places are those held (after the
  // normalization for item quantities).
  std::expected<CalculationData, ValidationErrors> normalized() &&;
  std::expected<CalculationData, ValidationErrors> normalized() const& {
    return CalculationData(*this).normalized();
  }

  friend bool operator==(const CalculationData&, const CalculationData&) = default;
};

// The per-element clean-ups of the normalization, usable on their own.
// Panel entries: `note` cleaned; nothing else changes.
void clean_texts_in_place(std::vector<PanelEntry>& panels);
// Items: `description` trimmed, `code` and `catalog_ref` cleaned, `quantity`
// normalized; nothing else changes.
void normalize_calculation_items_in_place(std::vector<EstimateItem>& items);

// JSON forms (one reader per record for every place; reading checks shape
// and types only, `normalized` does the rest).
//
// Writing, keys in declaration order: absent `dent_count`, `note`, `code`,
// item `panel` and `catalog_ref` are written as null; absent `rates`,
// `paint_kind` and `rate` are left out; `incidentals` is always written, with
// all six keys. A pricing is {"kind": "price", "amount": cents} or
// {"kind": "labour", "units": "decimal"}.
//
// Reading: keys in any order, unknown keys skipped, a key repeated in JSON
// text refused ("duplicate field `{}`"), the first missing required key in
// declaration order reported ("missing field `{}`"). Optional keys may be
// missing or null; keys with a default (`incidentals` and its six keys) may
// be missing but not null. Records also read from arrays of their values in
// declaration order. A pricing reads its "kind" at any position, and from an
// array [kind, value].
void to_json(nlohmann::ordered_json& out, ItemSection section);
void to_json(nlohmann::ordered_json& out, PaintKind kind);
void to_json(nlohmann::ordered_json& out, const PanelPricing& pricing);
void to_json(nlohmann::ordered_json& out, const PanelEntry& entry);
void to_json(nlohmann::ordered_json& out, const EstimateItem& item);
void to_json(nlohmann::ordered_json& out, const Incidentals& incidentals);
void to_json(nlohmann::ordered_json& out, const CalculationData& data);
void write_json(json::Writer& out, ItemSection section);
void write_json(json::Writer& out, PaintKind kind);
void write_json(json::Writer& out, const PanelPricing& pricing);
void write_json(json::Writer& out, const PanelEntry& entry);
void write_json(json::Writer& out, const EstimateItem& item);
void write_json(json::Writer& out, const Incidentals& incidentals);
void write_json(json::Writer& out, const CalculationData& data);
Result<void> read_json(const json::Node& in, ItemSection& out);
Result<void> read_json(const json::Node& in, PaintKind& out);
Result<void> read_json(const json::Node& in, PanelPricing& out);
Result<void> read_json(const json::Node& in, PanelEntry& out);
Result<void> read_json(const json::Node& in, EstimateItem& out);
Result<void> read_json(const json::Node& in, Incidentals& out);
Result<void> read_json(const json::Node& in, CalculationData& out);

}  // namespace brenvolta_core::pdr
