#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace brenvolta_core::hashing {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits. The one place that
// hashes: request hashes, migration checksums, snapshot and file hashes.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of data that arrives in pieces (a file streamed from disk).
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view piece);
  // The digest of everything given so far as 64 lower-case hex digits; the
  // hasher starts anew afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brenvolta_core::hashing
