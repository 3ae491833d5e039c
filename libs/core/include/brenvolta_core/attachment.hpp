#pragma once

#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The image files the system accepts as photos and stores content-addressed.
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

// MediaType is its MIME text; StoredFile the object {"sha256", "size_bytes",
// "media_type"}, all three required when read.
void to_json(nlohmann::ordered_json& out, MediaType type);
void to_json(nlohmann::ordered_json& out, const StoredFile& file);
Result<void> read_json(const json::Node& in, MediaType& out);
Result<void> read_json(const json::Node& in, StoredFile& out);

}  // namespace brenvolta_core::attachment

namespace brenvolta_core {
using attachment::MediaType;
using attachment::StoredFile;
}  // namespace brenvolta_core
