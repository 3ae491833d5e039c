#pragma once

// GET over https through libcurl, for the update manifest and the package.
// Only https is spoken, also after a redirect (a redirect to http is
// refused); the server certificate is verified against the system's
// certificate authorities for the host (where SSL_CERT_FILE or SSL_CERT_DIR
// is set, it names the bundle file or the folder in place of the system's,
// as for other OpenSSL programs); the body is capped and the time bounded.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace brenvolta_desktop_lib::updater {

struct HttpsOptions {
  // Certificate authorities trusted in place of the system's: set only by
  // tests, which make their own authority.
  std::optional<std::filesystem::path> ca_bundle;
  // The longest wait for the connection (TLS handshake included).
  std::chrono::seconds connect_timeout{30};
  // The whole request, connecting included, ends after this long; none:
  // only the speed below bounds it.
  std::optional<std::chrono::milliseconds> total_timeout;
  // The transfer ends when it moves fewer than `low_speed_bytes` a second
  // for `low_speed_time` (waiting for the answer included).
  std::size_t low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  // The most body bytes accepted; a longer answer (or one whose
  // Content-Length says so) fails.
  std::size_t max_bytes = 0;
  // Once requested (the program closes), no request starts and a running
  // one is aborted within about a second; either fails with the text of
  // stopped_text.
  std::stop_token stop;
};

// The failure of a request stopped because the program closes.
std::string stopped_text(const std::string& url);

struct HttpsResponse {
  long status = 0;
  std::string reason;  // the status line's reason phrase; empty when none
  std::string body;    // collected only for a status from 200 to 299
};

// Called for every chunk of a successful answer's body with the chunk's
// length and the body length from Content-Length (none when missing).
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// One GET of `url`. Any answer that arrives is a response, whatever its
// status; the error is the reason no answer could be had (connection, TLS,
// a redirect off https, the size cap, a time-out).
std::expected<HttpsResponse, std::string> https_get(const std::string& url,
                                                    const HttpsOptions& options,
                                                    const ChunkCallback& on_chunk = {});

}  // namespace brenvolta_desktop_lib::updater
