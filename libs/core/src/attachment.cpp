#include <brenvolta_core/attachment.hpp>
#include <cstring>

namespace brenvolta_core::attachment {

namespace {

constexpr json::Variant<MediaType> kMediaTypes[] = {
    {MediaType::Jpeg, "image/jpeg"},
    {MediaType::Png, "image/png"},
    {MediaType::Webp, "image/webp"},
};

bool bytes_at(std::span<const std::uint8_t> head, std::size_t at, std::string_view expected) {
  return head.size() >= at + expected.size() &&
         std::memcmp(head.data() + at, expected.data(), expected.size()) == 0;
}

}  // namespace

std::optional<MediaType> MediaType::sniff(std::span<const std::uint8_t> head) {
  if (bytes_at(head, 0, "\xFF\xD8\xFF")) return MediaType::Jpeg;
  if (bytes_at(head, 0, "\x89PNG\r\n\x1A\n")) return MediaType::Png;
  if (bytes_at(head, 0, "RIFF") && bytes_at(head, 8, "WEBP")) return MediaType::Webp;
  return std::nullopt;
}

bool MediaType::is_heif(std::span<const std::uint8_t> head) {
  if (!bytes_at(head, 4, "ftyp")) return false;
  for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "mif1", "msf1"}) {
    if (bytes_at(head, 8, brand)) return true;
  }
  return false;
}

std::optional<MediaType> MediaType::parse(std::string_view text) {
  for (const auto& v : kMediaTypes) {
    if (v.name == text) return v.value;
  }
  return std::nullopt;
}

std::string_view MediaType::as_str() const {
  return kMediaTypes[value_].name;
}

void to_json(nlohmann::ordered_json& out, MediaType type) {
  out = std::string(type.as_str());
}

void to_json(nlohmann::ordered_json& out, const StoredFile& file) {
  out = nlohmann::ordered_json::object();
  out["sha256"] = file.sha256;
  out["size_bytes"] = file.size_bytes;
  out["media_type"] = file.media_type;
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

}  // namespace brenvolta_core::attachment
