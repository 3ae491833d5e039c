// The mail account settings: normalization, the address check and the JSON
// form.
#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_core/json_read.hpp>

#include "invoice/json_fields.hpp"
#include "record_text.hpp"

namespace brenvolta_core::email {

namespace {

using record_text::any_char;
using record_text::is_control;
using record_text::is_white_space;

// Cleans up and checks the mail account settings, and supplies the address check that is also used
// for the recipients of a message. Settings read from JSON have only their form checked;
// normalized() then trims the values and applies the limits. One table of names serves both
// writing and reading the connection security, so the two directions agree.
constexpr std::size_t kMaxAddressBytes = 254;
constexpr std::size_t kMaxFromName = 100;

// as_str() uses the enum value as an index into this table, so the entries must stand in the order
// of the enum values, starting at 0.
constexpr json::Variant<SmtpSecurity> kSecurities[] = {
    {SmtpSecurity::start_tls, "start_tls"},
    {SmtpSecurity::tls, "tls"},
};

// Besides white space and control characters, these are the characters that quote, separate or
// enclose addresses in a mail header. One entry thus cannot hold a list or a display name with the
// address in angle brackets.
bool is_refused_in_address(char32_t c) {
  return is_white_space(c) || is_control(c) || c == U'"' || c == U',' || c == U';' || c == U'<' ||
         c == U'>';
}

}  // namespace

std::string_view as_str(SmtpSecurity security) {
  return kSecurities[static_cast<std::size_t>(security)].name;
}

// A check of form only. It takes the text as it stands, so callers trim first: a leading space is
// refused.
bool is_valid_address(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  // Starts after the first "@", so a second one shows up in the domain and is refused below. With
  // nothing after the "@" the domain is empty and fails the test for a dot.
  const std::string_view domain = text.substr(at + 1);
  if (domain.find('.') == std::string_view::npos) return false;
  if (domain.starts_with('.') || text.ends_with('.')) return false;
  if (domain.find('@') != std::string_view::npos) return false;
  // Counts bytes, so a letter outside ASCII takes more than one.
  if (text.size() > kMaxAddressBytes) return false;
  return !any_char(text, is_refused_in_address);
}

// Consumes the settings, even when it returns errors. Every check runs, so all the failing fields
// are reported together.
std::expected<EmailSettings, ValidationErrors> EmailSettings::normalized() && {
  EmailSettings s = std::move(*this);
  // Host names do not depend on case, so one spelling is kept; the user name keeps its case.
  s.host = record_text::ascii_lower(record_text::trim(s.host));
  s.username = record_text::trim(s.username);
  s.from_address = record_text::trim(s.from_address);
  s.from_name = validation::clean(s.from_name);
  s.reply_to = validation::clean(s.reply_to);

  ValidationErrors errors;
  // The slash test catches a web address entered in place of a bare host name.
  if (s.host.empty() || any_char(s.host, is_white_space) || s.host.find('/') != std::string::npos) {
    errors.add("host", "invalid");
  }
  if (s.port == 0) errors.add("port", "out_of_range");
  if (s.username.empty()) errors.add("username", "required");
  // An empty address has no "@" and so is reported as invalid, not as required. The reply address
  // below may be left out and is checked only when set.
  if (!is_valid_address(s.from_address)) errors.add("from_address", "invalid");
  if (s.reply_to && !is_valid_address(*s.reply_to)) errors.add("reply_to", "invalid");
  if (s.from_name && any_char(*s.from_name, is_control)) errors.add("from_name", "invalid");
  if (s.from_name && record_text::char_count(*s.from_name) > kMaxFromName) {
    errors.add_too_long("from_name", kMaxFromName);
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return s;
}

void to_json(nlohmann::ordered_json& out, SmtpSecurity security) {
  out = std::string(as_str(security));
}

void to_json(nlohmann::ordered_json& out, const EmailSettings& settings) {
  out = nlohmann::ordered_json::object();
  out["host"] = settings.host;
  out["port"] = settings.port;
  to_json(out["security"], settings.security);
  out["username"] = settings.username;
  out["from_address"] = settings.from_address;
  // The key is written even when no name is set.
  out["from_name"] = invoice::detail::or_null(settings.from_name);
  out["reply_to"] = invoice::detail::or_null(settings.reply_to);
  out["bcc_self"] = settings.bcc_self;
}

Result<void> read_json(const json::Node& in, SmtpSecurity& out) {
  return json::read_enum(in, kSecurities, out);
}

Result<void> read_json(const json::Node& in, EmailSettings& out) {
  return json::ObjectReader(in, "EmailSettings")
      .required("host", out.host)
      .required("port", out.port)
      .required("security", out.security)
      .required("username", out.username)
      .required("from_address", out.from_address)
      .optional("from_name", out.from_name)
      .optional("reply_to", out.reply_to)
      .defaulted("bcc_self", out.bcc_self)
      .finish();
}

}  // namespace brenvolta_core::email
