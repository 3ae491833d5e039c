// The MIME text of an outgoing e-mail: header encoding (RFC 2047, RFC 2231),
// quoted-printable text, base64 attachments and the envelope.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/utf8.hpp>
#include <brenvolta_desktop/mail_message.hpp>
#include <brenvolta_desktop/text.hpp>
#include <string_view>

namespace brenvolta_desktop_lib::mail {

namespace {

using brenvolta_core::email::EmailSettings;

constexpr std::string_view kCrlf = "\r\n";
constexpr std::size_t kBase64Line = 76;
// Bytes of UTF-8 text per encoded word: 39 bytes are 52 base64 characters,
// so "=?UTF-8?B?...?=" (64 characters) stays within the 75 that RFC 2047
// allows and leaves room for the header's name on its line.
constexpr std::size_t kEncodedWordBytes = 39;
// Encoded characters per RFC 2231 continuation, so that a folded
// "filename*0*=utf-8''…" line stays within 78 characters.
constexpr std::size_t kParameterPiece = 50;

MailError invalid(std::string text) {
  return MailError{MailError::Class::invalid_message, std::move(text)};
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool is_printable_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A header value must not end the header early: a line break in it would let
// the text add headers or body of its own.
std::expected<void, MailError> check_header_value(std::string_view what, std::string_view value) {
  if (has_line_break(value)) return std::unexpected(invalid(fmt::format("line break in {}", what)));
  return {};
}

// The address as a plain mailbox, or "{address}: {reason}".
std::expected<std::string, MailError> parse_address(const std::string& address) {
  const auto refuse = [&](std::string_view reason) {
    return std::unexpected(invalid(fmt::format("{}: {}", address, reason)));
  };
  if (has_line_break(address)) return refuse("line break in address");
  if (address.find('@') == std::string::npos) return refuse("missing @ in address");
  if (!brenvolta_core::email::is_valid_address(address)) return refuse("invalid address");
  return address;
}

// Splits UTF-8 text into pieces of at most `limit` bytes without cutting a
// character apart.
std::vector<std::string_view> utf8_pieces(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t end = std::min(limit, text.size());
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (end == 0) end = std::min(limit, text.size());
    pieces.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return pieces;
}

// RFC 2047: UTF-8 text as base64 encoded words, folded one word per line.
std::string encoded_words(std::string_view text) {
  std::string out;
  for (const std::string_view piece : utf8_pieces(text, kEncodedWordBytes)) {
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?";
    out += text::base64(piece);
    out += "?=";
  }
  return out;
}

// Unstructured header text (the subject): as it is when printable ASCII
// that cannot be taken for an encoded word, else encoded words.
std::string unstructured(std::string_view text) {
  if (is_printable_ascii(text) && text.find("=?") == std::string_view::npos) {
    return std::string(text);
  }
  return encoded_words(text);
}

// The display name of the From mailbox: a quoted string when printable
// ASCII, else encoded words.
std::string display_name(std::string_view name) {
  if (!is_printable_ascii(name) || name.find("=?") != std::string_view::npos) {
    return encoded_words(name);
  }
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// An address list header's value, one address per line.
std::string address_list(const std::vector<std::string>& addresses) {
  std::string out;
  for (const std::string& address : addresses) {
    if (!out.empty()) out += ",\r\n ";
    out += address;
  }
  return out;
}

bool is_token_char(char c) {
  return c > 0x20 && c < 0x7F &&
         std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// A media type "type/subtype" with optional "; name=value" parameters
// (value a token or a quoted string), returned as given.
std::expected<std::string, MailError> parse_media_type(const std::string& text) {
  const auto refuse = [&](std::string_view reason) {
    return std::unexpected(invalid(fmt::format("invalid media type: {}", reason)));
  };
  if (has_line_break(text)) return refuse("line break");
  std::size_t i = 0;
  const auto token = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_token_char(text[i])) ++i;
    return i > start;
  };
  const auto blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  if (!token()) return refuse("missing type");
  if (i >= text.size() || text[i] != '/') return refuse("missing \"/\"");
  ++i;
  if (!token()) return refuse("missing subtype");
  blanks();
  while (i < text.size()) {
    if (text[i] != ';') return refuse("unexpected character after the subtype");
    ++i;
    blanks();
    if (!token()) return refuse("missing parameter name");
    if (i >= text.size() || text[i] != '=') return refuse("missing \"=\" in a parameter");
    ++i;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) return refuse("unterminated quoted parameter value");
      ++i;
    } else if (!token()) {
      return refuse("missing parameter value");
    }
    blanks();
  }
  return text;
}

bool is_attribute_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

// A file-name parameter `name`: a quoted string when printable ASCII,
// otherwise RFC 2231 UTF-8 percent-encoding, split into numbered
// continuations that keep each header line short.
std::string file_parameter(std::string_view name, std::string_view file_name) {
  if (is_printable_ascii(file_name)) {
    std::string out = fmt::format("{}=\"", name);
    for (char c : file_name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
    return out;
  }
  // A continuation holds whole characters only: a reader decodes each one
  // by itself, and a character cut in two is no text to it.
  std::vector<std::string> pieces{""};
  for (std::string_view rest = file_name; !rest.empty();) {
    const std::size_t length =
        std::max<std::size_t>(1, brenvolta_core::utf8::sequence_length(rest));
    std::string encoded;
    for (const char c : rest.substr(0, length)) {
      if (is_attribute_char(c)) {
        encoded += c;
      } else {
        encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
      }
    }
    rest.remove_prefix(length);
    if (pieces.back().size() + encoded.size() > kParameterPiece) pieces.emplace_back();
    pieces.back() += encoded;
  }
  if (pieces.size() == 1) return fmt::format("{}*=utf-8''{}", name, pieces[0]);
  std::string out;
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    if (n > 0) out += ";\r\n ";
    out += fmt::format("{}*{}*={}{}", name, n, n == 0 ? "utf-8''" : "", pieces[n]);
  }
  return out;
}

// Quoted-printable text (RFC 2045) with CR LF line breaks: a line feed, or
// CR LF, of the text is a line break; every other control byte, "=" and
// every byte above 0x7E is encoded; a blank or tab at a line's end is
// encoded; lines are broken softly before 76 characters.
std::string quoted_printable(std::string_view text) {
  std::string out;
  std::size_t line = 0;
  const auto put = [&](std::string_view piece) {
    if (line + piece.size() > 75) {
      out += "=\r\n";
      line = 0;
    }
    out += piece;
    line += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      out += kCrlf;
      line = 0;
      continue;
    }
    const bool line_end = i + 1 == text.size() || text[i + 1] == '\n' ||
                          (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
    const bool blank = c == ' ' || c == '\t';
    const bool literal = (c >= 0x21 && c <= 0x7E && c != '=') || (blank && !line_end);
    if (literal) {
      put(std::string_view(&c, 1));
    } else {
      put(fmt::format("={:02X}", static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// Base64 of the bytes in lines of 76 characters, each ended by CR LF.
std::string base64_lines(std::string_view bytes) {
  const std::string encoded = text::base64(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / kBase64Line * 2 + 2);
  for (std::size_t i = 0; i < encoded.size(); i += kBase64Line) {
    out.append(encoded, i, kBase64Line);
    out += kCrlf;
  }
  return out;
}

void header(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += kCrlf;
}

// Appends every address of `addresses`, parsed, to `header` and `envelope`.
std::expected<void, MailError> add_recipients(const std::vector<std::string>& addresses,
                                              std::vector<std::string>& header_list,
                                              std::vector<std::string>& envelope) {
  for (const std::string& address : addresses) {
    auto parsed = parse_address(address);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    header_list.push_back(*parsed);
    envelope.push_back(std::move(*parsed));
  }
  return {};
}

}  // namespace

std::expected<Built, MailError> build_message(const EmailSettings& settings,
                                              const Outgoing& message) {
  const std::string& from = settings.from_address;
  const std::string domain = from.substr(from.rfind('@') + 1);
  std::string message_id =
      fmt::format("<{}@{}>", brenvolta_core::ids::new_uuid().to_string(), domain);

  Built built;
  auto sender = parse_address(from);
  if (!sender) return std::unexpected(std::move(sender).error());
  std::string from_header = *sender;
  if (settings.from_name) {
    if (auto checked = check_header_value("the sender's name", *settings.from_name); !checked) {
      return std::unexpected(std::move(checked).error());
    }
    from_header = fmt::format("{}\r\n <{}>", display_name(*settings.from_name), *sender);
  }
  if (auto checked = check_header_value("the subject", message.subject); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  std::optional<std::string> reply_to;
  if (settings.reply_to) {
    auto parsed = parse_address(*settings.reply_to);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    reply_to = std::move(*parsed);
  }
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  auto& envelope = built.message.envelope_to;
  if (auto added = add_recipients(message.to, to, envelope); !added)
    return std::unexpected(added.error());
  if (auto added = add_recipients(message.cc, cc, envelope); !added)
    return std::unexpected(added.error());
  std::vector<std::string> blind = message.bcc;
  if (settings.bcc_self && std::ranges::find(blind, from) == blind.end()) blind.push_back(from);
  if (auto added = add_recipients(blind, bcc, envelope); !added)
    return std::unexpected(added.error());

  const std::string boundary = "=_part_" + brenvolta_core::ids::new_uuid().to_string();
  std::string parts;
  parts += fmt::format("--{}\r\n", boundary);
  header(parts, "Content-Type", "text/plain; charset=utf-8");
  header(parts, "Content-Transfer-Encoding", "quoted-printable");
  parts += kCrlf;
  parts += quoted_printable(message.body);
  parts += kCrlf;
  for (const OutgoingFile& file : message.attachments) {
    auto media_type = parse_media_type(file.content_type);
    if (!media_type) return std::unexpected(std::move(media_type).error());
    if (auto checked = check_header_value("a file name", file.file_name); !checked) {
      return std::unexpected(std::move(checked).error());
    }
    parts += fmt::format("--{}\r\n", boundary);
    header(parts, "Content-Type",
           fmt::format("{};\r\n {}", *media_type, file_parameter("name", file.file_name)));
    header(parts, "Content-Disposition",
           fmt::format("attachment;\r\n {}", file_parameter("filename", file.file_name)));
    header(parts, "Content-Transfer-Encoding", "base64");
    parts += kCrlf;
    parts += base64_lines(file.bytes);
  }
  parts += fmt::format("--{}--\r\n", boundary);
  if (envelope.empty()) return std::unexpected(invalid("the message has no recipient"));

  std::string& text = built.message.text;
  header(text, "From", from_header);
  header(text, "Subject", unstructured(message.subject));
  header(text, "Message-ID", message_id);
  if (reply_to) header(text, "Reply-To", *reply_to);
  if (!to.empty()) header(text, "To", address_list(to));
  if (!cc.empty()) header(text, "Cc", address_list(cc));
  header(text, "MIME-Version", "1.0");
  header(text, "Date", rfc5322_date(brenvolta_core::Timestamp::now()));
  header(text, "Content-Type", fmt::format("multipart/mixed;\r\n boundary=\"{}\"", boundary));
  text += kCrlf;
  text += parts;

  built.message.envelope_from = std::move(*sender);
  built.message_id = std::move(message_id);
  return built;
}

std::string rfc5322_date(brenvolta_core::Timestamp at) {
  return fmt::format("{:%a, %d %b %Y %H:%M:%S} +0000", at.utc_tm());
}

}  // namespace brenvolta_desktop_lib::mail
