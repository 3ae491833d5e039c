/*
 * Asks an update service over HTTPS for a newer version and fetches the package it names.
 * make_updater turns the settings into an Updater, which check and download both take. check
 * returns an error, an empty optional when there is nothing newer, or an Update; download needs
 * that Update for the address, signature and version of the package. The bytes are returned only
 * after their signature and the version named in it have been checked.
 */
#include <curl/curl.h>
#include <fmt/format.h>

#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/updater/updater.hpp>
#include <brenvolta_desktop/version.hpp>
#include <memory>

// The build's update settings (CMake: KESTRULAN_UPDATE_ENDPOINT and
// KESTRULAN_UPDATE_PUBLIC_KEY); both empty unless the build sets them.
#ifndef KESTRULAN_UPDATE_ENDPOINT
#define KESTRULAN_UPDATE_ENDPOINT ""
#endif
#ifndef KESTRULAN_UPDATE_PUBLIC_KEY
#define KESTRULAN_UPDATE_PUBLIC_KEY ""
#endif

namespace brenvolta_desktop_lib::updater {

namespace {

// Lets each early return in parse_address free the curl handle.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Text handed out by curl must go back through curl_free, not delete.
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string status_text(const HttpsResponse& response) {
  return response.reason.empty() ? std::to_string(response.status)
                                 : fmt::format("{} {}", response.status, response.reason);
}

// Strips the prefix from both sides of the comparison in check, so "v1.2.0" and "1.2.0" are the
// same version.
std::string_view bare(std::string_view version) {
  while (version.starts_with('v')) version.remove_prefix(1);
  return version;
}

HttpsOptions manifest_options(const Updater& updater, std::stop_token stop) {
  HttpsOptions options;
  options.stop = std::move(stop);
  options.ca_bundle = updater.ca_bundle;
  options.max_bytes = kMaxManifestBytes;
  options.total_timeout = updater.timeouts.manifest;
  return options;
}

// Sets no total time, unlike the manifest request, because a large package may rightly take long
// on a slow line; a minimum rate over a period is given instead.
HttpsOptions package_options(const Updater& updater, std::stop_token stop) {
  HttpsOptions options;
  options.stop = std::move(stop);
  options.ca_bundle = updater.ca_bundle;
  options.max_bytes = kMaxPackageBytes;
  options.low_speed_bytes = updater.timeouts.package_bytes_per_second;
  options.low_speed_time = updater.timeouts.package_stall;
  return options;
}

}  // namespace

std::vector<std::string> package_targets(bool installed) {
  std::vector<std::string> targets;
  const std::string platform = fmt::format("linux-{}", build_arch());
  // The more specific name comes first: if build_arch() gives "x86_64", the list is
  // "linux-x86_64-folder", then "linux-x86_64".
  if (installed) targets.push_back(platform + "-folder");
  targets.push_back(platform);
  return targets;
}

// Fills in the address and key only; targets, certificates and timeouts keep their defaults until
// a caller sets them.
UpdaterConfig built_in_config() {
  UpdaterConfig config;
  config.endpoint = KESTRULAN_UPDATE_ENDPOINT;
  config.public_key = KESTRULAN_UPDATE_PUBLIC_KEY;
  return config;
}

std::expected<std::string, std::string> parse_address(std::string_view address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::unexpected(std::string("out of memory"));
  // curl needs NUL-terminated text, which a string_view does not promise.
  const std::string text(address);
  // Without flags curl supplies no missing scheme, so an address that lacks one is refused.
  if (const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
      set != CURLUE_OK) {
    return std::unexpected(fmt::format("{}: {}", curl_url_strerror(set), text));
  }
  char* normal = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &normal, 0) != CURLUE_OK) {
    return std::unexpected(fmt::format("not an absolute address: {}", text));
  }
  std::unique_ptr<char, TextDeleter> owned(normal);
  return std::string(normal);
}

std::expected<Updater, std::string> make_updater(const std::string& endpoint,
                                                 const UpdaterConfig& config) {
  if (!endpoint.starts_with("https://")) {
    return std::unexpected(fmt::format("the update service address must use https: {}", endpoint));
  }
  auto key = parse_public_key(config.public_key);
  if (!key) return std::unexpected(std::move(key).error());
  return Updater{endpoint, *key, config.targets, config.ca_bundle, config.timeouts};
}

std::expected<std::optional<Update>, std::string> check(const Updater& updater,
                                                        std::string_view current_version,
                                                        std::stop_token stop) {
  auto response = https_get(updater.endpoint, manifest_options(updater, std::move(stop)));
  if (!response) return std::unexpected(std::move(response).error());
  // No content means no update, and must be handled before the manifest is read, as there is no
  // body to parse.
  if (response->status == 204) return std::optional<Update>();
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(
        fmt::format("the update service answered with status {}", status_text(*response)));
  }
  auto release = read_manifest(response->body, updater.targets);
  if (!release) return std::unexpected(std::move(release).error());
  const auto offered = app_context::parse_version(bare(release->version));
  const auto running = app_context::parse_version(bare(current_version));
  // If neither version can be parsed, the error of the offered one is reported.
  if (!offered || !running) {
    return std::unexpected(!offered ? offered.error() : running.error());
  }
  // An equal or older version is no update, so a service that still offers an old release does not
  // cause a downgrade.
  if (app_context::compare_versions(*offered, *running) <= 0) return std::optional<Update>();
  return std::optional<Update>(Update{std::string(current_version), std::move(*release)});
}

std::expected<std::string, std::string> download(const Updater& updater, const Update& update,
                                                 const ChunkCallback& on_chunk,
                                                 std::stop_token stop) {
  // The chunk callback goes to the transfer, which ends before the signature is checked, so
  // progress says nothing yet about whether the package will be accepted.
  auto response =
      https_get(update.release.url, package_options(updater, std::move(stop)), on_chunk);
  if (!response) return std::unexpected(std::move(response).error());
  // Tested before the signature, so that an error page is reported by its status and not as a
  // badly signed package.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(
        fmt::format("Download request failed with status: {}", status_text(*response)));
  }
  auto comment = verify(updater.key, update.release.signature, response->body);
  if (!comment) return std::unexpected(std::move(comment).error());
  // A valid signature alone would also fit an older package served under a newer number; the
  // signed comment ties the bytes to the version that was offered.
  if (!signed_version_matches(*comment, update.release.version)) {
    return std::unexpected(
        fmt::format("the package signature does not name the version {}", update.release.version));
  }
  // The body is a member of the response and would be copied without the explicit move.
  return std::move(response->body);
}

}  // namespace brenvolta_desktop_lib::updater
