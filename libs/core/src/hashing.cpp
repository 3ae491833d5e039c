/*
 * Computes SHA-256 digests as lowercase hex, either of a whole text in one call or piece by piece
 * through Sha256. Both ways end in the same hex conversion.
 */
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <brenvolta_core/hashing.hpp>
#include <memory>

namespace brenvolta_core::hashing {

namespace {

std::string hex(const std::array<unsigned char, SHA256_DIGEST_LENGTH>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    // The high half of the byte comes first, so 0xAF becomes "af".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  // One digest context per thread, the algorithm looked up once: OpenSSL's
  // one-shot SHA256() fetches both anew on every call, which costs more than
  // hashing a short text.
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                                 EVP_MD_CTX_free);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  unsigned int length = 0;
  // If the fetch, the context or a step fails, the one-shot function hashes the whole input again
  // and overwrites whatever the digest holds.
  if (kSha256 == nullptr || ctx == nullptr ||
      EVP_DigestInit_ex2(ctx.get(), kSha256, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) {
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  }
  return hex(digest);
}

// Owns the OpenSSL context; copying is deleted because two owners would free it twice.
struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  State() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
// Defined here because unique_ptr can delete State only where the type is complete.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view piece) {
  EVP_DigestUpdate(state_->ctx, piece.data(), piece.size());
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest.data(), &length);
  // Starts a new hash at once, so the next update() belongs to a fresh digest and not to the
  // finished one.
  EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
  return hex(digest);
}

}  // namespace brenvolta_core::hashing
