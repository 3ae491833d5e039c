/*
 * Ties each body panel to a stable key and a German label purely by position. A panel's value is
 * its index into two parallel tables, so lookup is plain indexing and parsing is a search for the
 * index. JSON carries the key, not the number or the label.
 */
#include <brenvolta_core/pdr/panel.hpp>
#include <vector>

namespace brenvolta_core::pdr::panel {

namespace {

// The order must match the enumerators of Panel::Value: "dach" stands at index 6, so the
// enumerator for the roof must have the value 6.
constexpr std::array<std::string_view, Panel::count> kKeys = {
    "stossfaenger_vorne",
    "motorhaube",
    "kotfluegel_vl",
    "kotfluegel_vr",
    "a_saeule_l",
    "a_saeule_r",
    "dach",
    "dachholm_l",
    "dachholm_r",
    "tuer_vl",
    "tuer_vr",
    "tuer_hl",
    "tuer_hr",
    "schweller_l",
    "schweller_r",
    "seitenwand_hl",
    "seitenwand_hr",
    "heckklappe",
    "stossfaenger_hinten",
};

// Same order as kKeys; swapping two entries here would show the wrong label without any compile
// error.
constexpr std::array<std::string_view, Panel::count> kLabels = {
    "Stoßfänger vorne",
    "Motorhaube",
    "Kotflügel vorne links",
    "Kotflügel vorne rechts",
    "A-Säule links",
    "A-Säule rechts",
    "Dach",
    "Dachholm links",
    "Dachholm rechts",
    "Tür vorne links",
    "Tür vorne rechts",
    "Tür hinten links",
    "Tür hinten rechts",
    "Schweller links",
    "Schweller rechts",
    "Seitenwand hinten links",
    "Seitenwand hinten rechts",
    "Heckklappe / Kofferraumdeckel",
    "Stoßfänger hinten",
};

}  // namespace

const std::array<Panel, Panel::count>& Panel::all() {
  // Built once on the first call; the cast needs the enumerator values to run from 0 without gaps.
  static const std::array<Panel, count> panels = [] {
    std::array<Panel, count> out{};
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<Value>(i);
    return out;
  }();
  return panels;
}

const std::array<std::string_view, Panel::count>& Panel::keys() {
  return kKeys;
}

// Exact, case-sensitive match on the key: "Dach" is a label and gives nullopt.
std::optional<Panel> Panel::parse(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return static_cast<Value>(i);
  }
  return std::nullopt;
}

std::string_view Panel::key() const {
  return kKeys[value_];
}

std::string_view Panel::label() const {
  return kLabels[value_];
}

void to_json(nlohmann::ordered_json& out, Panel panel) {
  out = std::string(panel.key());
}

void write_json(json::Writer& out, Panel panel) {
  out.string(panel.key());
}

Result<void> read_json(const json::Node& in, Panel& out) {
  static const std::vector<std::string_view> names(kKeys.begin(), kKeys.end());
  // The position of the matched name in kKeys is the enumerator value itself.
  const std::size_t index = BRV_TRY(json::read_variant(in, names));
  out = static_cast<Panel::Value>(index);
  return {};
}

}  // namespace brenvolta_core::pdr::panel
