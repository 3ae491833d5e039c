/*
 * Checks a downloaded package against a minisign signature, using OpenSSL for Ed25519 and BLAKE2b.
 * Key and signature both arrive as Base64 around a whole minisign file, whose own lines hold
 * Base64 again, so each is decoded twice. A parsed key goes into `verify`, which returns the
 * trusted comment only after both the package signature and the signature over that comment hold.
 * The version test reads the comment without verifying it, so it should be given only what
 * `verify` returned.
 */
#include <openssl/evp.h>

#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_desktop/updater/minisign.hpp>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace brenvolta_desktop_lib::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The lines of a minisign file, without line ends; a final line feed ends
// the last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the decoded file must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `sig` must point to 64 bytes. The message goes in by one call and no digest is named, because
// OpenSSL offers Ed25519 only as a one-shot operation that does its own hashing.
bool ed25519_verify(const PublicKey& key, std::string_view message, const unsigned char* sig) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match; 0 and negative results both count as a failed check.
  return EVP_DigestVerify(ctx.get(), sig, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Returns the 64 raw digest bytes, not hexadecimal text, since these bytes are the message that
// gets verified.
std::optional<std::string> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string_view without_leading_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_text) {
  const auto file = text::from_base64(base64_text);
  if (!file) return std::unexpected(std::string("the update public key is not Base64 text"));
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected(std::string("the update public key is not a minisign public key"));
  }
  const auto raw = text::from_base64(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and the 32-byte Ed25519 key, hence
  // the offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return std::unexpected(std::string("the update public key is not an Ed25519 minisign key"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_base64,
                                               std::string_view data) {
  const auto unreadable = [] {
    return std::unexpected(std::string("the package signature is not a minisign signature"));
  };
  const auto file = text::from_base64(signature_base64);
  if (!file) return unreadable();
  const auto lines = lines_of(*file);
  // Exactly four lines: untrusted comment, package signature, trusted comment, and the global
  // signature that covers the comment.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return unreadable();
  }
  const auto signature = text::from_base64(lines[1]);
  const auto global = text::from_base64(lines[3]);
  // 74 bytes are the 2-byte tag, the 8-byte key id and a 64-byte signature; the global one is a
  // bare 64-byte signature.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) {
    return unreadable();
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  // "Ed" signs the package bytes themselves, "ED" their BLAKE2b-512 digest.
  if (algorithm != "Ed" && algorithm != "ED") {
    return std::unexpected("unsupported signature algorithm " + std::string(algorithm));
  }
  // The key id is no proof of anything; comparing it first gives a clearer message than a failed
  // signature would.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return std::unexpected(
        std::string("the package was signed with another key than the update public key"));
  }
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);
  std::optional<std::string> digest;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return std::unexpected(std::string("cannot compute the package digest"));
  }
  if (!ed25519_verify(key, digest ? std::string_view(*digest) : data, sig)) {
    return std::unexpected(std::string("the package signature does not match the package"));
  }
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment without its marker.
  // That ties the comment to this very package signature, so one taken from another release fails
  // here.
  std::string signed_part(signature->data() + 10, 64);
  signed_part.append(comment);
  if (!ed25519_verify(key, signed_part, reinterpret_cast<const unsigned char*>(global->data()))) {
    return std::unexpected(
        std::string("the trusted comment of the package signature has been changed"));
  }
  // Copied because `comment` is a view into the local `file`.
  return std::string(comment);
}

// Walks the tab-separated items of the comment until one names the wanted version. "timestamp:1",
// a tab and "version:v1.2.0" match "1.2.0"; a comment without a version item gives false.
bool signed_version_matches(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kItem = "version:";
  while (true) {
    const auto tab = trusted_comment.find('\t');
    const std::string_view item = trusted_comment.substr(0, tab);
    if (item.starts_with(kItem)) {
      const std::string_view named = item.substr(kItem.size());
      const auto a = app_context::parse_version(without_leading_v(named));
      const auto b = app_context::parse_version(without_leading_v(version));
      // When both sides parse, the parsed versions are compared, so a leading `v` makes no
      // difference. Otherwise the texts must be identical, `v` included.
      if (a && b ? *a == *b : named == version) return true;
    }
    // Without a further tab this was the last item; a version item that did not match does not end
    // the search before that.
    if (tab == std::string_view::npos) return false;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace brenvolta_desktop_lib::updater
