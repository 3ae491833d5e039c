#pragma once

// Building the MIME text of one outgoing e-mail. The senders check
// recipients, subject and body with EmailMessageData::normalized first; the
// builder checks what a message needs to be well-formed: every address must
// parse as a plain address, no header value may hold a line break, every
// media type must parse, and there must be a recipient.
//
// The message is multipart/mixed: a text/plain part (UTF-8,
// quoted-printable), then one base64 part per attachment (76-character
// lines), with "Content-Disposition: attachment". Non-ASCII header text is
// written as RFC 2047 encoded words, non-ASCII file names as RFC 2231
// parameters. Headers: From (with the display name when set), Subject,
// Message-ID, Reply-To (when set), To, Cc (when there are copies),
// MIME-Version, Date, Content-Type. Blind copies appear only in the envelope.

#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/mail.hpp>
#include <expected>
#include <string>
#include <vector>

namespace brenvolta_desktop_lib::mail {

// One file to attach.
struct OutgoingFile {
  std::string file_name;     // offered to the recipient
  std::string content_type;  // a MIME media type, e.g. "application/pdf"
  std::string bytes;
};

// One message to send.
struct Outgoing {
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string body;  // plain text
  std::vector<OutgoingFile> attachments;
};

// A built message and the Message-ID it carries ("<uuid7@domain>", the
// domain being the text after the last "@" of the sender address; new on
// every call).
struct Built {
  BuiltMessage message;
  std::string message_id;
};

// Builds the message from the account's from_address, from_name, reply_to
// and bcc_self (the sender is appended to the blind copies unless an entry
// equals it byte for byte). Fails with the class invalid_message: an address
// that does not parse as "{address}: {reason}", a bad media type, a line
// break in a header value or no recipient at all with the reason alone.
std::expected<Built, MailError> build_message(const brenvolta_core::email::EmailSettings& settings,
                                              const Outgoing& message);

// The Date header's value for `at`: its UTC time, "Tue, 17 Mar 2026 09:05:04
// +0000" (English day and month names whatever the locale).
std::string rfc5322_date(brenvolta_core::Timestamp at);

}  // namespace brenvolta_desktop_lib::mail
