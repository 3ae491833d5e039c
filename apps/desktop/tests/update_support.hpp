#pragma once

// What the update tests make for themselves: a minisign key pair made with
// OpenSSL for one test (the private half never leaves the process),
// signatures in minisign's file form, and update packages written as tar
// archives with gzip.

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <array>
#include <brenvolta_desktop/text.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TestSigner {
 public:
  TestSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) {
      throw std::runtime_error("cannot make an Ed25519 key");
    }
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key, [](EVP_PKEY* k) { EVP_PKEY_free(k); });
    RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
  }

  // Signs as if with another key id (the key itself unchanged).
  void set_key_id(std::array<unsigned char, 8> id) { key_id_ = id; }

  // The Base64 text of the two-line public-key file.
  std::string public_key() const {
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
    const std::string line = "Ed" + bytes(key_id_.data(), key_id_.size()) + bytes(raw, sizeof raw);
    return base64("untrusted comment: minisign public key of a test\n" + base64(line) + "\n");
  }

  // The Base64 text of the four-line signature file over `data`; "ED"
  // signs the BLAKE2b-512 digest, "Ed" the bytes.
  std::string sign(std::string_view data, const std::string& trusted_comment,
                   bool prehashed = true) const {
    const std::string message = prehashed ? blake2b(data) : std::string(data);
    const std::string signature = raw_sign(message);
    const std::string line =
        std::string(prehashed ? "ED" : "Ed") + bytes(key_id_.data(), key_id_.size()) + signature;
    const std::string global = raw_sign(signature + trusted_comment);
    return base64("untrusted comment: signature from a test\n" + base64(line) +
                  "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n");
  }

  // The trusted comment that names `version`, as the publisher writes it.
  static std::string comment_for(const std::string& version) {
    return "timestamp:1765843200\tfile:kestrulan.tar.gz\tversion:" + version;
  }

 private:
  static std::string bytes(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
  }
  static std::string base64(std::string_view data) {
    return brenvolta_desktop_lib::text::base64(data);
  }
  static std::string blake2b(std::string_view data) {
    unsigned char digest[64];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr);
    return bytes(digest, size);
  }
  std::string raw_sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    return bytes(signature, size);
  }

  std::shared_ptr<EVP_PKEY> key_;  // shared by copies, which may take another id
  std::array<unsigned char, 8> key_id_{};
};

// One entry of a test archive; `type` is the tar type flag ('0' file, '5'
// folder, '2' symbolic link, '1' hard link, …).
struct TarEntry {
  std::string name;
  std::string data;  // a file's bytes
  char type = '0';
  std::string link;  // a link's target
  unsigned mode = 0644;
};

// A ustar archive of `entries`; a name longer than 100 bytes goes into a
// GNU long-name entry before its own.
inline std::string tar_archive(const std::vector<TarEntry>& entries) {
  const auto header = [](const std::string& name, char type, std::size_t size,
                         const std::string& link, unsigned mode) {
    std::string block(512, '\0');
    std::memcpy(block.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(block.data() + 100, 8, "%07o", mode);
    std::snprintf(block.data() + 108, 8, "%07o", 1000u);
    std::snprintf(block.data() + 116, 8, "%07o", 1000u);
    std::snprintf(block.data() + 124, 12, "%011zo", size);
    std::snprintf(block.data() + 136, 12, "%011o", 1765843200u);
    block[156] = type;
    std::memcpy(block.data() + 157, link.data(), std::min<std::size_t>(link.size(), 100));
    std::memcpy(block.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    std::snprintf(block.data() + 148, 8, "%06o", sum);
    return block;
  };
  const auto padded = [](std::string data) {
    data.resize((data.size() + 511) / 512 * 512, '\0');
    return data;
  };
  std::string out;
  for (const auto& entry : entries) {
    if (entry.name.size() > 100) {
      out += header("././@LongLink", 'L', entry.name.size() + 1, "", 0644);
      out += padded(entry.name + '\0');
    }
    out += header(entry.name, entry.type, entry.data.size(), entry.link, entry.mode);
    out += padded(entry.data);
  }
  out += std::string(1024, '\0');
  return out;
}

inline std::string gzip(std::string_view data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A gzip'd archive of `entries`.
inline std::string package_of(const std::vector<TarEntry>& entries) {
  return gzip(tar_archive(entries));
}
