/*
 * Holds the rules and the JSON form of documents filed under a case, and of the settings that go
 * with them. Input for a new document is trimmed, checked and turned into a record with its own id
 * and meta data; settings are cleaned and checked for length in the same way. Both report their
 * problems together instead of stopping at the first. Kinds and media types travel as fixed texts,
 * which tables map to enum values and back.
 */
#include <brenvolta_core/case_document.hpp>

#include "record_json.hpp"
#include "record_text.hpp"

namespace brenvolta_core::case_document {

namespace {

using record_text::char_count;

// Joins the stable text used in JSON with the German label for people. The label can change
// freely, while a changed text no longer matches stored data.
struct KindEntry {
  CaseDocumentKind kind;
  std::string_view text;
  std::string_view label;
};

// as_str and label index this table with the enum value, so a new kind must go in at the position
// of its value. An entry in the wrong place would give another kind's text and label.
constexpr KindEntry kKindEntries[] = {
    {CaseDocumentKind::Estimate, "estimate", "Kostenvoranschlag"},
    {CaseDocumentKind::RepairOrder, "repair_order", "Reparaturauftrag"},
    {CaseDocumentKind::Invoice, "invoice", "Rechnung"},
    {CaseDocumentKind::Cancellation, "cancellation", "Stornorechnung"},
    {CaseDocumentKind::PhotoReport, "photo_report", "Fotobericht"},
    {CaseDocumentKind::Acceptance, "acceptance", "Abnahmebestätigung"},
    {CaseDocumentKind::Handover, "handover", "Übergabeprotokoll"},
    {CaseDocumentKind::Reminder, "reminder", "Mahnung"},
    {CaseDocumentKind::Upload, "upload", "Datei"},
};

// Used by read_json, whereas writing takes the text from kKindEntries. Both tables need the same
// kinds with the same texts, or a written value could not be read back.
constexpr json::Variant<CaseDocumentKind> kKinds[] = {
    {CaseDocumentKind::Estimate, "estimate"},
    {CaseDocumentKind::RepairOrder, "repair_order"},
    {CaseDocumentKind::Invoice, "invoice"},
    {CaseDocumentKind::Cancellation, "cancellation"},
    {CaseDocumentKind::PhotoReport, "photo_report"},
    {CaseDocumentKind::Acceptance, "acceptance"},
    {CaseDocumentKind::Handover, "handover"},
    {CaseDocumentKind::Reminder, "reminder"},
    {CaseDocumentKind::Upload, "upload"},
};

// Indexed by the enum value in as_str, so the order of entries matters here too. PDF stands first,
// which shifts the image types by one against the table for attachments; the two enums must not be
// converted by their number.
constexpr json::Variant<DocumentMediaType> kMediaTypes[] = {
    {DocumentMediaType::Pdf, "application/pdf"},
    {DocumentMediaType::Jpeg, "image/jpeg"},
    {DocumentMediaType::Png, "image/png"},
    {DocumentMediaType::Webp, "image/webp"},
};

constexpr std::size_t kMaxTitleChars = 200;
constexpr std::size_t kMaxFileNameChars = 200;
constexpr std::size_t kMaxTermsChars = 8000;
constexpr std::size_t kMaxNoteChars = 4000;

void write_file(nlohmann::ordered_json& out, const DocumentFile& file) {
  out["sha256"] = file.sha256;
  out["size_bytes"] = file.size_bytes;
  out["media_type"] = file.media_type;
}

// The reading side of write_file. It takes a reader from outside, so the same three required
// fields work for a file object of its own and for the flat form inside a case document.
void add_file_fields(json::ObjectReader& reader, DocumentFile& file) {
  reader.required("sha256", file.sha256)
      .required("size_bytes", file.size_bytes)
      .required("media_type", file.media_type);
}

}  // namespace

std::optional<CaseDocumentKind> CaseDocumentKind::parse(std::string_view text) {
  for (const auto& entry : kKindEntries) {
    if (entry.text == text) return entry.kind;
  }
  return std::nullopt;
}

std::string_view CaseDocumentKind::as_str() const {
  return kKindEntries[value_].text;
}

std::string_view CaseDocumentKind::label() const {
  return kKindEntries[value_].label;
}

// Maps by name because the numeric values of the two enums differ. A value outside the three cases
// ends at the last return and gives Jpeg.
DocumentMediaType DocumentMediaType::of(MediaType image) {
  switch (image) {
    case MediaType::Jpeg:
      return Jpeg;
    case MediaType::Png:
      return Png;
    case MediaType::Webp:
      return Webp;
  }
  return Jpeg;
}

std::optional<DocumentMediaType> DocumentMediaType::parse(std::string_view text) {
  for (const auto& v : kMediaTypes) {
    if (v.name == text) return v.value;
  }
  return std::nullopt;
}

std::string_view DocumentMediaType::as_str() const {
  return kMediaTypes[value_].name;
}

// Takes the input by value and moves its texts and file into the record, after the checks have
// passed. On failure the caller gets the full list of errors and no id has been created.
std::expected<CaseDocument, ValidationErrors> CaseDocument::create(const OperationContext& ctx,
                                                                   NewCaseDocument input) {
  std::string title = record_text::trim(input.title);
  std::string file_name = record_text::file_name_piece(input.file_name, kMaxFileNameChars);
  // An unusable file name is replaced and gives no error, unlike an empty title, which is
  // rejected.
  if (file_name.empty()) file_name = "dokument";

  ValidationErrors errors;
  if (title.empty()) errors.add("title", "required");
  // Measured after trimming and in characters, so 200 umlauts pass although they take 400 bytes in
  // UTF-8.
  if (char_count(title) > kMaxTitleChars) errors.add_too_long("title", kMaxTitleChars);
  if (input.file.sha256.size() != 64) errors.add("sha256", "invalid");
  // A document must belong to a job, to an issued document or to both. If both are missing, the
  // error is put on job_id alone.
  if (!input.job_id && !input.issued_document_id) errors.add("job_id", "required");
  if (!errors.empty()) return std::unexpected(std::move(errors));

  return CaseDocument{CaseDocumentId::new_id(),
                      ctx.organization_id,
                      input.job_id,
                      input.issued_document_id,
                      input.kind,
                      std::move(title),
                      std::move(file_name),
                      std::move(input.file),
                      std::move(input.source),
                      RecordMeta::created(ctx)};
}

// Returns a cleaned copy and leaves the logo reference as it is. The length checks apply to the
// cleaned texts, and a text that is absent has no limit to break. If both are too long, both
// errors are returned.
std::expected<DocumentSettings, ValidationErrors> DocumentSettings::normalized() const {
  DocumentSettings out{logo, validation::clean(repair_order_terms),
                       validation::clean(estimate_note)};
  ValidationErrors errors;
  if (out.repair_order_terms && char_count(*out.repair_order_terms) > kMaxTermsChars) {
    errors.add_too_long("repair_order_terms", kMaxTermsChars);
  }
  if (out.estimate_note && char_count(*out.estimate_note) > kMaxNoteChars) {
    errors.add_too_long("estimate_note", kMaxNoteChars);
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return out;
}

void to_json(nlohmann::ordered_json& out, CaseDocumentKind kind) {
  out = std::string(kind.as_str());
}

void to_json(nlohmann::ordered_json& out, DocumentMediaType type) {
  out = std::string(type.as_str());
}

void to_json(nlohmann::ordered_json& out, const DocumentFile& file) {
  out = nlohmann::ordered_json::object();
  write_file(out, file);
}

// The file is a nested object under "file" here, unlike in the stored document below. Absent ids
// are written through or_null, so their keys stay in the output.
void to_json(nlohmann::ordered_json& out, const NewCaseDocument& input) {
  using record_json::or_null;
  out = nlohmann::ordered_json::object();
  out["job_id"] = or_null(input.job_id);
  out["issued_document_id"] = or_null(input.issued_document_id);
  out["kind"] = input.kind;
  out["title"] = input.title;
  out["file_name"] = input.file_name;
  out["file"] = input.file;
  out["source"] = input.source;
}

// Writes digest, size and media type directly into the document's object, so a reader of this form
// must not look for a "file" key.
void to_json(nlohmann::ordered_json& out, const CaseDocument& document) {
  using record_json::or_null;
  out = nlohmann::ordered_json::object();
  out["id"] = document.id;
  out["organization_id"] = document.organization_id;
  out["job_id"] = or_null(document.job_id);
  out["issued_document_id"] = or_null(document.issued_document_id);
  out["kind"] = document.kind;
  out["title"] = document.title;
  out["file_name"] = document.file_name;
  write_file(out, document.file);
  out["source"] = document.source;
  record::write_fields(out, document.meta);
}

void to_json(nlohmann::ordered_json& out, const ImageRef& image) {
  out = nlohmann::ordered_json::object();
  out["sha256"] = image.sha256;
  out["media_type"] = image.media_type;
}

void to_json(nlohmann::ordered_json& out, const DocumentSettings& settings) {
  using record_json::or_null;
  out = nlohmann::ordered_json::object();
  out["logo"] = or_null(settings.logo);
  out["repair_order_terms"] = or_null(settings.repair_order_terms);
  out["estimate_note"] = or_null(settings.estimate_note);
}

Result<void> read_json(const json::Node& in, CaseDocumentKind& out) {
  return json::read_enum(in, kKinds, out);
}

Result<void> read_json(const json::Node& in, DocumentMediaType& out) {
  return json::read_enum(in, kMediaTypes, out);
}

Result<void> read_json(const json::Node& in, DocumentFile& out) {
  json::ObjectReader reader(in, "DocumentFile");
  add_file_fields(reader, out);
  return reader.finish();
}

// Either id may be missing when read; that at least one is present is checked by
// CaseDocument::create, not here.
Result<void> read_json(const json::Node& in, NewCaseDocument& out) {
  return json::ObjectReader(in, "NewCaseDocument")
      .optional("job_id", out.job_id)
      .optional("issued_document_id", out.issued_document_id)
      .required("kind", out.kind)
      .required("title", out.title)
      .required("file_name", out.file_name)
      .required("file", out.file)
      .required("source", out.source)
      .finish();
}

// Reads the flat form. The file fields are added to the same reader between file name and source,
// matching the order of writing, and the meta fields follow after flatten.
Result<void> read_json(const json::Node& in, CaseDocument& out) {
  json::ObjectReader reader(in, "CaseDocument");
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .optional("job_id", out.job_id)
      .optional("issued_document_id", out.issued_document_id)
      .required("kind", out.kind)
      .required("title", out.title)
      .required("file_name", out.file_name);
  add_file_fields(reader, out.file);
  reader.required("source", out.source).flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

Result<void> read_json(const json::Node& in, ImageRef& out) {
  return json::ObjectReader(in, "ImageRef")
      .required("sha256", out.sha256)
      .required("media_type", out.media_type)
      .finish();
}

// All three settings are optional, so an empty object is a valid input. Lengths are checked in
// normalized, not while reading.
Result<void> read_json(const json::Node& in, DocumentSettings& out) {
  return json::ObjectReader(in, "DocumentSettings")
      .optional("logo", out.logo)
      .optional("repair_order_terms", out.repair_order_terms)
      .optional("estimate_note", out.estimate_note)
      .finish();
}

}  // namespace brenvolta_core::case_document
