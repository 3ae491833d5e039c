#pragma once

// The update manifest that the update service serves: a JSON object with
// "version" (or "name"), optional "notes" and "pub_date" (RFC 3339), and the
// package either under "platforms" (target name → {"url", "signature"}) or
// as "url" and "signature" of the object itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::updater {

// One release as a manifest describes it.
struct Release {
  std::string version;               // as written
  std::optional<std::int64_t> date;  // Unix seconds, fractions dropped
  std::optional<std::string> notes;
  std::string url;        // the package address
  std::string signature;  // Base64 text of the package's minisign signature
};

// Reads a manifest. With "platforms", the entry of the first of `targets`
// that holds both "url" and "signature" is taken. The error is the reason
// the manifest cannot be used (not JSON, a version that is not a semantic
// version, a "pub_date" that is not RFC 3339, no package for `targets`, a
// missing url or signature).
std::expected<Release, std::string> read_manifest(std::string_view body,
                                                  std::span<const std::string> targets);

}  // namespace brenvolta_desktop_lib::updater
