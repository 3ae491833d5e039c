#pragma once

// Invoice drafts: the editable invoice before it is issued.
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/draft_line.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::invoice::draft {

// Open while the draft may change; issued once an invoice was made from it
// (then it never changes again). Texts "open" and "issued".
class DraftStatus {
 public:
  enum Value : std::uint8_t { Open, Issued };

  constexpr DraftStatus(Value value = Open) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exact match of "open" or "issued"; any other text (other case, blanks)
  // gives none.
  static std::optional<DraftStatus> parse(std::string_view text);
  std::string_view as_str() const;

 private:
  Value value_;
};

// The editable content of a draft: the input of creating and updating one.
struct InvoiceDraftData {
  CustomerId customer_id;
  std::optional<JobId> job_id;
  std::optional<CalendarDate> service_date;
  std::vector<DraftLine> lines;  // at most 500, kept in order
  std::optional<std::string> customer_notes;
  std::optional<std::uint16_t> payment_terms_days;  // 0 to 365; absent: the configuration's

  // The lines rewritten by normalize_draft_lines_in_place and the notes
  // cleaned, then every violation reported at once as Error::Validation, in
  // this order: per line lines.description "required" / "too_long",
  // lines.quantity "must_be_positive" / "too_many_decimals",
  // lines.discount_percent "out_of_range", lines.tax_code "required"; then
  // lines "too_many" (above 500), customer_notes "too_long" (above 5000
  // characters), payment_terms_days "out_of_range" (above 365). Whether the
  // customer, the job and the tax codes exist is checked elsewhere.
  Result<InvoiceDraftData> normalized() &&;
  Result<InvoiceDraftData> normalized() const& { return InvoiceDraftData(*this).normalized(); }

  friend bool operator==(const InvoiceDraftData&, const InvoiceDraftData&) = default;
};

// A stored draft. Issued exactly when `issued_document_id` is present.
struct InvoiceDraft {
  InvoiceDraftId id;
  OrganizationId organization_id;
  DraftStatus status;
  std::optional<IssuedDocumentId> issued_document_id;
  InvoiceDraftData data;
  RecordMeta meta;

  // A new open draft of the context's organization with a fresh id, the
  // normalized data and version 1 stamped by the context; or the validation
  // error of the data.
  static Result<InvoiceDraft> create(const OperationContext& ctx, InvoiceDraftData data);

  friend bool operator==(const InvoiceDraft&, const InvoiceDraft&) = default;
};

// JSON forms. Every key is always written, absent values as null, in
// declaration order: InvoiceDraftData 6 keys, InvoiceDraft
// one flat object of 16 keys (id, organization_id, status,
// issued_document_id, the data's keys, the RecordMeta keys).
// InvoiceDraftData is also read from an array of its values, InvoiceDraft
// from an object only.
void to_json(nlohmann::ordered_json& out, DraftStatus status);
void to_json(nlohmann::ordered_json& out, const InvoiceDraftData& data);
void to_json(nlohmann::ordered_json& out, const InvoiceDraft& draft);
Result<void> read_json(const json::Node& in, DraftStatus& out);
Result<void> read_json(const json::Node& in, InvoiceDraftData& out);
Result<void> read_json(const json::Node& in, InvoiceDraft& out);

}  // namespace brenvolta_core::invoice::draft

namespace brenvolta_core::invoice {
using draft::DraftLine;
using draft::DraftStatus;
using draft::InvoiceDraft;
using draft::InvoiceDraftData;
}  // namespace brenvolta_core::invoice
