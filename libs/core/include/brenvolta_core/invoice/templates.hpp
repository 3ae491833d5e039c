#pragma once

// Line templates: reusable invoice lines, the settings document
// "line_templates".
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_core::invoice::templates {

struct LineTemplate {
  std::string key;                      // trimmed, not empty, unique in the list (case-sensitive)
  std::string description;              // trimmed, 1 to 500 characters
  std::optional<std::string> unit;      // trimmed, at most 20 characters
  Money unit_price;                     // not negative
  std::optional<std::string> tax_code;  // free text, not checked against the configuration

  friend bool operator==(const LineTemplate&, const LineTemplate&) = default;
};

struct LineTemplates {
  std::vector<LineTemplate> items;  // at most 500, kept in the order given

  // Trims the texts (unit and tax code absent when empty) and reports every
  // violation at once: items "too_many" first, then per item items.key
  // "duplicate" (empty or seen before), items.description "required" /
  // "too_long", items.unit "too_long", items.unit_price
  // "must_not_be_negative".
  std::expected<LineTemplates, ValidationErrors> normalized() &&;
  std::expected<LineTemplates, ValidationErrors> normalized() const& {
    return LineTemplates(*this).normalized();
  }

  friend bool operator==(const LineTemplates&, const LineTemplates&) = default;
};

// JSON: LineTemplate as its five keys in declaration order (absent ones
// null), LineTemplates as {"items": [...]}; both also read from arrays of
// their values ("struct LineTemplate", "struct LineTemplates").
void to_json(nlohmann::ordered_json& out, const LineTemplate& item);
void to_json(nlohmann::ordered_json& out, const LineTemplates& templates);
// The same JSON forms written as text.
void write_json(json::Writer& out, const LineTemplate& item);
void write_json(json::Writer& out, const LineTemplates& templates);
Result<void> read_json(const json::Node& in, LineTemplate& out);
Result<void> read_json(const json::Node& in, LineTemplates& out);

}  // namespace brenvolta_core::invoice::templates

namespace brenvolta_core::invoice {
using templates::LineTemplate;
using templates::LineTemplates;
}  // namespace brenvolta_core::invoice
