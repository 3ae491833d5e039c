/*
 * Translates between HTTP requests and the dispatcher's types. command_of takes the command name
 * from the path, payload_of turns the body into JSON or raw bytes, and http_answer maps a dispatch
 * answer to status, media type and body. The functions keep no state, and malformed input comes
 * back as an empty optional or an error text.
 */
#include <fmt/format.h>

#include <brenvolta_core/json_read.hpp>
#include <brenvolta_desktop/transport.hpp>
#include <cctype>

namespace brenvolta_desktop_lib::transport {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%': "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, the
    // letter 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own increment passes the '%'.
    i += 2;
  }
  return out;
}

// Whether `media_type` (parameters ignored) is JSON: application/json or a
// "+json" type.
bool is_json(std::string_view media_type) {
  // Without a semicolon end is npos and the whole text is taken. "Application/JSON ;
  // charset=utf-8" is reduced to "application/json" by the steps below.
  const auto end = media_type.find(';');
  std::string type(media_type.substr(0, end));
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
  std::size_t start = 0;
  while (start < type.size() && std::isspace(static_cast<unsigned char>(type[start]))) ++start;
  type.erase(0, start);
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json" ||
         (type.starts_with("application/") && type.ends_with("+json"));
}

}  // namespace

// The result is the refusal: an empty optional means that the nesting is within the limit.
std::optional<std::string> too_deep(std::string_view text) {
  auto checked = brenvolta_core::json::check_nesting(text, kMaxRequestNesting);
  if (checked) return std::nullopt;
  return checked.error().get_if<brenvolta_core::Error::Serialization>()->message;
}

std::optional<std::string> command_of(std::string_view path) {
  if (!path.starts_with(kIpcPrefix)) return std::nullopt;
  auto name = percent_decoded(path.substr(kIpcPrefix.size()));
  // A bad escape and an empty name are both treated as no command.
  if (!name || name->empty()) return std::nullopt;
  return name;
}

std::expected<dispatch::Payload, std::string> payload_of(
    std::string_view body, std::optional<std::string_view> media_type) {
  // Only a declared type that is not JSON makes the body raw; without a media type it is read as
  // JSON.
  if (media_type && !is_json(*media_type)) return dispatch::RawBody{std::string(body)};
  // A blank body stands for null, since the parser would reject it as invalid.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return nlohmann::json(nullptr);
  }
  // Runs before the parser, so text nested too deeply is never built into a value.
  if (auto refusal = too_deep(body)) return std::unexpected(std::move(*refusal));
  // With exceptions off, invalid text yields a discarded value, which is tested next.
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string("the IPC body is not valid JSON"));
  return value;
}

HttpAnswer http_answer(const dispatch::Answer& answer) {
  // Works on a copy, so the caller's answer stays intact while the other overload moves out of its
  // argument.
  return http_answer(dispatch::Answer(answer));
}

HttpAnswer http_answer(dispatch::Answer&& answer) {
  using Kind = dispatch::Answer::Kind;
  switch (answer.kind) {
    case Kind::json:
      return {200, std::string(kJsonType), std::move(answer.body)};
    case Kind::bytes:
      return {200, std::move(answer.media_type), std::move(answer.body)};
    case Kind::error:
      return {400, std::string(kJsonType), std::move(answer.body)};
    // Shares status 400 with an error; only the media type, text instead of JSON, tells the two
    // apart.
    case Kind::rejected:
      return {400, std::string(kTextType), std::move(answer.body)};
  }
  // Reached only when kind holds none of the listed values.
  return {500, std::string(kTextType), "unknown answer"};
}

HttpAnswer not_allowed(std::string_view command) {
  return {403, std::string(kTextType), fmt::format("Command {} not allowed by ACL", command)};
}

HttpAnswer method_not_allowed() {
  return {405, std::string(kTextType), "commands are sent with POST"};
}

}  // namespace brenvolta_desktop_lib::transport
