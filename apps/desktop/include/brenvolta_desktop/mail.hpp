#pragma once

// The mail transport: hands one built message to the SMTP server of the
// account settings. This header holds the interface that the message builder
// (mail_message.hpp) and the SMTP implementation (smtp.hpp) meet at, and the
// failure both report.

#include <cstdint>
#include <expected>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

namespace brenvolta_core::email {
struct EmailSettings;
}

namespace brenvolta_desktop_lib::mail {

// A complete MIME message with its envelope, as the message builder makes it:
// the text to transmit (header block and body, lines ended by CR LF, no Bcc
// header) and the envelope sender and recipients (every To, Cc and Bcc
// address, in this order).
struct BuiltMessage {
  std::string envelope_from;
  std::vector<std::string> envelope_to;
  std::string text;
};

// Why a message could not be built or sent; the text becomes the command
// error's message (kind "email" with the code of the class).
struct MailError {
  enum class Class : std::uint8_t {
    invalid_message,    // "invalid_message": the message cannot be built
    auth_failed,        // "smtp_auth_failed": the server refused the login
    rejected,           // "smtp_rejected": the server refused the message or a recipient
    connection_failed,  // "smtp_connection_failed": no usable connection
  };
  Class kind;
  std::string text;
};

// Success, or the failure of one send.
using SendOutcome = std::expected<void, MailError>;

// Sends one message per call over its own connection. Shared between
// threads; one instance serves every command for the life of the process.
class Mailer {
 public:
  virtual ~Mailer() = default;

  // Starts sending `message` with the account `settings` and `password`
  // (both borrowed until the operation completes); the future completes
  // when the server accepted the message for every recipient, or failed.
  // Once `stop` is requested (the program closes) the send ends soon, as a
  // failure; a message whose data has begun to go out may still have been
  // accepted.
  virtual std::future<SendOutcome> send(const brenvolta_core::email::EmailSettings& settings,
                                        const std::string& password, BuiltMessage message,
                                        std::stop_token stop) = 0;
};

}  // namespace brenvolta_desktop_lib::mail
