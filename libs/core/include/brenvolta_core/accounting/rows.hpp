#pragma once

// The booking lines of a bookkeeping export: one row per tax group of each
// issued invoice and cancellation invoice, one per payment or reversal, with
// the ledger accounts of the account mapping.
#include <brenvolta_core/accounting/mapping.hpp>
#include <brenvolta_core/accounting/request.hpp>
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_core::accounting::rows {

// The kind of booking: a tax group of an invoice or of a cancellation
// invoice, or a payment (a reversal too, with a negative gross).
enum class ExportRecordType : std::uint8_t { Invoice, Cancellation, Payment };

// One booking line, one field per CSV column.
struct ExportRow {
  ExportRecordType record_type = ExportRecordType::Invoice;
  std::string document_number;
  std::optional<CalendarDate> document_date;
  std::optional<CalendarDate> service_date;
  std::optional<CalendarDate> due_date;
  std::string customer_id;
  std::string customer_name;
  std::optional<std::string> customer_vat_id;
  std::optional<std::string> job_number;
  std::string description;
  std::optional<std::string> tax_code;
  std::optional<Decimal> tax_rate;
  std::optional<Money> net;
  std::optional<Money> tax;
  Money gross;
  std::string currency;
  std::optional<std::string> revenue_account;
  std::optional<std::string> receivables_account;
  std::optional<CalendarDate> payment_date;
  std::optional<PaymentMethod> payment_method;
  std::optional<std::string> payment_reference;
  std::optional<std::string> payment_account;
  std::optional<std::string> corrects_document_number;
  std::string source_id;

  friend bool operator==(const ExportRow&, const ExportRow&) = default;
};

// A payment with the issued document it belongs to, both borrowed.
struct PaymentWithDocument {
  const Payment* payment = nullptr;
  const invoice::IssuedDocument* document = nullptr;
};

struct BuiltRows {
  std::vector<ExportRow> rows;
  ValidationReport report;
  std::vector<SourceRef> sources;
};

// The rows in their final order, the findings and one SourceRef per
// document and payment:
//  - without a mapping the warning "no_account_mapping" first, and no
//    accounts anywhere;
//  - documents by issue date, then document number in byte order (equal
//    ones as passed); a snapshot whose schema_version is not 1 gives the
//    error "unsupported_snapshot_version" and no rows; otherwise one row per
//    tax group in snapshot order, its description the descriptions of the
//    lines of that tax code joined by " | " (more than 500 characters: the
//    first 499 and "…"), a code the mapping has no revenue account for the
//    error "unmapped_tax_code" (detail the code);
//  - then the payments by date received, time recorded, then id, each with
//    the description "Zahlung {number}" ("Storno Zahlung {number}" for a
//    reversal) and, for a method the mapping has no account for, the error
//    "unmapped_payment_method" (detail the method).
// Each source's SourceRef follows its rows, documents first. Fails only with
// Error::Rule "amount_out_of_range" when a group's net plus tax overflows.
Result<BuiltRows> build_rows(const std::vector<invoice::IssuedDocument>& documents,
                             const std::vector<PaymentWithDocument>& payments,
                             const std::optional<AccountMapping>& mapping);

// The reference of a document: its id and number.
SourceRef document_source(const invoice::IssuedDocument& document);

}  // namespace brenvolta_core::accounting::rows
