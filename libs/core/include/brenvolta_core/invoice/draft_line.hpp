#pragma once

// One line of an invoice draft.
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_core::invoice::draft {

// One invoice line as entered: quantity × unit price less the discount
// percentage, taxed by the configured tax code `tax_code` (the calculation
// checks that it exists). The limits are those of InvoiceDraftData::normalized.
struct DraftLine {
  std::string description;  // trimmed, 1 to 2000 characters
  Decimal quantity;         // normalized, above 0, at most 4 decimal places
  std::optional<std::string> unit;
  Money unit_price;          // net price of one unit; any sign
  Decimal discount_percent;  // normalized, 0 to 100
  std::string tax_code;      // trimmed, not empty

  friend bool operator==(const DraftLine&, const DraftLine&) = default;
};

// The list step of the draft normalization: description and tax code
// trimmed, unit cleaned (trimmed, empty absent), quantity and discount
// normalized (1.500 -> 1.5), unit price unchanged. Keeps the order.
void normalize_draft_lines_in_place(std::vector<DraftLine>& lines);

// JSON: an object of the six keys in declaration order, `unit` null when
// absent; read from an object or an array of the six values ("struct
// DraftLine"), decimals from JSON strings only.
void to_json(nlohmann::ordered_json& out, const DraftLine& line);
Result<void> read_json(const json::Node& in, DraftLine& out);

}  // namespace brenvolta_core::invoice::draft
