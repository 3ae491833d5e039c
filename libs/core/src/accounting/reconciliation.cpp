// The control totals of an export and their check against its rows.
#include <algorithm>
#include <brenvolta_core/accounting/reconciliation.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <cstdint>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::accounting::reconciliation {

namespace {

using rows::ExportRecordType;

// The sums of a period are formed in 128 bits: even 2^64 amounts of the
// 64-bit range cannot carry them out of it, so a sum that passes beyond the
// range of Money on the way (two large payments before their reversals) is
// no failure; only a finished total must fit.
using Wide = __int128;

// One entry of TaxCodeTotals while the period is being added up.
struct WideGroup {
  std::string tax_code;
  Decimal tax_rate_percent;
  Wide net = 0;
  Wide tax = 0;
  Wide gross = 0;
};

// Adds one tax group to the first entry of the same code (byte for byte) and
// the same rate (as a number: 19 equals 19.00), or appends a new entry. The
// sums are wide, so no addition can fail; finished() checks the totals.
void add_wide(std::vector<WideGroup>& groups, const std::string& code, const Decimal& rate,
              Money net, Money tax) {
  for (auto& entry : groups) {
    if (entry.tax_code == code && entry.tax_rate_percent == rate) {
      entry.net += net.cents();
      entry.tax += tax.cents();
      entry.gross += Wide{net.cents()} + tax.cents();
      return;
    }
  }
  groups.push_back({code, rate, net.cents(), tax.cents(), Wide{net.cents()} + tax.cents()});
}

Result<Money> finished(Wide sum) {
  if (sum < INT64_MIN || sum > INT64_MAX) return fail(Error::rule(money::kAmountOutOfRange));
  return Money::from_cents(static_cast<std::int64_t>(sum));
}

// The entries in the order of the totals (by code in byte order, then by
// rate, stably), each sum checked to be an amount.
Result<std::vector<TaxCodeTotals>> finished(std::vector<WideGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.tax_code != b.tax_code) return a.tax_code < b.tax_code;
    return a.tax_rate_percent < b.tax_rate_percent;
  });
  std::vector<TaxCodeTotals> out;
  out.reserve(groups.size());
  for (auto& entry : groups) {
    const Money net = BRV_TRY(finished(entry.net));
    const Money tax = BRV_TRY(finished(entry.tax));
    const Money gross = BRV_TRY(finished(entry.gross));
    out.push_back({std::move(entry.tax_code), std::move(entry.tax_rate_percent), net, tax, gross});
  }
  return out;
}

Error mismatch() {
  return Error::rule("export_reconciliation_failed");
}

bool same_entry(const TaxCodeTotals& a, const TaxCodeTotals& b) {
  return a.tax_code == b.tax_code && a.tax_rate_percent == b.tax_rate_percent && a.net == b.net &&
         a.tax == b.tax && a.gross == b.gross;
}

}  // namespace

Result<ReconciliationTotals> from_sources(const std::vector<invoice::IssuedDocument>& documents,
                                          const std::vector<rows::PaymentWithDocument>& payments) {
  ReconciliationTotals out;
  out.document_count = documents.size();
  out.payment_count = payments.size();
  std::vector<WideGroup> groups;
  Wide documents_gross = 0;
  for (const auto& document : documents) {
    const auto& s = document.snapshot;
    if (s.schema_version != 1) continue;
    for (const auto& group : s.tax_groups) {
      add_wide(groups, group.code, group.rate_percent, group.net, group.tax);
    }
    documents_gross += s.totals.gross.cents();
  }
  Wide payments_total = 0;
  for (const auto& entry : payments) payments_total += entry.payment->amount.cents();
  out.by_tax_code = BRV_TRY(finished(groups));
  out.documents_gross = BRV_TRY(finished(documents_gross));
  out.payments_total = BRV_TRY(finished(payments_total));
  return out;
}

Result<void> verify_rows(const ReconciliationTotals& totals,
                         const std::vector<rows::ExportRow>& rows) {
  std::vector<WideGroup> groups;
  Wide documents = 0;
  Wide payments = 0;
  for (const auto& row : rows) {
    if (row.record_type == ExportRecordType::Payment) {
      payments += row.gross.cents();
      continue;
    }
    if (!row.tax_code || !row.tax_rate || !row.net || !row.tax) return fail(mismatch());
    add_wide(groups, *row.tax_code, *row.tax_rate, *row.net, *row.tax);
    documents += row.gross.cents();
  }
  const auto sums = BRV_TRY(finished(groups));
  const Money documents_gross = BRV_TRY(finished(documents));
  const Money payments_total = BRV_TRY(finished(payments));
  const bool same_groups = std::equal(sums.begin(), sums.end(), totals.by_tax_code.begin(),
                                      totals.by_tax_code.end(), same_entry);
  if (!same_groups || documents_gross != totals.documents_gross ||
      payments_total != totals.payments_total) {
    return fail(mismatch());
  }
  return {};
}

void to_json(nlohmann::ordered_json& out, const TaxCodeTotals& totals) {
  out = nlohmann::ordered_json::object();
  out["tax_code"] = totals.tax_code;
  out["tax_rate_percent"] = totals.tax_rate_percent;
  out["net"] = totals.net;
  out["tax"] = totals.tax;
  out["gross"] = totals.gross;
}

void to_json(nlohmann::ordered_json& out, const ReconciliationTotals& totals) {
  out = nlohmann::ordered_json::object();
  out["document_count"] = totals.document_count;
  out["payment_count"] = totals.payment_count;
  out["by_tax_code"] = invoice::detail::array_of(totals.by_tax_code);
  out["documents_gross"] = totals.documents_gross;
  out["payments_total"] = totals.payments_total;
}

Result<void> read_json(const json::Node& in, TaxCodeTotals& out) {
  return json::ObjectReader(in, "TaxCodeTotals")
      .required("tax_code", out.tax_code)
      .required("tax_rate_percent", out.tax_rate_percent)
      .required("net", out.net)
      .required("tax", out.tax)
      .required("gross", out.gross)
      .finish();
}

Result<void> read_json(const json::Node& in, ReconciliationTotals& out) {
  return json::ObjectReader(in, "ReconciliationTotals")
      .required("document_count", out.document_count)
      .required("payment_count", out.payment_count)
      .required("by_tax_code", out.by_tax_code)
      .required("documents_gross", out.documents_gross)
      .required("payments_total", out.payments_total)
      .finish();
}

}  // namespace brenvolta_core::accounting::reconciliation
