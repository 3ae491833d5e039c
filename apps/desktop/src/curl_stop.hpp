#pragma once

// A libcurl transfer that ends when a stop is requested.

#include <curl/curl.h>

#include <stop_token>

namespace brenvolta_desktop_lib {

// Makes the transfer of `easy` abort with CURLE_ABORTED_BY_CALLBACK once
// `stop` is requested: libcurl asks at least once a second while the
// transfer runs, also while it waits. `stop` is borrowed for as long as the
// handle transfers.
inline void abort_on_stop(CURL* easy, const std::stop_token& stop) {
  constexpr auto on_progress = [](void* user, curl_off_t, curl_off_t, curl_off_t,
                                  curl_off_t) -> int {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
  };
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION,
                   static_cast<curl_xferinfo_callback>(on_progress));
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &stop);
}

}  // namespace brenvolta_desktop_lib
