#include "curl_authorities.hpp"

#include <openssl/x509.h>

#include <cstdlib>

namespace brenvolta_desktop_lib {

namespace {

// The value of the environment variable `name`, or nullptr when unset or
// empty.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

void trust_authorities(CURL* easy, const std::optional<std::filesystem::path>& ca_bundle) {
  // libcurl copies the texts it is given.
  if (ca_bundle && !ca_bundle->empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca_bundle->c_str());
    return;
  }
  if (const char* file = environment(X509_get_default_cert_file_env())) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  }
  if (const char* folder = environment(X509_get_default_cert_dir_env())) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, folder);
  }
}

}  // namespace brenvolta_desktop_lib
