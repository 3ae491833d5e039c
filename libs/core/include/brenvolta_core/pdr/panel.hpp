#pragma once

#include <array>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The damage panels of a vehicle body.
namespace brenvolta_core::pdr::panel {

// The 19 panels in their fixed order (front to back, left before right). Each
// has one key, its only written form (JSON string, stored text, catalogue
// group tag), and one German label used in line texts.
class Panel {
 public:
  enum Value : std::uint8_t {
    StossfaengerVorne,   // "stossfaenger_vorne": "Stoßfänger vorne"
    Motorhaube,          // "motorhaube": "Motorhaube"
    KotfluegelVl,        // "kotfluegel_vl": "Kotflügel vorne links"
    KotfluegelVr,        // "kotfluegel_vr": "Kotflügel vorne rechts"
    ASaeuleL,            // "a_saeule_l": "A-Säule links"
    ASaeuleR,            // "a_saeule_r": "A-Säule rechts"
    Dach,                // "dach": "Dach"
    DachholmL,           // "dachholm_l": "Dachholm links"
    DachholmR,           // "dachholm_r": "Dachholm rechts"
    TuerVl,              // "tuer_vl": "Tür vorne links"
    TuerVr,              // "tuer_vr": "Tür vorne rechts"
    TuerHl,              // "tuer_hl": "Tür hinten links"
    TuerHr,              // "tuer_hr": "Tür hinten rechts"
    SchwellerL,          // "schweller_l": "Schweller links"
    SchwellerR,          // "schweller_r": "Schweller rechts"
    SeitenwandHl,        // "seitenwand_hl": "Seitenwand hinten links"
    SeitenwandHr,        // "seitenwand_hr": "Seitenwand hinten rechts"
    Heckklappe,          // "heckklappe": "Heckklappe / Kofferraumdeckel"
    StossfaengerHinten,  // "stossfaenger_hinten": "Stoßfänger hinten"
  };

  static constexpr std::size_t count = 19;

  constexpr Panel(Value value = StossfaengerVorne) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // All panels in their order.
  static const std::array<Panel, count>& all();
  // The keys of all panels in their order.
  static const std::array<std::string_view, count>& keys();

  // Exact, case-sensitive match of one of the 19 keys; none otherwise.
  static std::optional<Panel> parse(std::string_view key);
  std::string_view key() const;
  std::string_view label() const;

 private:
  Value value_;
};

// JSON form: the key as a string. Reading also takes {"key": null}; any other
// string fails with the unknown-variant error listing the 19 keys in order.
void to_json(nlohmann::ordered_json& out, Panel panel);
void write_json(json::Writer& out, Panel panel);
Result<void> read_json(const json::Node& in, Panel& out);

}  // namespace brenvolta_core::pdr::panel

namespace brenvolta_core::pdr {
using panel::Panel;
}  // namespace brenvolta_core::pdr
