#pragma once

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The documents of a damage case (generated PDFs, the PDFs of issued
// documents, reminder letters and uploaded files) and the organization's
// document settings. Plain data: the bytes lie in the file store under their
// SHA-256, which the record names.
namespace brenvolta_core::case_document {

// What a case document is. The text form (JSON, database, keys of maps by
// kind) is the snake_case value; each kind has a German label that titles
// and file names of generated documents begin with.
class CaseDocumentKind {
 public:
  enum Value : std::uint8_t {
    Estimate,      // "estimate": "Kostenvoranschlag"
    RepairOrder,   // "repair_order": "Reparaturauftrag"
    Invoice,       // "invoice": "Rechnung"
    Cancellation,  // "cancellation": "Stornorechnung"
    PhotoReport,   // "photo_report": "Fotobericht"
    Acceptance,    // "acceptance": "Abnahmebestätigung"
    Handover,      // "handover": "Übergabeprotokoll"
    Reminder,      // "reminder": "Mahnung"
    Upload,        // "upload": "Datei"
  };
  static constexpr std::size_t count = 9;

  constexpr CaseDocumentKind(Value value = Estimate) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exact, case-sensitive match of a text form; none otherwise.
  static std::optional<CaseDocumentKind> parse(std::string_view text);
  std::string_view as_str() const;
  std::string_view label() const;

 private:
  Value value_;
};

// The type of a case document's file; the text form is the MIME type.
class DocumentMediaType {
 public:
  enum Value : std::uint8_t { Pdf, Jpeg, Png, Webp };

  constexpr DocumentMediaType(Value value = Pdf) : value_(value) {}
  constexpr operator Value() const { return value_; }
  // The same image type as a photo's.
  static DocumentMediaType of(MediaType image);

  // Exactly one of the four MIME texts; none otherwise.
  static std::optional<DocumentMediaType> parse(std::string_view text);
  std::string_view as_str() const;

 private:
  Value value_;
};

// A stored file of a case document, as the file store returns it.
struct DocumentFile {
  std::string sha256;  // 64 lower-case hex digits
  std::uint64_t size_bytes = 0;
  DocumentMediaType media_type;

  friend bool operator==(const DocumentFile&, const DocumentFile&) = default;
};

// The input of CaseDocument::create.
struct NewCaseDocument {
  std::optional<JobId> job_id;
  std::optional<IssuedDocumentId> issued_document_id;  // for a reminder: the reminded invoice
  CaseDocumentKind kind;
  std::string title;
  std::string file_name;  // may still hold a folder path
  DocumentFile file;
  nlohmann::json source;  // the creator's free description of the origin

  friend bool operator==(const NewCaseDocument&, const NewCaseDocument&) = default;
};

// The record of one document of a case. Invariants: a job or an issued
// document is named; the title is trimmed, 1 to 200 characters; the file
// name is 1 to 200 characters without "/", "\" or control characters; the
// digest is 64 characters. After creation only the archive state changes
// (with version and update stamps); records are never deleted.
struct CaseDocument {
  CaseDocumentId id;
  OrganizationId organization_id;
  std::optional<JobId> job_id;
  std::optional<IssuedDocumentId> issued_document_id;
  CaseDocumentKind kind;
  std::string title;
  std::string file_name;
  DocumentFile file;
  nlohmann::json source;
  RecordMeta meta;

  // The new record of `input`: the title trimmed; the file name reduced to
  // its last path piece without control characters, cut to 200 characters,
  // "dokument" when nothing is left. Checks, all reported at once in this
  // order: ("title", "required"), ("title", "too_long") over 200 characters,
  // ("sha256", "invalid") unless 64 characters long, ("job_id", "required")
  // when neither job nor issued document is named. Fresh id, the context's
  // organization and creation stamps. Kind, media type and size are not
  // examined here.
  static std::expected<CaseDocument, ValidationErrors> create(const OperationContext& ctx,
                                                              NewCaseDocument input);

  friend bool operator==(const CaseDocument&, const CaseDocument&) = default;
};

// A stored image, as the logo is referred to.
struct ImageRef {
  std::string sha256;
  MediaType media_type;

  friend bool operator==(const ImageRef&, const ImageRef&) = default;
};

// The settings document "documents.settings": the letterhead's logo, the
// terms of repair orders and the note of estimates. The default has none of
// them; the logo's digest stays at "$.logo.sha256" of the stored form, where
// the backup looks for it.
struct DocumentSettings {
  std::optional<ImageRef> logo;
  std::optional<std::string> repair_order_terms;
  std::optional<std::string> estimate_note;

  // Both texts trimmed (blank becomes none), then checked: terms over 8,000
  // characters ("repair_order_terms", "too_long"), the note over 4,000
  // ("estimate_note", "too_long"). The logo passes unchanged.
  std::expected<DocumentSettings, ValidationErrors> normalized() const;

  friend bool operator==(const DocumentSettings&, const DocumentSettings&) = default;
};

inline constexpr std::string_view kDocumentSettingsKey = "documents.settings";

// JSON forms. The kinds and media types are their texts. DocumentFile is
// {"sha256", "size_bytes", "media_type"}; NewCaseDocument {"job_id",
// "issued_document_id", "kind", "title", "file_name", "file", "source"};
// CaseDocument one flat object "id", "organization_id", "job_id",
// "issued_document_id", "kind", "title", "file_name", the DocumentFile keys,
// "source", then the RecordMeta keys ("job_id" and "issued_document_id" may
// be missing when read; "source" is required, null included). ImageRef
// {"sha256", "media_type"} and DocumentSettings {"logo",
// "repair_order_terms", "estimate_note"} (each may be missing or null) are
// also read from arrays of their values.
void to_json(nlohmann::ordered_json& out, CaseDocumentKind kind);
void to_json(nlohmann::ordered_json& out, DocumentMediaType type);
void to_json(nlohmann::ordered_json& out, const DocumentFile& file);
void to_json(nlohmann::ordered_json& out, const NewCaseDocument& input);
void to_json(nlohmann::ordered_json& out, const CaseDocument& document);
void to_json(nlohmann::ordered_json& out, const ImageRef& image);
void to_json(nlohmann::ordered_json& out, const DocumentSettings& settings);
Result<void> read_json(const json::Node& in, CaseDocumentKind& out);
Result<void> read_json(const json::Node& in, DocumentMediaType& out);
Result<void> read_json(const json::Node& in, DocumentFile& out);
Result<void> read_json(const json::Node& in, NewCaseDocument& out);
Result<void> read_json(const json::Node& in, CaseDocument& out);
Result<void> read_json(const json::Node& in, ImageRef& out);
Result<void> read_json(const json::Node& in, DocumentSettings& out);

}  // namespace brenvolta_core::case_document

namespace brenvolta_core {
using case_document::CaseDocument;
using case_document::CaseDocumentKind;
using case_document::DocumentFile;
using case_document::DocumentMediaType;
using case_document::DocumentSettings;
using case_document::ImageRef;
using case_document::NewCaseDocument;
}  // namespace brenvolta_core
