#pragma once

// The certificate authorities a libcurl transfer trusts, one rule for every
// TLS client of the program (mail, updates).

#include <curl/curl.h>

#include <filesystem>
#include <optional>

namespace brenvolta_desktop_lib {

// Makes `easy` verify the server against `ca_bundle` when given (tests that
// make their own authority), else against the system's authorities: where
// SSL_CERT_FILE or SSL_CERT_DIR is set and not empty, the file or the hashed
// folder it names stands in for the system's bundle or folder, as for other
// OpenSSL programs; unset, libcurl's defaults hold. Verification itself is
// left on; this only says whom it trusts.
void trust_authorities(CURL* easy, const std::optional<std::filesystem::path>& ca_bundle);

}  // namespace brenvolta_desktop_lib
