// Building the booking lines of an export from documents and payments.
#include <algorithm>
#include <brenvolta_core/accounting/rows.hpp>
#include <brenvolta_core/utf8.hpp>
#include <utility>

namespace brenvolta_core::accounting::rows {

namespace {

using invoice::DocumentKind;
using invoice::IssuedDocument;

constexpr std::size_t kMaxDescription = 500;

// The descriptions of the lines of `code`, joined by " | ", cut to at most
// 500 characters (Unicode scalar values) with a final "…".
std::string group_description(const invoice::DocumentSnapshot& snapshot, const std::string& code) {
  std::string text;
  bool first = true;
  for (const auto& line : snapshot.lines) {
    if (line.tax_code != code) continue;
    // The flag, not an empty `text`, decides on the separator, so an empty first description
    // followed by "Folie" still gives " | Folie".
    if (!first) text += " | ";
    text += line.description;
    first = false;
  }
  std::size_t characters = 0;
  std::size_t cut = 0;  // byte offset after the 499th character
  for (std::size_t i = 0; i < text.size(); ++characters) {
    // The offset is noted while counting, so a later cut falls on the start of a character and
    // does not split a multi-byte one. A text of 500 characters stays whole; one of 501 keeps its
    // first 499 plus the ellipsis, which makes 500 again.
    if (characters == kMaxDescription - 1) cut = i;
    const std::size_t length = utf8::sequence_length(std::string_view(text).substr(i));
    // A length of 0 still moves one byte on and counts as one character; without that the loop
    // would not end.
    i += length == 0 ? 1 : length;
  }
  if (characters > kMaxDescription) {
    text.resize(cut);
    text += "…";
  }
  return text;
}

// Gives a copy of the mapped account. An empty optional means the key has no entry, which
// build_rows turns into an error in the report.
std::optional<std::string> look_up(const std::map<std::string, std::string>& map,
                                   const std::string& key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

}  // namespace

SourceRef document_source(const IssuedDocument& document) {
  return {SourceType::issued_document, document.id.to_string(), document.document_number};
}

// Documents come first, then payments, each sorted on its own. Mapping problems and unsupported
// snapshots are collected in the report and do not stop the build. Without a mapping there is one
// warning, the account fields stay empty and no unmapped errors are raised.
Result<BuiltRows> build_rows(const std::vector<IssuedDocument>& documents,
                             const std::vector<PaymentWithDocument>& payments,
                             const std::optional<AccountMapping>& mapping) {
  BuiltRows out;
  if (!mapping) out.report.warning("no_account_mapping", std::nullopt, std::nullopt);
  const std::optional<std::string> receivables =
      mapping ? std::optional<std::string>(mapping->receivables_account) : std::nullopt;

  std::vector<const IssuedDocument*> ordered;
  ordered.reserve(documents.size());
  for (const auto& document : documents) ordered.push_back(&document);
  // Sorting pointers leaves the caller's vector untouched and copies no documents. Order is issue
  // date, then document number; full ties keep their input order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
    if (a->snapshot.issue_date != b->snapshot.issue_date) {
      return a->snapshot.issue_date < b->snapshot.issue_date;
    }
    return a->document_number < b->document_number;
  });

