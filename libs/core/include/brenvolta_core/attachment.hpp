#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/pdr/panel.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The photos of a job and the image files the system accepts as photos and
// stores content-addressed.
namespace brenvolta_core::attachment {

// The accepted image types, recognized from the first bytes of a file. The
// text form (JSON, database) is the MIME type.
class MediaType {
 public:
  enum Value : std::uint8_t { Jpeg, Png, Webp };

  constexpr MediaType(Value value = Jpeg) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // The type the content begins with, from its first bytes (callers pass at
  // most 16): FF D8 FF is JPEG; the eight-byte PNG signature is PNG; "RIFF"
  // at 0-3 with "WEBP" at 8-11 is WebP (any other RIFF type is not). Anything
  // else, also too few bytes, gives none.
  static std::optional<MediaType> sniff(std::span<const std::uint8_t> head);
  // Whether the first bytes begin a HEIF or HEIC file: "ftyp" at 4-7 and a
  // major brand at 8-11 of heic, heix, heim, heis, hevc, mif1 or msf1.
  static bool is_heif(std::span<const std::uint8_t> head);
  // Exactly "image/jpeg", "image/png" or "image/webp"; none otherwise.
  static std::optional<MediaType> parse(std::string_view text);

  std::string_view as_str() const;

 private:
  Value value_;
};

// A file in the content-addressed store: its SHA-256 (64 lower-case hex
// digits, the file's name), its length and the sniffed image type.
struct StoredFile {
  std::string sha256;
  std::uint64_t size_bytes = 0;
  MediaType media_type;

  friend bool operator==(const StoredFile&, const StoredFile&) = default;
};

// What an attachment is; the one kind is a photo, text "photo".
class AttachmentKind {
 public:
  enum Value : std::uint8_t { Photo };

  constexpr AttachmentKind(Value value = Photo) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exactly "photo"; none otherwise.
  static std::optional<AttachmentKind> parse(std::string_view text);
  std::string_view as_str() const;

 private:
  Value value_;
};

// The longest caption, in characters.
inline constexpr std::size_t kMaxCaptionChars = 500;
// The longest original name, in characters.
inline constexpr std::size_t kMaxOriginalNameChars = 200;

// The editable part of a photo: the panel it shows (none for a general
// photo) and a free caption.
struct AttachmentDetails {
  std::optional<pdr::Panel> panel;
  std::optional<std::string> caption;

  // The caption trimmed (blank becomes none), then at most 500 characters,
  // else ("caption", "too_long"). The panel is kept as it is.
  std::expected<AttachmentDetails, ValidationErrors> normalized() const;

  friend bool operator==(const AttachmentDetails&, const AttachmentDetails&) = default;
};

// The photo of a job. Invariants of a stored one: the digest is 64 hex
// digits, the size 1 to 41,943,040 bytes, the details normalized, the kind
// Photo. Only the details and the archive state change after creation (with
// version and update stamps); the file, the job and the name never do.
struct Attachment {
  AttachmentId id;
  OrganizationId organization_id;
  JobId job_id;
  AttachmentKind kind;
  std::string original_name;
  StoredFile file;
  AttachmentDetails details;
  RecordMeta meta;

  // The new photo record of an imported file. The file is checked first:
  // ("sha256", "invalid") unless 64 hex digits of either case,
  // ("size_bytes", "out_of_range") outside 1 to 41,943,040, both reported
  // together and nothing else checked then. The name is reduced to its last
  // path piece without control characters and cut to 200 characters ("foto"
  // when nothing is left; nothing is trimmed); then the details are
  // normalized. Fresh id, the context's organization and creation stamps.
  static std::expected<Attachment, ValidationErrors> create(const OperationContext& ctx,
                                                            const JobId& job_id,
                                                            std::string_view name, StoredFile file,
                                                            const AttachmentDetails& details);

  friend bool operator==(const Attachment&, const Attachment&) = default;
};

// JSON forms. MediaType is its MIME text and AttachmentKind "photo";
// StoredFile the object {"sha256", "size_bytes", "media_type"}, all three
// required when read; AttachmentDetails {"panel", "caption"}, both written
// (null when absent), both optional when read; Attachment one flat object
// "id", "organization_id", "job_id", "kind", "original_name", the StoredFile
// keys, the AttachmentDetails keys, then the RecordMeta keys. Each is also
// read from an array of its fields in order.
void to_json(nlohmann::ordered_json& out, MediaType type);
void to_json(nlohmann::ordered_json& out, const StoredFile& file);
void to_json(nlohmann::ordered_json& out, AttachmentKind kind);
void to_json(nlohmann::ordered_json& out, const AttachmentDetails& details);
void to_json(nlohmann::ordered_json& out, const Attachment& attachment);
Result<void> read_json(const json::Node& in, MediaType& out);
Result<void> read_json(const json::Node& in, StoredFile& out);
Result<void> read_json(const json::Node& in, AttachmentKind& out);
Result<void> read_json(const json::Node& in, AttachmentDetails& out);
Result<void> read_json(const json::Node& in, Attachment& out);

}  // namespace brenvolta_core::attachment

namespace brenvolta_core {
using attachment::Attachment;
using attachment::AttachmentDetails;
using attachment::AttachmentKind;
using attachment::MediaType;
using attachment::StoredFile;
}  // namespace brenvolta_core
