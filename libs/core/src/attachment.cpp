/*
 * Describes photos attached to a job: detecting their type from the first bytes, checking their
 * data and converting them to and from JSON. A new attachment passes through create, which checks
 * the stored file, cleans the name and normalizes the details before the record is built. The name
 * tables serve both directions, since the text lookups and the JSON readers use the same entries.
 * File and detail fields are written by shared helpers, so they look the same alone and inside a
 * full attachment.
 */
#include <brenvolta_core/attachment.hpp>
#include <cstring>

#include "record_json.hpp"
#include "record_text.hpp"

namespace brenvolta_core::attachment {

namespace {

// as_str indexes this table with the enum value, so the entries must stay in the order of those
// values. The same table drives parse and read_json.
constexpr json::Variant<MediaType> kMediaTypes[] = {
    {MediaType::Jpeg, "image/jpeg"},
    {MediaType::Png, "image/png"},
    {MediaType::Webp, "image/webp"},
};

constexpr json::Variant<AttachmentKind> kKinds[] = {{AttachmentKind::Photo, "photo"}};

// The size limit of an imported file, 40 MiB.
constexpr std::uint64_t kMaxFileBytes = 41'943'040;

// Expects 64 hex digits, the text form of a 32-byte SHA-256 digest. Upper and lower case both
// pass, and the case is left as it is.
bool is_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Adds its keys to an object that already exists, which lets an attachment carry the file fields
// flat beside its own.
void write_file(nlohmann::ordered_json& out, const StoredFile& file) {
  out["sha256"] = file.sha256;
  out["size_bytes"] = file.size_bytes;
  out["media_type"] = file.media_type;
}

void write_details(nlohmann::ordered_json& out, const AttachmentDetails& details) {
  using record_json::or_null;
  out["panel"] = or_null(details.panel);
  out["caption"] = or_null(details.caption);
}

// The length is tested before memcmp, so a short head gives false instead of a read past its end.
// Looking for "WEBP" at offset 8 needs at least 12 bytes.
bool bytes_at(std::span<const std::uint8_t> head, std::size_t at, std::string_view expected) {
  return head.size() >= at + expected.size() &&
         std::memcmp(head.data() + at, expected.data(), expected.size()) == 0;
}

}  // namespace

// Goes by content alone, not by a file name or a declared type. WebP needs two matches because
// RIFF is a container that other formats also use; bytes 4 to 7 between them hold a size and are
// not compared.
std::optional<MediaType> MediaType::sniff(std::span<const std::uint8_t> head) {
  if (bytes_at(head, 0, "\xFF\xD8\xFF")) return MediaType::Jpeg;
  if (bytes_at(head, 0, "\x89PNG\r\n\x1A\n")) return MediaType::Png;
  if (bytes_at(head, 0, "RIFF") && bytes_at(head, 8, "WEBP")) return MediaType::Webp;
  return std::nullopt;
}

// Tells HEIF images apart, for which sniff has no result. The file type box has its tag at bytes 4
// to 7 and its main brand at bytes 8 to 11, and that brand must be one of those listed.
bool MediaType::is_heif(std::span<const std::uint8_t> head) {
  if (!bytes_at(head, 4, "ftyp")) return false;
  for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "mif1", "msf1"}) {
    if (bytes_at(head, 8, brand)) return true;
  }
  return false;
}

// The match is exact, so "IMAGE/PNG" or a type with parameters gives an empty optional.
std::optional<MediaType> MediaType::parse(std::string_view text) {
  for (const auto& v : kMediaTypes) {
    if (v.name == text) return v.value;
  }
  return std::nullopt;
}

std::string_view MediaType::as_str() const {
  return kMediaTypes[value_].name;
}

std::optional<AttachmentKind> AttachmentKind::parse(std::string_view text) {
  for (const auto& v : kKinds) {
    if (v.name == text) return v.value;
  }
  return std::nullopt;
}

std::string_view AttachmentKind::as_str() const {
  return kKinds[value_].name;
}

