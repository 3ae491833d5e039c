#pragma once

// The updater: made anew for every check with one endpoint (the update
// manifest address) and the update-signature public key. It fetches the
// manifest, compares versions, downloads the package with a callback per
// chunk and verifies the package's minisign signature and signed version
// before handing the bytes back. Installing them is package.hpp.

#include <brenvolta_desktop/updater/https.hpp>
#include <brenvolta_desktop/updater/manifest.hpp>
#include <brenvolta_desktop/updater/minisign.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::updater {

// The most bytes of a manifest and of a package.
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::size_t kMaxPackageBytes = std::size_t{256} << 20;

// The package target names, preferred first: "linux-x86_64-folder" only when
// the program runs from an installed program folder, then "linux-x86_64"
// (with the build's processor architecture).
std::vector<std::string> package_targets(bool installed);

// How long the updater waits on the update service. The manifest request
// ends after `manifest` in all; the package download when it moves fewer
// than `package_bytes_per_second` for `package_stall`, however long it
// takes otherwise (its size is capped).
struct UpdateTimeouts {
  std::chrono::milliseconds manifest{30'000};
  std::size_t package_bytes_per_second = 1024;
  std::chrono::seconds package_stall{30};
};

// What the application gives the updater.
struct UpdaterConfig {
  std::string endpoint;    // the update manifest address; empty: none configured
  std::string public_key;  // Base64 text of the minisign public-key file
  std::vector<std::string> targets = package_targets(false);
  // Certificate authorities in place of the system's (tests only).
  std::optional<std::filesystem::path> ca_bundle;
  // Shorter only in tests.
  UpdateTimeouts timeouts;
};

// The update service address and public key this build was given (the
// address empty unless the build sets one).
UpdaterConfig built_in_config();

struct Updater {
  std::string endpoint;
  PublicKey key;
  std::vector<std::string> targets;
  std::optional<std::filesystem::path> ca_bundle;
  UpdateTimeouts timeouts;
};

// An update found by check().
struct Update {
  std::string current_version;
  Release release;
};

// Reads `address` as an absolute address; the error is the parse error's
// text.
std::expected<std::string, std::string> parse_address(std::string_view address);

// An updater for `endpoint` with the configuration's key. Refused: an
// endpoint whose scheme is not "https", an unreadable public key.
std::expected<Updater, std::string> make_updater(const std::string& endpoint,
                                                 const UpdaterConfig& config);

// Fetches the manifest: nothing when the service answers 204 or offers no
// version greater than `current_version`; an update otherwise. The error
// is the reason (unreachable, no whole answer within the time-out, another
// status, an unreadable manifest, no package for the targets, `stop`
// requested: stopped_text).
std::expected<std::optional<Update>, std::string> check(const Updater& updater,
                                                        std::string_view current_version,
                                                        std::stop_token stop = {});

// Downloads the update's package, calling `on_chunk` per chunk, then
// verifies its signature with the key and that the trusted comment names
// the release's version. Answers the package bytes. A status outside 200
// to 299 fails with "Download request failed with status: {code} {reason}";
// a download that stalls fails with the transfer's error, one stopped by
// `stop` with stopped_text.
std::expected<std::string, std::string> download(const Updater& updater, const Update& update,
                                                 const ChunkCallback& on_chunk,
                                                 std::stop_token stop = {});

}  // namespace brenvolta_desktop_lib::updater