  out.rows.reserve(documents.size() + payments.size());
  out.sources.reserve(documents.size() + payments.size());
  for (const auto* document : ordered) {
    const auto& s = document->snapshot;
    SourceRef source = document_source(*document);
    // A snapshot of another version adds an error and no rows, but its document is still listed
    // among the sources.
    if (s.schema_version != 1) {
      out.report.error("unsupported_snapshot_version", source, std::nullopt);
      out.sources.push_back(std::move(source));
      continue;
    }
    // One row per tax group: a document with two tax codes gives two rows that share number, dates
    // and customer and differ in description, code, rate, amounts and revenue account. A document
    // without groups gives no row, yet is still listed as a source.
    for (const auto& group : s.tax_groups) {
      ExportRow row;
      row.record_type = document->kind == DocumentKind::Cancellation
                            ? ExportRecordType::Cancellation
                            : ExportRecordType::Invoice;
      row.document_number = document->document_number;
      row.document_date = s.issue_date;
      row.service_date = s.service_date;
      row.due_date = s.due_date;
      row.customer_id = s.recipient.customer_id.to_string();
      row.customer_name = s.recipient.name;
      row.customer_vat_id = s.recipient.vat_id;
      row.job_number = s.job_number;
      row.description = group_description(s, group.code);
      row.tax_code = group.code;
      row.tax_rate = group.rate_percent;
      row.net = group.net;
      row.tax = group.tax;
      // Gross is derived per group, so net 100.00 and tax 19.00 give 119.00. The addition is
      // checked, and a failure leaves the function through BRV_TRY instead of adding the row.
      row.gross = BRV_TRY(group.net.checked_add(group.tax));
      row.currency = s.currency;
      if (mapping) {
        row.revenue_account = look_up(mapping->revenue_account_by_tax_code, group.code);
        // The row is still added with an empty revenue account; the error names the document and
        // the tax code that needs an entry.
        if (!row.revenue_account) out.report.error("unmapped_tax_code", source, group.code);
      }
      row.receivables_account = receivables;
      if (s.corrects) row.corrects_document_number = s.corrects->document_number;
      row.source_id = source.source_id;
      out.rows.push_back(std::move(row));
    }
    // Moved only here because the error report and `source_id` of each group's row read it before.
    out.sources.push_back(std::move(source));
  }

  std::vector<const PaymentWithDocument*> paid;
  paid.reserve(payments.size());
  for (const auto& entry : payments) paid.push_back(&entry);
  // Received date comes first, then recording time, then id, so two payments received on the same
  // day follow the order in which they were recorded. Both pointers of an entry are dereferenced
  // unchecked and must be set.
  std::stable_sort(paid.begin(), paid.end(), [](const auto* a, const auto* b) {
    const Payment& x = *a->payment;
    const Payment& y = *b->payment;
    if (x.received_on != y.received_on) return x.received_on < y.received_on;
    if (x.recorded_at != y.recorded_at) return x.recorded_at < y.recorded_at;
    return x.id < y.id;
  });

  for (const auto* entry : paid) {
    const Payment& payment = *entry->payment;
    const IssuedDocument& document = *entry->document;
    const auto& s = document.snapshot;
    SourceRef source{SourceType::payment, payment.id.to_string(), document.document_number};
    // A payment gives exactly one row. Its amount goes into gross, while net, tax, tax code and
    // revenue account keep the defaults of ExportRow.
    ExportRow row;
    row.record_type = ExportRecordType::Payment;
    row.document_number = document.document_number;
    row.document_date = s.issue_date;
    row.customer_id = s.recipient.customer_id.to_string();
    row.customer_name = s.recipient.name;
    row.customer_vat_id = s.recipient.vat_id;
    row.job_number = s.job_number;
    // A payment that reverses another one is told apart by this text; its record type is still
    // Payment.
    row.description =
        (payment.reverses_payment_id ? "Storno Zahlung " : "Zahlung ") + document.document_number;
    row.gross = payment.amount;
    row.currency = s.currency;
    row.receivables_account = receivables;
    row.payment_date = payment.received_on;
    row.payment_method = payment.method;
    row.payment_reference = payment.reference;
    if (mapping) {
      const std::string method(payment.method.as_str());
      row.payment_account = look_up(mapping->payment_account_by_method, method);
      if (!row.payment_account) out.report.error("unmapped_payment_method", source, method);
    }
    row.source_id = source.source_id;
    out.rows.push_back(std::move(row));
    out.sources.push_back(std::move(source));
  }
  return out;
}

}  // namespace brenvolta_core::accounting::rows
