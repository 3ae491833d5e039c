#pragma once

// Issued documents: the final, numbered and immutable form of an invoice or
// of the cancellation invoice that reverses one. Everything the printed
// document shows is frozen into its snapshot when it is issued; the snapshot
// is stored as its canonical JSON text together with the SHA-256 of exactly
// those bytes, so a stored document can later be proven unchanged.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/calculation.hpp>
#include <brenvolta_core/invoice/issuer.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::invoice::document {

// "invoice" (issued from a draft) or "cancellation" (reverses one invoice);
// the same text in JSON and in the database.
class DocumentKind {
 public:
  enum Value : std::uint8_t { Invoice, Cancellation };

  constexpr DocumentKind(Value value = Invoice) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exact match of "invoice" or "cancellation"; any other text (other case,
  // blanks) gives none.
  static std::optional<DocumentKind> parse(std::string_view text);
  std::string_view as_str() const;

 private:
  Value value_;
};

// The addressee as copied from the customer record at issue.
struct Recipient {
  CustomerId customer_id;
  std::uint64_t customer_version = 0;
  std::string name;                         // the customer's display name
  std::optional<std::string> company_name;  // of a business customer only
  std::string street;
  std::string postal_code;
  std::string city;
  std::string country_code;
  std::optional<std::string> vat_id;

  friend bool operator==(const Recipient&, const Recipient&) = default;
};

// The billed job's vehicle as it was at issue.
struct VehicleSnapshot {
  std::string make;
  std::optional<std::string> model;
  std::optional<std::string> registration_number;
  std::optional<std::string> vin;

  friend bool operator==(const VehicleSnapshot&, const VehicleSnapshot&) = default;
};

// On a cancellation: the invoice it reverses.
struct CorrectedDocument {
  IssuedDocumentId document_id;
  std::string document_number;
  CalendarDate issue_date;

  friend bool operator==(const CorrectedDocument&, const CorrectedDocument&) = default;
};

// The frozen content of an issued document. The field order is the key order
// of the canonical text.
struct DocumentSnapshot {
  std::uint32_t schema_version = 1;
  DocumentKind kind;
  std::string document_number;
  CalendarDate issue_date;
  CalendarDate service_date;
  std::optional<CalendarDate> due_date;  // invoices only
  std::string currency = "EUR";
  config::IssuerProfile issuer;
  Recipient recipient;
  std::optional<std::string> job_number;
  std::optional<VehicleSnapshot> vehicle;
  std::vector<calculation::CalculatedLine> lines;
  std::vector<calculation::TaxGroup> tax_groups;
  calculation::DocumentTotals totals;
  std::vector<std::string> tax_notes;
  std::optional<std::string> customer_notes;       // invoices only
  std::optional<std::string> closing_text;         // invoices only; key left out when absent
  std::optional<CorrectedDocument> corrects;       // cancellations only
  std::optional<std::string> cancellation_reason;  // cancellations only
  std::uint64_t config_version = 0;                // version of the "invoicing" settings used

  // The canonical text: compact JSON, keys in declaration order, absent
  // optional values as null except `closing_text` (and the issuer's phone2
  // and website), whose key is left out; texts escaped only where JSON
  // requires it; decimals as their plain text with the scale they carry,
  // never a negative zero. Error::Serialization when a text is no valid
  // UTF-8.
  Result<std::string> canonical_json() const;

  // SHA-256 of `bytes` as 64 lower-case hex digits.
  static std::string sha256_of(std::string_view bytes);

  // The issued lines, tax groups and totals exactly as stored, nothing
  // recomputed.
  calculation::Calculation calculation() const;

  friend bool operator==(const DocumentSnapshot&, const DocumentSnapshot&) = default;
};

// An issued invoice or cancellation. Never updated or deleted once written.
// Invariants (the schema refuses a row that breaks one): kind and number
// equal the snapshot's; an invoice has a positive gross and no
// `corrects_document_id`; a cancellation a negative gross and the id of the
// invoice whose totals it exactly negates; `snapshot_sha256` is the hash of
// the snapshot's canonical text.
struct IssuedDocument {
  IssuedDocumentId id;
  OrganizationId organization_id;
  DocumentKind kind;
  std::string document_number;
  CustomerId customer_id;
  std::optional<JobId> job_id;
  std::optional<InvoiceDraftId> draft_id;                // invoices only
  std::optional<IssuedDocumentId> corrects_document_id;  // cancellations only
  DocumentSnapshot snapshot;
  std::string snapshot_sha256;
  Timestamp issued_at;
  ActorId issued_by;
  DeviceId device_id;

  friend bool operator==(const IssuedDocument&, const IssuedDocument&) = default;
};

// JSON forms: every record an object with its keys in declaration order,
// absent optional values written as null (the snapshot's `closing_text`
// excepted, see canonical_json). The snapshot nested in an IssuedDocument is
// byte for byte its canonical text. Readers accept any key order and unknown
// keys; the records without flattened parts also read from arrays of their
// values. Required: every field of Recipient, VehicleSnapshot's make, every
// field of CorrectedDocument, the snapshot's fields except due_date,
// job_number, vehicle, customer_notes, closing_text, corrects and
// cancellation_reason, and every field of IssuedDocument except job_id,
// draft_id and corrects_document_id.
void to_json(nlohmann::ordered_json& out, DocumentKind kind);
void to_json(nlohmann::ordered_json& out, const Recipient& recipient);
void to_json(nlohmann::ordered_json& out, const VehicleSnapshot& vehicle);
void to_json(nlohmann::ordered_json& out, const CorrectedDocument& corrected);
void to_json(nlohmann::ordered_json& out, const DocumentSnapshot& snapshot);
void to_json(nlohmann::ordered_json& out, const IssuedDocument& document);
Result<void> read_json(const json::Node& in, DocumentKind& out);
Result<void> read_json(const json::Node& in, Recipient& out);
Result<void> read_json(const json::Node& in, VehicleSnapshot& out);
Result<void> read_json(const json::Node& in, CorrectedDocument& out);
Result<void> read_json(const json::Node& in, DocumentSnapshot& out);
Result<void> read_json(const json::Node& in, IssuedDocument& out);

}  // namespace brenvolta_core::invoice::document

namespace brenvolta_core::invoice {
using document::CorrectedDocument;
using document::DocumentKind;
using document::DocumentSnapshot;
using document::IssuedDocument;
using document::Recipient;
using document::VehicleSnapshot;
}  // namespace brenvolta_core::invoice
