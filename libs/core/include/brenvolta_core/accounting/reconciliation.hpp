#pragma once

// Control totals of an export: formed once from the source records and
// formed again from the export rows, which must give exactly the same
// figures before an export is shown or recorded.
#include <brenvolta_core/accounting/rows.hpp>
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brenvolta_core::accounting::reconciliation {

// The sums of one tax code at one rate; gross = net + tax.
struct TaxCodeTotals {
  std::string tax_code;
  Decimal tax_rate_percent;  // in the scale of the first group added
  Money net;
  Money tax;
  Money gross;

  friend bool operator==(const TaxCodeTotals&, const TaxCodeTotals&) = default;
};

struct ReconciliationTotals {
  std::uint64_t document_count = 0;
  std::uint64_t payment_count = 0;
  std::vector<TaxCodeTotals> by_tax_code;  // by code in byte order, then rate
  Money documents_gross;
  Money payments_total;

  friend bool operator==(const ReconciliationTotals&, const ReconciliationTotals&) = default;
};

// The totals of the documents' tax groups and gross totals and of the
// payments' amounts; both counts are the numbers passed in. A document whose
// snapshot the rows do not read (schema_version other than 1) adds nothing
// to the sums, so it cannot make the check below fail on its own.
//
// The sums of both functions are exact however they run on the way: a
// period's amounts are added wider than Money, and only a finished total
// outside its range fails, with Error::Rule "amount_out_of_range" (two
// payments of 2^62 cents and their two reversals total 0).
Result<ReconciliationTotals> from_sources(const std::vector<invoice::IssuedDocument>& documents,
                                          const std::vector<rows::PaymentWithDocument>& payments);

// Forms the same sums from the rows and compares them with `totals` exactly
// (counts excepted). Error::Rule "export_reconciliation_failed" on any
// difference and for an invoice or cancellation row without tax code, rate,
// net or tax.
Result<void> verify_rows(const ReconciliationTotals& totals,
                         const std::vector<rows::ExportRow>& rows);

// JSON forms, keys in declaration order; the rate as its decimal string, the
// amounts as integers of cents. Every field is required when reading.
void to_json(nlohmann::ordered_json& out, const TaxCodeTotals& totals);
void to_json(nlohmann::ordered_json& out, const ReconciliationTotals& totals);
Result<void> read_json(const json::Node& in, TaxCodeTotals& out);
Result<void> read_json(const json::Node& in, ReconciliationTotals& out);

}  // namespace brenvolta_core::accounting::reconciliation

namespace brenvolta_core::accounting {
using reconciliation::ReconciliationTotals;
using reconciliation::TaxCodeTotals;
}  // namespace brenvolta_core::accounting
