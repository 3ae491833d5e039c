/*
 * Fetches one https address into memory with libcurl, within limits on size, time and redirects. A
 * single easy handle serves all hops; its header and body callbacks fill a shared `Transfer`,
 * which is cleared before each request. Redirects are followed by a loop here rather than by
 * libcurl, so each target passes the same scheme, deadline and stop checks. An answer with an
 * error status is still returned as a response, and the caller has to look at `status`.
 */
#include <curl/curl.h>
#include <fmt/format.h>

#include <brenvolta_desktop/updater/https.hpp>
#include <memory>

#include "curl_authorities.hpp"
#include "curl_stop.hpp"

namespace brenvolta_desktop_lib::updater {

namespace {

constexpr int kMaxRedirects = 5;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Shared by `https_get` and its two callbacks. The pointers are borrowed; they stay valid because
// the transfer runs inside that call.
struct Transfer {
  CURL* easy = nullptr;
  const HttpsOptions* options = nullptr;
  const ChunkCallback* on_chunk = nullptr;
  HttpsResponse response;
  bool too_large = false;
};

bool successful(long status) {
  return status >= 200 && status <= 299;
}

// Gets one header line per call, without a terminating null. The full size must be returned, as
// libcurl takes another number for a failure.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // A status line starts every answer (also the interim ones).
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found" leaves "404 Not Found" after the first blank and "Not Found" after
    // the second. The `min` calls keep a line without a blank within bounds and give an empty
    // reason.
    std::string_view rest = line.substr(std::min(line.find(' '), line.size()));
    rest.remove_prefix(std::min<std::size_t>(1, rest.size()));
    const auto blank = rest.find(' ');
    std::string_view reason =
        blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) {
      reason.remove_suffix(1);
    }
    transfer.response.reason = std::string(reason);
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  // Bodies of redirects and errors are dropped but reported as consumed, so the transfer ends
  // normally and its status can be read.
  if (!successful(status)) return n;
  // Counts what really arrives, which also covers answers that declare no length. Returning 0
  // makes libcurl abort with a write error, and `too_large` records the real cause.
  if (transfer.response.body.size() + n > transfer.options->max_bytes) {
    transfer.too_large = true;
    return 0;
  }
  transfer.response.body.append(data, n);
  if (*transfer.on_chunk) {
    // libcurl reports -1 for an unknown length, which reaches the callback as no value.
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    (*transfer.on_chunk)(n, length >= 0
                                ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                : std::nullopt);
  }
  return n;
}

bool is_https(const char* url) {
  return curl_strnequal(url, "https://", 8) != 0;
}

}  // namespace

std::string stopped_text(const std::string& url) {
  return fmt::format("the request for {} was stopped because the program is closing", url);
}

std::expected<HttpsResponse, std::string> https_get(const std::string& url,
                                                    const HttpsOptions& options,
                                                    const ChunkCallback& on_chunk) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("the http client cannot be started"));
  CURL* e = easy.get();
  Transfer transfer;
  transfer.easy = e;
  transfer.options = &options;
  transfer.on_chunk = &on_chunk;
  char error_text[CURL_ERROR_SIZE] = {};

  // Keeps libcurl from using signals for its time-outs, since signal handling belongs to the whole
  // process and not to one thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  // With this off, a redirect comes back as an ordinary answer for the loop below to judge.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands a certificate that matches the host name, on top of the chain check by
  // VERIFYPEER.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  trust_authorities(e, options.ca_bundle);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Kestrulan updater");
  // Stops a transfer early when the declared length is over the limit; `on_body` checks the bytes
  // themselves.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  // Together with the next option this ends a stalled transfer: one slower than `low_speed_bytes`
  // per second for `low_speed_time`.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.low_speed_bytes));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  abort_on_stop(e, options.stop);

  // The total time-out holds for all redirects together.
  const auto deadline = std::chrono::steady_clock::now() +
                        options.total_timeout.value_or(std::chrono::milliseconds::zero());
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (!is_https(address.c_str())) {
      return std::unexpected(fmt::format("only https addresses are accepted: {}", address));
    }
    if (options.total_timeout) {
      // Rounded up so that a remaining 0.4 ms becomes 1 ms. A value of 0 would tell libcurl to set
      // no time-out at all, so an expired deadline must return before the option is set.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return std::unexpected(
            fmt::format("no answer from {} within {} ms", url, options.total_timeout->count()));
      }
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    if (options.stop.stop_requested()) return std::unexpected(stopped_text(address));
    // Cleared on each hop so that a message or body from an earlier request cannot show up in this
    // one's result.
    error_text[0] = '\0';
    transfer.response = {};
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    const CURLcode code = curl_easy_perform(e);
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(stopped_text(address));
    // Must come before the general error check, which would report the abort by `on_body` as a
    // plain write error.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return std::unexpected(
          fmt::format("the answer of {} is larger than {} bytes", address, options.max_bytes));
    }
    if (code != CURLE_OK) {
      return std::unexpected(error_text[0] != '\0' ? std::string(error_text)
                                                   : std::string(curl_easy_strerror(code)));
    }
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    const char* location = nullptr;
    // Even with following turned off, libcurl gives the absolute address it would have gone to, or
    // null when there is none. The string belongs to the handle and is copied into `address`
    // before the next request.
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    if (transfer.response.status < 300 || transfer.response.status > 399 || !location) {
      return std::move(transfer.response);
    }
    if (!is_https(location)) {
      return std::unexpected(
          fmt::format("{} redirects to {}, which is not an https address", address, location));
    }
    // `hop` starts at 0, so at most five requests are sent: four redirects are followed and a
    // fifth is refused.
    if (hop + 1 >= kMaxRedirects) {
      return std::unexpected(fmt::format("too many redirects from {}", url));
    }
    address = location;
  }
}

}  // namespace brenvolta_desktop_lib::updater
