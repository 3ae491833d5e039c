#pragma once

// What the main window's web view may do: it shows only the application's
// own page, served through the application's own URI scheme; links the page
// opens in a new window go to the system's default application when they are
// web or mail addresses; the command transport answers only that page; and
// the page's interface language becomes the web view's, so that the view's
// own date and time fields follow it.

#include <optional>
#include <string_view>

namespace brenvolta_desktop_lib::web_policy {

// The application's URI scheme and the origin of its page.
inline constexpr std::string_view kScheme = "kestrulan";
inline constexpr std::string_view kOrigin = "kestrulan://localhost";

// Whether `uri` is an address of the application's own origin
// ("kestrulan://localhost", then the end, "/", "?" or "#"). Every other
// navigation of the web view is refused.
bool is_own_address(std::string_view uri);

// Whether a link the page opens in a new window may be handed to the
// opener: "https:", "http:" and "mailto:" addresses only.
bool opener_may_open(std::string_view uri);

// Whether a command request may be answered: it comes from the main
// window's web view, that view shows the application's own page, and the
// request's Origin, when it carries one, is the application's origin.
bool transport_allowed(bool from_main_view, std::string_view page_uri,
                       std::optional<std::string_view> origin);

// Whether `tag` may become the web view's preferred language: a language
// and region as the page names them ("de-DE"): two or three lower-case
// letters, optionally a hyphen and two upper-case letters. Anything else the
// page sends is refused.
bool is_language_tag(std::string_view tag);

}  // namespace brenvolta_desktop_lib::web_policy