// Works on a copy and leaves this object unchanged. The caption is cleaned before it is measured,
// and the limit counts characters, not bytes; the panel is passed on as it is.
std::expected<AttachmentDetails, ValidationErrors> AttachmentDetails::normalized() const {
  AttachmentDetails out{panel, validation::clean(caption)};
  if (out.caption && record_text::char_count(*out.caption) > kMaxCaptionChars) {
    ValidationErrors errors;
    errors.add_too_long("caption", kMaxCaptionChars);
    return std::unexpected(std::move(errors));
  }
  return out;
}

// Problems with the file are collected and returned together, before the details are looked at. A
// caption that is too long is therefore reported only once digest and size are valid.
std::expected<Attachment, ValidationErrors> Attachment::create(const OperationContext& ctx,
                                                               const JobId& job_id,
                                                               std::string_view name,
                                                               StoredFile file,
                                                               const AttachmentDetails& details) {
  ValidationErrors errors;
  if (!is_hex_digest(file.sha256)) errors.add("sha256", "invalid");
  // Both ends are allowed: 1 byte and 41,943,040 bytes pass, 0 and 41,943,041 do not.
  if (file.size_bytes < 1 || file.size_bytes > kMaxFileBytes) {
    errors.add("size_bytes", "out_of_range");
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));

  std::string original_name = record_text::file_name_piece(name, kMaxOriginalNameChars);
  // A name of which nothing usable is left is replaced, not rejected, so the record has a file
  // name in any case.
  if (original_name.empty()) original_name = "foto";
  const AttachmentId id = AttachmentId::new_id();
  auto normalized = details.normalized();
  if (!normalized) return std::unexpected(std::move(normalized).error());
  return Attachment{id,
                    ctx.organization_id,
                    job_id,
                    AttachmentKind::Photo,
                    std::move(original_name),
                    std::move(file),
                    std::move(*normalized),
                    RecordMeta::created(ctx)};
}

void to_json(nlohmann::ordered_json& out, MediaType type) {
  out = std::string(type.as_str());
}

void to_json(nlohmann::ordered_json& out, const StoredFile& file) {
  out = nlohmann::ordered_json::object();
  write_file(out, file);
}

void to_json(nlohmann::ordered_json& out, AttachmentKind kind) {
  out = std::string(kind.as_str());
}

void to_json(nlohmann::ordered_json& out, const AttachmentDetails& details) {
  out = nlohmann::ordered_json::object();
  write_details(out, details);
}

// The file and detail fields are not nested but sit on the same level as the id. Since
// ordered_json keeps insertion order, the order of these statements is the order of the keys.
void to_json(nlohmann::ordered_json& out, const Attachment& attachment) {
  out = nlohmann::ordered_json::object();
  out["id"] = attachment.id;
  out["organization_id"] = attachment.organization_id;
  out["job_id"] = attachment.job_id;
  out["kind"] = attachment.kind;
  out["original_name"] = attachment.original_name;
  write_file(out, attachment.file);
  write_details(out, attachment.details);
  record::write_fields(out, attachment.meta);
}

Result<void> read_json(const json::Node& in, MediaType& out) {
  return json::read_enum(in, kMediaTypes, out);
}

Result<void> read_json(const json::Node& in, StoredFile& out) {
  return json::ObjectReader(in, "StoredFile")
      .required("sha256", out.sha256)
      .required("size_bytes", out.size_bytes)
      .required("media_type", out.media_type)
      .finish();
}

Result<void> read_json(const json::Node& in, AttachmentKind& out) {
  return json::read_enum(in, kKinds, out);
}

Result<void> read_json(const json::Node& in, AttachmentDetails& out) {
  return json::ObjectReader(in, "AttachmentDetails")
      .optional("panel", out.panel)
      .optional("caption", out.caption)
      .finish();
}

// Counterpart of the flat form above: the file and detail keys are read from the attachment's own
// object. The record's meta fields join the same reader after flatten, and finish comes last, when
// the fields have been declared.
Result<void> read_json(const json::Node& in, Attachment& out) {
  json::ObjectReader reader(in, "Attachment");
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("job_id", out.job_id)
      .required("kind", out.kind)
      .required("original_name", out.original_name)
      .required("sha256", out.file.sha256)
      .required("size_bytes", out.file.size_bytes)
      .required("media_type", out.file.media_type)
      .optional("panel", out.details.panel)
      .optional("caption", out.details.caption)
      .flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::attachment
