// Issued documents: the kind, the snapshot's canonical text and hash, and the
// JSON forms of the document and its parts.
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/json_write.hpp>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::invoice::document {

namespace {

using detail::or_null;
using Json = nlohmann::ordered_json;

// Gives issued documents their JSON forms and supplies the text and hash of a document's snapshot.
// A snapshot carries its own copies of the issuer, recipient, lines, tax groups and totals, and
// its to_json fixes the key order. canonical_json dumps exactly that form, and sha256_of hashes
// whatever bytes it is handed, so the two are used one after the other. The JSON of an issued
// document nests the same form beside the stored hash. Each reader mirrors its writer, so keys
// have to change in pairs.
constexpr json::Variant<DocumentKind::Value> kKinds[] = {
    {DocumentKind::Invoice, "invoice"},
    {DocumentKind::Cancellation, "cancellation"},
};

// Plain strings need no to_json of their own, unlike the records array_of handles. An empty list
// gives an empty array, not null.
Json texts(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

}  // namespace

// The match is exact, so "Invoice" with a capital gives nullopt.
std::optional<DocumentKind> DocumentKind::parse(std::string_view text) {
  for (const auto& kind : kKinds) {
    if (kind.name == text) return DocumentKind(kind.value);
  }
  return std::nullopt;
}

std::string_view DocumentKind::as_str() const {
  // Indexes the table by enum value, so the entries of kKinds must stay in the order of the enum's
  // values.
  return kKinds[value_].name;
}

// The snapshot's JSON form is the canonical one, so its compact text is the
// canonical text and a snapshot nested in a document writes the same bytes.
Result<std::string> DocumentSnapshot::canonical_json() const {
  return json::dump(json::to_ordered(*this));
}

// Hashes the bytes as given and builds no text itself. For a snapshot's hash, pass the result of
// canonical_json; a single added space or line break gives another hash.
std::string DocumentSnapshot::sha256_of(std::string_view bytes) {
  return hashing::sha256_hex(bytes);
}

calculation::Calculation DocumentSnapshot::calculation() const {
  // Copies the stored figures without calculating anything, so negated can be applied to exactly
  // what was issued. The values are matched by place, so their order must follow the members of
  // Calculation.
  return {lines, tax_groups, totals};
}

void to_json(Json& out, DocumentKind kind) {
  out = std::string(kind.as_str());
}

void to_json(Json& out, const Recipient& r) {
  // This object is part of the snapshot text. Absent values are written as null, so the set of
  // keys is the same for each recipient.
  out = Json::object();
  out["customer_id"] = r.customer_id;
  out["customer_version"] = r.customer_version;
  out["name"] = r.name;
  out["company_name"] = or_null(r.company_name);
  out["street"] = r.street;
  out["postal_code"] = r.postal_code;
  out["city"] = r.city;
  out["country_code"] = r.country_code;
  out["vat_id"] = or_null(r.vat_id);
}

void to_json(Json& out, const VehicleSnapshot& v) {
  out = Json::object();
  out["make"] = v.make;
  out["model"] = or_null(v.model);
  out["registration_number"] = or_null(v.registration_number);
  out["vin"] = or_null(v.vin);
}

void to_json(Json& out, const CorrectedDocument& c) {
  out = Json::object();
  out["document_id"] = c.document_id;
  out["document_number"] = c.document_number;
  out["issue_date"] = c.issue_date;
}

// ordered_json keeps insertion order, so the order of these statements is the order in the
// canonical text. Moving, renaming or adding a key here, or in a nested record's to_json, changes
// the text of existing snapshots, which then no longer match their stored hashes.
void to_json(Json& out, const DocumentSnapshot& s) {
  out = Json::object();
  out["schema_version"] = s.schema_version;
  to_json(out["kind"], s.kind);
  out["document_number"] = s.document_number;
  out["issue_date"] = s.issue_date;
  out["service_date"] = s.service_date;
  out["due_date"] = or_null(s.due_date);
  out["currency"] = s.currency;
  config::to_json(out["issuer"], s.issuer);
  to_json(out["recipient"], s.recipient);
  out["job_number"] = or_null(s.job_number);
  // The generic or_null calls the vehicle's own to_json when there is one and otherwise writes
  // null.
  out["vehicle"] = or_null(s.vehicle);
  out["lines"] = detail::array_of(s.lines);
  out["tax_groups"] = detail::array_of(s.tax_groups);
  calculation::to_json(out["totals"], s.totals);
  out["tax_notes"] = texts(s.tax_notes);
  out["customer_notes"] = or_null(s.customer_notes);
  // Unlike its neighbours, this key is left out when absent. Writing null instead would change the
  // text, and so the hash, of snapshots that have no closing text.
  if (s.closing_text) out["closing_text"] = *s.closing_text;
  out["corrects"] = or_null(s.corrects);
  out["cancellation_reason"] = or_null(s.cancellation_reason);
  out["config_version"] = s.config_version;
}

// The kind and document number appear here and again inside the snapshot. Only the snapshot's
// bytes come from the canonical form, so keys outside it do not affect the hash.
void to_json(Json& out, const IssuedDocument& d) {
  out = Json::object();
  out["id"] = d.id;
  out["organization_id"] = d.organization_id;
  to_json(out["kind"], d.kind);
  out["document_number"] = d.document_number;
  out["customer_id"] = d.customer_id;
  out["job_id"] = or_null(d.job_id);
  out["draft_id"] = or_null(d.draft_id);
  out["corrects_document_id"] = or_null(d.corrects_document_id);
  to_json(out["snapshot"], d.snapshot);
  // Writes the stored hash; it is not calculated again from the snapshot on the way out.
  out["snapshot_sha256"] = d.snapshot_sha256;
  out["issued_at"] = d.issued_at;
  out["issued_by"] = d.issued_by;
  out["device_id"] = d.device_id;
}

Result<void> read_json(const json::Node& in, DocumentKind& out) {
  // Only a starting value for read_enum. If the name is unknown, the next line returns the error
  // and out keeps what it had.
  DocumentKind::Value value = DocumentKind::Invoice;
  BRV_TRY(json::read_enum(in, kKinds, value));
  out = value;
  return {};
}

Result<void> read_json(const json::Node& in, Recipient& out) {
  return json::ObjectReader(in, "Recipient")
      .required("customer_id", out.customer_id)
      .required("customer_version", out.customer_version)
      .required("name", out.name)
      .optional("company_name", out.company_name)
      .required("street", out.street)
      .required("postal_code", out.postal_code)
      .required("city", out.city)
      .required("country_code", out.country_code)
      .optional("vat_id", out.vat_id)
      .finish();
}

// Only the make is required, in line with the writer, which may put null for the other three.
Result<void> read_json(const json::Node& in, VehicleSnapshot& out) {
  return json::ObjectReader(in, "VehicleSnapshot")
      .required("make", out.make)
      .optional("model", out.model)
      .optional("registration_number", out.registration_number)
      .optional("vin", out.vin)
      .finish();
}

Result<void> read_json(const json::Node& in, CorrectedDocument& out) {
  return json::ObjectReader(in, "CorrectedDocument")
      .required("document_id", out.document_id)
      .required("document_number", out.document_number)
      .required("issue_date", out.issue_date)
      .finish();
}

// Takes lines, groups and totals as stored and does not add them up again. The order of the calls
// follows the writer for easy comparison.
Result<void> read_json(const json::Node& in, DocumentSnapshot& out) {
  return json::ObjectReader(in, "DocumentSnapshot")
      .required("schema_version", out.schema_version)
      .required("kind", out.kind)
      .required("document_number", out.document_number)
      .required("issue_date", out.issue_date)
      .required("service_date", out.service_date)
      .optional("due_date", out.due_date)
      .required("currency", out.currency)
      .required("issuer", out.issuer)
      .required("recipient", out.recipient)
      .optional("job_number", out.job_number)
      .optional("vehicle", out.vehicle)
      .required("lines", out.lines)
      .required("tax_groups", out.tax_groups)
      .required("totals", out.totals)
      .required("tax_notes", out.tax_notes)
      .optional("customer_notes", out.customer_notes)
      .optional("closing_text", out.closing_text)
      .optional("corrects", out.corrects)
      .optional("cancellation_reason", out.cancellation_reason)
      .required("config_version", out.config_version)
      .finish();
}

// Fills the snapshot and its hash as two separate fields and does not compare them. Checking one
// against the other takes canonical_json and sha256_of on the snapshot that was read.
Result<void> read_json(const json::Node& in, IssuedDocument& out) {
  return json::ObjectReader(in, "IssuedDocument")
      .required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("kind", out.kind)
      .required("document_number", out.document_number)
      .required("customer_id", out.customer_id)
      .optional("job_id", out.job_id)
      .optional("draft_id", out.draft_id)
      .optional("corrects_document_id", out.corrects_document_id)
      .required("snapshot", out.snapshot)
      .required("snapshot_sha256", out.snapshot_sha256)
      .required("issued_at", out.issued_at)
      .required("issued_by", out.issued_by)
      .required("device_id", out.device_id)
      .finish();
}

}  // namespace brenvolta_core::invoice::document
