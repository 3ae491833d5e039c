/*
 * Turns the JSON body of an update manifest into a `Release`, or into a text saying why it cannot
 * be used. A version, an address and a signature are required, while notes and date may be absent.
 * The package comes either from an entry under `platforms` or, without that member, from the top
 * level. The signature is only carried along here and not checked against anything.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/updater/manifest.hpp>
#include <nlohmann/json.hpp>

namespace brenvolta_desktop_lib::updater {

namespace {

using nlohmann::json;

// A text member; none when absent or null; an error for another type.
std::expected<std::optional<std::string>, std::string> text_member(const json& object,
                                                                   std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(fmt::format("`{}` is not a text", key));
  return std::optional<std::string>(it->get<std::string>());
}

std::unexpected<std::string> unreadable(std::string_view reason) {
  return std::unexpected(fmt::format("the update manifest cannot be read: {}", reason));
}

}  // namespace

std::expected<Release, std::string> read_manifest(std::string_view body,
                                                  std::span<const std::string> targets) {
  // With exceptions switched off, a syntax error yields a discarded value, which the next line
  // tests.
  const json manifest = json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return unreadable("not JSON");
  if (!manifest.is_object()) return unreadable("not a JSON object");

  Release release;
  auto version = text_member(manifest, "version");
  // `name` stands in only when `version` is absent or null. A `version` of another type keeps its
  // error and is reported.
  if (version && !*version) version = text_member(manifest, "name");
  if (!version) return unreadable(version.error());
  if (!*version) return unreadable("no version");
  // A view into `version`, so the check must finish before the string is moved out. For "v1.2.0"
  // the parser sees "1.2.0", but the release keeps "v1.2.0".
  std::string_view bare = **version;
  while (bare.starts_with('v')) bare.remove_prefix(1);
  if (auto parsed = app_context::parse_version(bare); !parsed) return unreadable(parsed.error());
  release.version = std::move(**version);

  auto notes = text_member(manifest, "notes");
  if (!notes) return unreadable(notes.error());
  release.notes = std::move(*notes);

  auto date = text_member(manifest, "pub_date");
  if (!date) return unreadable(date.error());
  if (*date) {
    const auto parsed = brenvolta_core::time::Timestamp::parse(**date);
    if (!parsed) return unreadable(fmt::format("`pub_date` {} is not an RFC 3339 time", **date));
    release.date = parsed->unix_seconds();
  }

  // Points into `manifest` and starts at the top level, the layout without `platforms`.
  const json* package = &manifest;
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    // Once `platforms` is present the top level is no longer a fallback; even a null value there
    // is an error.
    if (!platforms->is_object()) return unreadable("`platforms` is not an object");
    package = nullptr;
    // The order of `targets` is the order of preference, and the first complete entry wins.
    for (const auto& target : targets) {
      const auto entry = platforms->find(target);
      if (entry == platforms->end() || !entry->is_object()) continue;
      const auto url = text_member(*entry, "url");
      const auto signature = text_member(*entry, "signature");
      // An entry with a missing or mistyped member is passed over rather than reported. If the
      // first target has only a `url` and the second has both members, the second is taken.
      if (url && *url && signature && *signature) {
        package = &*entry;
        break;
      }
    }
    if (!package) {
      return std::unexpected(fmt::format(
          "the update manifest offers no package for the platforms {}", fmt::join(targets, ", ")));
    }
  }
  // A chosen platform entry has already passed these checks; they decide for the top-level layout,
  // where a missing member gets its own message.
  auto url = text_member(*package, "url");
  if (!url) return unreadable(url.error());
  if (!*url)
    return std::unexpected(std::string("the `url` field was not set on the updater response"));
  auto signature = text_member(*package, "signature");
  if (!signature) return unreadable(signature.error());
  if (!*signature) {
    return std::unexpected(
        std::string("the `signature` field was not set on the updater response"));
  }
  release.url = std::move(**url);
  release.signature = std::move(**signature);
  return release;
}

}  // namespace brenvolta_desktop_lib::updater
