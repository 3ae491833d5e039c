#pragma once

// The invoice calculation shared by the draft preview, issuing and
// cancelling: line nets, tax groups and document totals.
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::invoice::calculation {

// A draft line with its net, matched to its configured tax code.
struct CalculatedLine {
  std::uint32_t position = 0;  // 1, 2, 3, ... in input order
  std::string description;
  Decimal quantity;  // negative in a negated calculation
  std::optional<std::string> unit;
  Money unit_price;
  Decimal discount_percent;
  Money net;
  std::string tax_code;
  Decimal tax_rate_percent;

  friend bool operator==(const CalculatedLine&, const CalculatedLine&) = default;
};

// The lines of one tax code, summed.
struct TaxGroup {
  std::string code;
  std::string label;
  config::TaxTreatment treatment = config::TaxTreatment::taxable;
  Decimal rate_percent;
  Money net;
  Money tax;

  friend bool operator==(const TaxGroup&, const TaxGroup&) = default;
};

struct DocumentTotals {
  Money net;    // sum of the groups' nets
  Money tax;    // sum of the groups' taxes
  Money gross;  // net + tax

  friend bool operator==(const DocumentTotals&, const DocumentTotals&) = default;
};

struct Calculation {
  std::vector<CalculatedLine> lines;
  std::vector<TaxGroup> tax_groups;  // configured order; only codes that have lines
  DocumentTotals totals;

  // The calculation of a cancellation: every line's quantity and net, every
  // group's net and tax and every total with the sign turned round, nothing
  // recomputed. Error::Rule "amount_out_of_range" for an amount without a
  // negation (the smallest Money).
  Result<Calculation> negated() const;

  friend bool operator==(const Calculation&, const Calculation&) = default;
};

// Net of one line: quantity × unit price × (100 − discount) ÷ 100, exact,
// then rounded once to whole cents, halves away from zero. Error::Rule
// "amount_out_of_range" when a step or the result does not fit.
Result<Money> line_net(const draft::DraftLine& line);

// `amount` × `percent` ÷ 100 rounded to whole cents, halves away from zero.
Result<Money> percent_of(Money amount, const Decimal& percent);

// Calculates `lines` against the configured tax codes and tax rounding.
// Lines whose tax code is not configured (exact comparison) give
// Error::Validation with one ("lines.tax_code", "unknown") per such line,
// but only when every other line could be computed: an amount out of range
// ends the calculation at once with Error::Rule "amount_out_of_range".
Result<Calculation> calculate(const std::vector<draft::DraftLine>& lines,
                              const config::InvoicingConfig& config);

// The invoice notes of the groups' tax codes, in group order; groups whose
// code is not configured or has no note add nothing. Notes are not merged.
std::vector<std::string> collect_tax_notes(const std::vector<TaxGroup>& groups,
                                           const config::InvoicingConfig& config);

// Copies with quantity and net negated (everything else kept); the first
// net without a negation fails the whole list with "amount_out_of_range".
Result<std::vector<CalculatedLine>> negate_calculated_lines(
    const std::vector<CalculatedLine>& lines);
// Copies with net, then tax negated; fails like negate_calculated_lines.
Result<std::vector<TaxGroup>> negate_tax_groups(const std::vector<TaxGroup>& groups);

// The 0-based indexes of the lines whose tax code equals `code` exactly,
// ascending.
std::vector<std::size_t> positions_with_tax_code(const std::vector<CalculatedLine>& lines,
                                                 std::string_view code);
// The descriptions of the lines whose tax code equals `code` exactly, in
// line order.
std::vector<std::string> descriptions_with_tax_code(const std::vector<CalculatedLine>& lines,
                                                    std::string_view code);

// JSON: compact objects with every key in declaration order, `unit` null when
// absent; Calculation as {"lines", "tax_groups", "totals"}. The three parts
// are read back from objects or arrays of 9, 6 and 3 values; Calculation has
// no reader.
void to_json(nlohmann::ordered_json& out, const CalculatedLine& line);
void to_json(nlohmann::ordered_json& out, const TaxGroup& group);
void to_json(nlohmann::ordered_json& out, const DocumentTotals& totals);
void to_json(nlohmann::ordered_json& out, const Calculation& calculation);
Result<void> read_json(const json::Node& in, CalculatedLine& out);
Result<void> read_json(const json::Node& in, TaxGroup& out);
Result<void> read_json(const json::Node& in, DocumentTotals& out);

}  // namespace brenvolta_core::invoice::calculation

namespace brenvolta_core::invoice {
using calculation::CalculatedLine;
using calculation::Calculation;
using calculation::DocumentTotals;
using calculation::TaxGroup;
}  // namespace brenvolta_core::invoice
