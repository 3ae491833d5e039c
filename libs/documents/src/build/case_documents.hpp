#pragma once

#include <brenvolta_core/invoice/calculation.hpp>
#include <brenvolta_documents/build.hpp>
#include <optional>
#include <string>
#include <vector>

// Pieces the builders share beyond the public ones.
namespace brenvolta_documents::build::detail {

// The quantity and unit of a line, "1,5 Std." or "2" without unit.
std::string quantity(const brenvolta_core::Decimal& value, const std::optional<std::string>& unit);

// "Summe netto", "{group label} auf {group net}" per tax group and the bold
// "Gesamtbetrag".
model::TotalsSection totals(const brenvolta_core::invoice::DocumentTotals& totals,
                            const std::vector<brenvolta_core::invoice::TaxGroup>& groups);

// The frame of a case document: title, letterhead (the logo file added to
// `out.files`), sender line, the customer's address and the info facts.
void case_frame(Built& out, const CaseContext& context, std::string title);

model::FactsSection facts_section(std::string title, std::vector<model::Fact> rows);

}  // namespace brenvolta_documents::build::detail
