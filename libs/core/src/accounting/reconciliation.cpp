// The control totals of an export and their check against its rows.
#include <algorithm>
#include <brenvolta_core/accounting/reconciliation.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::accounting::reconciliation {

namespace {

using rows::ExportRecordType;

void sort_totals(std::vector<TaxCodeTotals>& totals) {
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) {
    if (a.tax_code != b.tax_code) return a.tax_code < b.tax_code;
    return a.tax_rate_percent < b.tax_rate_percent;
  });
}

Error mismatch() {
  return Error::rule("export_reconciliation_failed");
}

bool same_entry(const TaxCodeTotals& a, const TaxCodeTotals& b) {
  return a.tax_code == b.tax_code && a.tax_rate_percent == b.tax_rate_percent && a.net == b.net &&
         a.tax == b.tax && a.gross == b.gross;
}

}  // namespace

Result<void> add_group(std::vector<TaxCodeTotals>& totals, const std::string& code,
                       const Decimal& rate, Money net, Money tax) {
  const Money gross = BRV_TRY(net.checked_add(tax));
  for (auto& entry : totals) {
    if (entry.tax_code == code && entry.tax_rate_percent == rate) {
      entry.net = BRV_TRY(entry.net.checked_add(net));
      entry.tax = BRV_TRY(entry.tax.checked_add(tax));
      entry.gross = BRV_TRY(entry.gross.checked_add(gross));
      return {};
    }
  }
  totals.push_back({code, rate, net, tax, gross});
  return {};
}

Result<ReconciliationTotals> from_sources(const std::vector<invoice::IssuedDocument>& documents,
                                          const std::vector<rows::PaymentWithDocument>& payments) {
  ReconciliationTotals out;
  out.document_count = documents.size();
  out.payment_count = payments.size();
  for (const auto& document : documents) {
    const auto& s = document.snapshot;
    if (s.schema_version != 1) continue;
    for (const auto& group : s.tax_groups) {
      BRV_TRY(add_group(out.by_tax_code, group.code, group.rate_percent, group.net, group.tax));
    }
    out.documents_gross = BRV_TRY(out.documents_gross.checked_add(s.totals.gross));
  }
  sort_totals(out.by_tax_code);
  for (const auto& entry : payments) {
    out.payments_total = BRV_TRY(out.payments_total.checked_add(entry.payment->amount));
  }
  return out;
}

Result<void> verify_rows(const ReconciliationTotals& totals,
                         const std::vector<rows::ExportRow>& rows) {
  std::vector<TaxCodeTotals> groups;
  Money documents;
  Money payments;
  for (const auto& row : rows) {
    if (row.record_type == ExportRecordType::Payment) {
      payments = BRV_TRY(payments.checked_add(row.gross));
      continue;
    }
    if (!row.tax_code || !row.tax_rate || !row.net || !row.tax) return fail(mismatch());
    BRV_TRY(add_group(groups, *row.tax_code, *row.tax_rate, *row.net, *row.tax));
    documents = BRV_TRY(documents.checked_add(row.gross));
  }
  sort_totals(groups);
  const bool same_groups = std::equal(groups.begin(), groups.end(), totals.by_tax_code.begin(),
                                      totals.by_tax_code.end(), same_entry);
  if (!same_groups || documents != totals.documents_gross || payments != totals.payments_total) {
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
