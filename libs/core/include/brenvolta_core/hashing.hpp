#pragma once

#include <string>
#include <string_view>

namespace brenvolta_core::hashing {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits. The one place that
// hashes: request hashes, migration checksums, snapshot and file hashes.
std::string sha256_hex(std::string_view bytes);

}  // namespace brenvolta_core::hashing
