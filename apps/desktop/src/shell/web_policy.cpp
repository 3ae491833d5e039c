/*
 * Holds the checks on addresses, transport requests and language tags. They are pure functions of
 * their arguments and refuse whatever does not match. transport_allowed builds on is_own_address,
 * and opener_may_open on the scheme parser.
 */
#include <brenvolta_desktop/shell/web_policy.hpp>
#include <cctype>
#include <string>

namespace brenvolta_desktop_lib::web_policy {

namespace {

// The scheme of `uri` in lower case, or empty when it has none.
std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    // A scheme starts with a letter; digits, '+', '-' and '.' may only follow. "1a:" therefore has
    // no scheme.
    const bool allowed =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

}  // namespace

bool is_own_address(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  const auto rest = uri.substr(kOrigin.size());
  // The origin must end where it matched; otherwise an address with a longer host that merely
  // begins with it would pass.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool opener_may_open(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  // An address without a scheme yields an empty string and is refused.
  return scheme == "https" || scheme == "http" || scheme == "mailto";
}

bool transport_allowed(bool from_main_view, std::string_view page_uri,
                       std::optional<std::string_view> origin) {
  if (!from_main_view || !is_own_address(page_uri)) return false;
  // A missing origin is accepted because the page's address has already been checked; one that is
  // given must match exactly.
  return !origin || *origin == kOrigin;
}

// Accepts two or three lower-case letters, optionally with a hyphen and two upper-case ones: "de"
// and "de-AT" pass, "DE", "de-at" and "de-" do not.
bool is_language_tag(std::string_view tag) {
  const auto all = [](std::string_view text, auto test) {
    for (const char c : text) {
      if (!test(c)) return false;
    }
    return true;
  };
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto hyphen = tag.find('-');
  const auto language = tag.substr(0, hyphen);
  if (language.size() < 2 || language.size() > 3 || !all(language, lower)) return false;
  if (hyphen == std::string_view::npos) return true;
  const auto region = tag.substr(hyphen + 1);
  return region.size() == 2 && all(region, upper);
}

}  // namespace brenvolta_desktop_lib::web_policy
