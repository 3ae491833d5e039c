#pragma once

// The page's command transport over HTTP-like requests, shared by the
// window's scheme handler and the headless driver's HTTP server: the page
// sends `POST /ipc/<command>` with the JSON argument object as its body and
// reads the answer from the status, the media type and the body:
//   200, "application/json"     the result's JSON text
//   200, the bytes' media type  raw bytes (images)
//   400, "application/json"     a CommandError object
//   400, "text/plain"           the dispatcher's rejection text
//   403, "text/plain"           a request from outside the application's page

#include <brenvolta_desktop/dispatch/invocation.hpp>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::transport {

inline constexpr std::string_view kIpcPrefix = "/ipc/";
inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";

// The deepest nesting of arrays and objects a request may carry: room for
// the JSON reader's 128 levels in one argument value plus the request's own
// levels, and far below what copying or writing a value recursively can
// survive. Deeper text is refused before it is parsed.
inline constexpr std::size_t kMaxRequestNesting = 160;

// The refusal text of request text nested deeper than kMaxRequestNesting
// ("recursion limit exceeded at line L column C", as the JSON reader says
// it); none for any other text.
std::optional<std::string> too_deep(std::string_view text);

// An answer as the transport sends it.
struct HttpAnswer {
  int status = 200;
  std::string media_type;
  std::string body;

  friend bool operator==(const HttpAnswer&, const HttpAnswer&) = default;
};

// The command named by a request path "/ipc/<command>" (percent-decoded);
// none for any other path or an empty or undecodable name.
std::optional<std::string> command_of(std::string_view path);

// The argument payload of a request body: the parsed JSON value when the
// media type is JSON (or absent), the raw bytes otherwise. An empty JSON body
// has no members. A body that is not JSON, or nested too deep, gives the
// rejection text.
std::expected<dispatch::Payload, std::string> payload_of(
    std::string_view body, std::optional<std::string_view> media_type);

// The transport's form of a command's answer; the rvalue form moves the
// answer's body instead of copying it.
HttpAnswer http_answer(const dispatch::Answer& answer);
HttpAnswer http_answer(dispatch::Answer&& answer);

// The refusal of a request that does not come from the application's own
// page in the main window: "Command {} not allowed by ACL", status 403.
HttpAnswer not_allowed(std::string_view command);

// The refusal of an /ipc/ request that is not a POST.
HttpAnswer method_not_allowed();

}  // namespace brenvolta_desktop_lib::transport
