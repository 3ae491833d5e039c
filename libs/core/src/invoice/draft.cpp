// Invoice drafts: status, normalization, creation and JSON forms.
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>

#include "invoice/json_fields.hpp"
#include "record_text.hpp"

namespace brenvolta_core::invoice::draft {

namespace {

// Checks and creates invoice drafts and gives them their JSON forms. InvoiceDraft::create passes
// the caller's data through InvoiceDraftData::normalized, which cleans the lines and notes before
// it checks them, and wraps the result in a new open draft. The data fields can stand alone or lie
// flat inside a draft's object, so one writer and one reader helper serve both forms. The status
// table links the enum values to their JSON names for parsing, writing and reading.
constexpr json::Variant<DraftStatus::Value> kStatuses[] = {
    {DraftStatus::Open, "open"},
    {DraftStatus::Issued, "issued"},
};

// The limits are inclusive: 500 lines pass, 501 do not.
constexpr std::size_t kMaxLines = 500;
constexpr std::size_t kMaxDescription = 2000;
constexpr std::size_t kMaxNotes = 5000;
constexpr unsigned kMaxQuantityPlaces = 4;
constexpr std::uint16_t kMaxPaymentTermsDays = 365;

// Expects a line that is already normalized, so a description of blanks arrives empty and is
// reported as missing. Each fault is added on its own, under a field name without the line's
// index.
void check_line(const DraftLine& line, ValidationErrors& errors) {
  if (line.description.empty()) errors.add("lines.description", "required");
  if (record_text::char_count(line.description) > kMaxDescription)
    errors.add_too_long("lines.description", kMaxDescription);
  if (!line.quantity.is_positive()) errors.add("lines.quantity", "must_be_positive");
  // 1.2345 has four places and passes, 1.23456 is refused.
  if (line.quantity.normalized_scale() > kMaxQuantityPlaces)
    errors.add("lines.quantity", "too_many_decimals");
  // Both ends are allowed. At 100 percent the factor in line_net is 0 and the line is free.
  if (line.discount_percent.is_negative() || line.discount_percent > Decimal::from_i64(100))
    errors.add("lines.discount_percent", "out_of_range");
  if (line.tax_code.empty()) errors.add("lines.tax_code", "required");
}

}  // namespace

std::optional<DraftStatus> DraftStatus::parse(std::string_view text) {
  for (const auto& status : kStatuses) {
    if (status.name == text) return DraftStatus(status.value);
  }
  return std::nullopt;
}

std::string_view DraftStatus::as_str() const {
  // The enum value is the index into kStatuses, so the table must keep its entries in the order of
  // the enum's values.
  return kStatuses[value_].name;
}

// Takes over the data it is called on and returns either the cleaned data or the errors of all
// checks together. A draft without lines passes here.
Result<InvoiceDraftData> InvoiceDraftData::normalized() && {
  InvoiceDraftData d = std::move(*this);
  normalize_draft_lines_in_place(d.lines);
  d.customer_notes = validation::clean(d.customer_notes);

  ValidationErrors errors;
  for (const DraftLine& line : d.lines) check_line(line, errors);
  if (d.lines.size() > kMaxLines) errors.add_too_many("lines", kMaxLines);
  if (d.customer_notes && record_text::char_count(*d.customer_notes) > kMaxNotes)
    errors.add_too_long("customer_notes", kMaxNotes);
  // Absent terms are left absent, and a present value may be at most 365.
  if (d.payment_terms_days && *d.payment_terms_days > kMaxPaymentTermsDays)
    errors.add("payment_terms_days", "out_of_range");

  if (!errors.empty()) return fail(Error::validation(std::move(errors)));
  return d;
}

Result<InvoiceDraft> InvoiceDraft::create(const OperationContext& ctx, InvoiceDraftData data) {
  InvoiceDraftId id = InvoiceDraftId::new_id();
  // Invalid data ends the call here, so an InvoiceDraft made by create always holds normalized
  // data.
  auto normalized = BRV_TRY(std::move(data).normalized());
  return InvoiceDraft{
      .id = id,
      .organization_id = ctx.organization_id,
      .status = DraftStatus::Open,
      .issued_document_id = std::nullopt,
      .data = std::move(normalized),
      .meta = RecordMeta::created(ctx),
  };
}

namespace {

// Adds to an object the caller has already created, so it must not reset out: for a full draft the
// id and status are in it by then.
void write_data_fields(nlohmann::ordered_json& out, const InvoiceDraftData& data) {
  using detail::or_null;
  out["customer_id"] = data.customer_id;
  out["job_id"] = or_null(data.job_id);
  out["service_date"] = or_null(data.service_date);
  out["lines"] = detail::array_of(data.lines);
  out["customer_notes"] = or_null(data.customer_notes);
  // The value is wrapped as JSON by hand so that both branches of the conditional have a common
  // type; absent terms become null.
  out["payment_terms_days"] =
      data.payment_terms_days ? nlohmann::ordered_json(*data.payment_terms_days) : nullptr;
}

// Mirrors write_data_fields key by key, so a new field has to go into both. It hands the reader
// back without finishing it, which lets the caller add more fields.
json::ObjectReader& add_data_fields(json::ObjectReader& reader, InvoiceDraftData& data) {
  return reader.required("customer_id", data.customer_id)
      .optional("job_id", data.job_id)
      .optional("service_date", data.service_date)
      .required("lines", data.lines)
      .optional("customer_notes", data.customer_notes)
      .optional("payment_terms_days", data.payment_terms_days);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, DraftStatus status) {
  out = std::string(status.as_str());
}

void to_json(nlohmann::ordered_json& out, const InvoiceDraftData& data) {
  out = nlohmann::ordered_json::object();
  write_data_fields(out, data);
}

void to_json(nlohmann::ordered_json& out, const InvoiceDraft& draft) {
  out = nlohmann::ordered_json::object();
  out["id"] = draft.id;
  out["organization_id"] = draft.organization_id;
  to_json(out["status"], draft.status);
  out["issued_document_id"] = detail::or_null(draft.issued_document_id);
  // The data fields and the record fields go straight into the draft's own object, not under a
  // "data" or "meta" key.
  write_data_fields(out, draft.data);
  record::write_fields(out, draft.meta);
}

Result<void> read_json(const json::Node& in, DraftStatus& out) {
  DraftStatus::Value value = DraftStatus::Open;
  // An unknown name returns the error here, before out is touched.
  BRV_TRY(json::read_enum(in, kStatuses, value));
  out = value;
  return {};
}

Result<void> read_json(const json::Node& in, InvoiceDraftData& out) {
  json::ObjectReader reader(in, "InvoiceDraftData");
  return add_data_fields(reader, out).finish();
}

Result<void> read_json(const json::Node& in, InvoiceDraft& out) {
  json::ObjectReader reader(in, "InvoiceDraft");
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("status", out.status)
      .optional("issued_document_id", out.issued_document_id)
      .flatten();
  // The draft, its data and its record fields share one JSON object and therefore one reader.
  // finish comes last, after all three sets of keys have been declared.
  add_data_fields(reader, out.data).flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::invoice::draft
