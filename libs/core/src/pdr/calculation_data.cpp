/*
 * Cleans and checks the data of a calculation, and maps sections and paint kinds to and from their
 * text names. CalculationData::normalized takes the record over, cleans its texts and quantities
 * first and then runs the checks on the cleaned values. Problems are collected rather than ending
 * at the first, and the data comes back only if none was found. The two clean-up functions can
 * also be called alone, without any checks.
 */
#include <brenvolta_core/pdr/calculation_data.hpp>

#include "record_text.hpp"

namespace brenvolta_core::pdr {

namespace {

// The order must follow the enumerators: name() indexes by enum value, and find_name pairs each
// text with the value at the same position in kItemSections. The same holds for the paint kinds
// below.
constexpr std::array<std::string_view, 4> kSectionNames = {"labour", "paint", "parts", "extras"};
constexpr std::array<std::string_view, 6> kPaintKindNames = {"new_part", "repair",      "surface",
                                                             "blend",    "spot_repair", "other"};

constexpr std::size_t kMaxText = 500;
constexpr std::size_t kMaxCode = 50;

// Needs both arrays in the same order. The match is exact, including case, and an unknown name
// gives nullopt.
template <typename E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names,
                           const std::array<E, N>& values, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return values[i];
  }
  return std::nullopt;
}

// An absent text is never too long, and a text of exactly the limit still passes.
bool longer_than(const std::optional<std::string>& text, std::size_t limit) {
  return text && record_text::char_count(*text) > limit;
}

void check_panels(const std::vector<PanelEntry>& panels, ValidationErrors& errors) {
  std::array<bool, Panel::count> seen{};
  for (const PanelEntry& entry : panels) {
    // A reference into seen, so setting it below marks the panel for later entries. A panel listed
    // three times adds two errors.
    bool& listed = seen[static_cast<std::size_t>(entry.panel)];
    if (listed) errors.add("panels", "duplicate");
    listed = true;
    if (const auto* labour = std::get_if<PanelLabour>(&entry.pricing)) {
      // Zero is allowed, and so are up to two decimal places: 1.25 passes, 1.255 does not.
      if (labour->units.is_negative() || labour->units.scale() > 2) {
        errors.add("panels.units", "invalid");
      }
    } else if (std::get<PanelPrice>(entry.pricing).amount.cents() < 0) {
      errors.add("panels.price", "must_not_be_negative");
    }
    if (longer_than(entry.note, kMaxText)) errors.add_too_long("panels.note", kMaxText);
  }
}

void check_items(const std::vector<EstimateItem>& items, ValidationErrors& errors) {
  for (const EstimateItem& item : items) {
    if (item.description.empty()) {
      errors.add("items.description", "required");
    } else if (record_text::char_count(item.description) > kMaxText) {
      errors.add_too_long("items.description", kMaxText);
    }
    if (longer_than(item.code, kMaxCode)) errors.add_too_long("items.code", kMaxCode);
    // Zero, negative values and more than four decimal places share this one error code.
    // Quantities are normalized before the check, so trailing zeros do not use up the four places.
    if (!item.quantity.is_positive() || item.quantity.scale() > 4) {
      errors.add("items.quantity", "must_be_positive");
    }
    if (item.unit_price.cents() < 0) errors.add("items.unit_price", "must_not_be_negative");
    if (item.paint_kind && item.section != ItemSection::Paint) {
      errors.add("items.paint_kind", "invalid");
    }
    // Keeps an item from being priced at a rate of another section, for example a labour item at
    // the paint rate.
    if (item.rate && !rate_allowed(item.section, *item.rate)) errors.add("items.rate", "invalid");
  }
}

void check_incidentals(const Incidentals& incidentals, ValidationErrors& errors) {
  const Decimal& hours = incidentals.cavity_labour_hours;
  if (hours.is_negative() || hours.scale() > 2) {
    errors.add("incidentals.cavity_labour_hours", "invalid");
  }
  if (incidentals.cavity_material.cents() < 0 || incidentals.adhesive_material.cents() < 0) {
    errors.add("incidentals", "must_not_be_negative");
  }
  const Decimal& days = incidentals.rental_days;
  if (days.is_negative() || days.scale() > 1) errors.add("incidentals.rental_days", "invalid");
}

}  // namespace

std::string_view name(ItemSection section) {
  return kSectionNames[static_cast<std::size_t>(section)];
}

std::optional<ItemSection> parse_item_section(std::string_view name) {
  return find_name(kSectionNames, kItemSections, name);
}

std::string_view name(PaintKind kind) {
  return kPaintKindNames[static_cast<std::size_t>(kind)];
}

std::optional<PaintKind> parse_paint_kind(std::string_view name) {
  return find_name(kPaintKindNames, kPaintKinds, name);
}

// Parts accept no rate at all, so a valid parts item is priced by quantity times unit price.
bool rate_allowed(ItemSection section, RateKind rate) {
  switch (section) {
    case ItemSection::Labour:
      return rate == RateKind::GeneralPdr || rate == RateKind::Labour;
    case ItemSection::Paint:
      return rate == RateKind::Paint;
    case ItemSection::Parts:
      return false;
    case ItemSection::Extras:
      return rate == RateKind::ExtraWork;
  }
  // Reached only if section holds a value outside the enumerators.
  return false;
}

void clean_texts_in_place(std::vector<PanelEntry>& panels) {
  for (PanelEntry& entry : panels) entry.note = validation::clean(entry.note);
}

void normalize_calculation_items_in_place(std::vector<EstimateItem>& items) {
  for (EstimateItem& item : items) {
    item.description = record_text::trim(item.description);
    item.code = validation::clean(item.code);
    item.catalog_ref = validation::clean(item.catalog_ref);
    // A save compares quantities by their digits to tell whether this
    // changed the data's text (see writes_alike in the services).
    item.quantity = item.quantity.normalized();
  }
}

// Callable only on an rvalue, as it moves the contents out; the caller's object must not be used
// for its old values afterwards, even when errors come back.
std::expected<CalculationData, ValidationErrors> CalculationData::normalized() && {
  CalculationData d = std::move(*this);
  // Cleaning has to come before the checks: a description of nothing but blanks is trimmed to
  // empty and then reported as required.
  clean_texts_in_place(d.panels);
  normalize_calculation_items_in_place(d.items);

  ValidationErrors errors;
  if (d.hourly_rate.cents() < 0) errors.add("hourly_rate", "must_not_be_negative");
  if (!is_percent(d.aluminium_surcharge_percent)) {
    errors.add("aluminium_surcharge_percent", "out_of_range");
  }
  if (!is_percent(d.adhesive_surcharge_percent)) {
    errors.add("adhesive_surcharge_percent", "out_of_range");
  }
  if (!is_percent(d.consumables_percent)) errors.add("consumables_percent", "out_of_range");
  check_panels(d.panels, errors);
  check_items(d.items, errors);
  if (d.rates) d.rates->validate(errors);
  if (d.items.size() > kMaxItems) errors.add_too_many("items", kMaxItems);
  check_incidentals(d.incidentals, errors);

  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

}  // namespace brenvolta_core::pdr
