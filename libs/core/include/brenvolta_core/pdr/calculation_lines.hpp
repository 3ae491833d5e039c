#pragma once

#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/invoice/draft_line.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/result.hpp>
#include <string>
#include <string_view>
#include <vector>

// The German invoice lines of a calculation, for an invoice draft or an
// estimate document.
namespace brenvolta_core::pdr {

using invoice::draft::DraftLine;

// The lines of (normalized) calculation data, every one with `tax_code` and a
// discount of 0, in this order:
//   1. one lump-sum line per panel entry, "Ausbeulen ohne Lackieren: {label}"
//      with the tags (dents, labour units, "Aluminium", "Klebetechnik") in
//      parentheses, at the panel's total;
//   2. one line per estimate item: a fixed-price item keeps its quantity and
//      unit price and has no unit; a time item is one lump sum at its total,
//      its quantity and unit named in the text;
//   3. "Lackmaterial (… % auf Lackierung)" when paint material is above 0;
//   4. "Klein- und Verbrauchsmaterial (… % auf Ersatzteile)" when consumables
//      are above 0;
//   5. the incidentals: each amount above 0 on its own line when itemized,
//      else their sum as one line "Nebenkosten" when above 0.
// Lump sums have quantity 1 and unit "Pauschal". The lines carry the whole
// net total. Fails only with "amount_out_of_range", then with no lines.
Result<std::vector<DraftLine>> calculation_lines(const CalculationData& data,
                                                 std::string_view tax_code);

// A decimal for German line texts: normalized, plain notation, the point
// replaced by a comma (1.50 → "1,5", 2.00 → "2", 1000.5 → "1000,5").
std::string decimal_label(const Decimal& value);

}  // namespace brenvolta_core::pdr
