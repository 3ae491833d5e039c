#pragma once

// Minisign signatures of update packages: the public key and the signature
// in their Base64 text forms (each the Base64 of the whole minisign file),
// and the check of a package against them. Ed25519 throughout; a signature
// of algorithm "Ed" signs the bytes themselves, one of "ED" their
// BLAKE2b-512 digest. Every signature also carries a trusted comment, bound
// to it by a global signature over the signature and the comment.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads the Base64 text of a two-line minisign public-key file ("untrusted
// comment: …", then the Base64 of "Ed", key id and key). The error says
// what is wrong.
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text);

// Verifies `data` against the Base64 text of a four-line minisign signature
// file (untrusted comment, signature, "trusted comment: …", global
// signature) and answers the trusted comment. Refused: an unreadable
// signature, a key id other than the key's, a signature that does not match
// the data, a global signature that does not match the trusted comment.
std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_base64,
                                               std::string_view data);

// Whether `trusted_comment` names `version` as its signed version: one of
// its tab-separated items is "version:" followed by the version. When both
// texts, without their leading "v" characters, read as semantic versions
// they must be equal as such; otherwise equal byte for byte.
bool signed_version_matches(std::string_view trusted_comment, std::string_view version);

}  // namespace brenvolta_desktop_lib::updater
