#pragma once

// The workshop's one outgoing-mail account, the settings document
// "email.settings", and the plain check of an e-mail address that the
// account and every outgoing message use. The SMTP password is never part of
// the settings: it lives in the operating system's secret store only.
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_core::email {

// The settings document's key.
inline constexpr std::string_view kSettingsKey = "email.settings";

// How the connection to the SMTP server is secured: "start_tls" (a plain
// connection that must be upgraded before anything else is sent) or "tls"
// (TLS from the first byte).
enum class SmtpSecurity : std::uint8_t { start_tls, tls };

std::string_view as_str(SmtpSecurity security);

struct EmailSettings {
  std::string host;  // trimmed, ASCII letters in lower case
  std::uint16_t port = 0;
  SmtpSecurity security = SmtpSecurity::start_tls;
  std::string username;                  // trimmed, never empty
  std::string from_address;              // trimmed, a valid address
  std::optional<std::string> from_name;  // trimmed, absent when empty
  std::optional<std::string> reply_to;   // trimmed, absent when empty; a valid address
  bool bcc_self = false;                 // every message also goes to from_address

  // Trims the texts (host also ASCII-lower-cased; from_name and reply_to
  // absent when empty), then reports every violation in this order: host
  // "invalid" (empty, white space inside, or "/"), port "out_of_range" (0),
  // username "required", from_address "invalid", reply_to "invalid",
  // from_name "invalid" (a control character), from_name "too_long" (over
  // 100 characters).
  std::expected<EmailSettings, ValidationErrors> normalized() &&;
  std::expected<EmailSettings, ValidationErrors> normalized() const& {
    return EmailSettings(*this).normalized();
  }

  friend bool operator==(const EmailSettings&, const EmailSettings&) = default;
};

// A plain address: one "@" with a non-empty local part before it, a domain
// with a "." that does not begin with "." (nor does the text end with "."),
// at most 254 bytes, and no white space, control character or any of
// `"` `,` `;` `<` `>`. Does not trim; display-name forms are refused.
bool is_valid_address(std::string_view text);

// JSON: SmtpSecurity as its name; EmailSettings as an object of its eight
// keys in declaration order, absent texts null. Reading requires host, port
// (0 to 65,535), security, username and from_address; bcc_self defaults to
// false; also read from an array of the values in that order, bcc_self
// optional at its end.
void to_json(nlohmann::ordered_json& out, SmtpSecurity security);
void to_json(nlohmann::ordered_json& out, const EmailSettings& settings);
Result<void> read_json(const json::Node& in, SmtpSecurity& out);
Result<void> read_json(const json::Node& in, EmailSettings& out);

}  // namespace brenvolta_core::email
