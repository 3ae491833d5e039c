#pragma once

// The SMTP transport over libcurl. Every send opens its own connection to
// the account's host and port and drops it afterwards:
//   - "tls": TLS from the first byte (smtps); "start_tls": a plain connection
//     that must be upgraded with STARTTLS before anything else is sent,
//     never falling back to an unencrypted one;
//   - the server certificate must be valid for the host and is verified
//     against the system's certificate authorities (where SSL_CERT_FILE or
//     SSL_CERT_DIR is set, it names the bundle file or the folder in place
//     of the system's, as for other OpenSSL programs and the updater);
//     checks are never switched off;
//   - login is always performed, PLAIN then LOGIN; a server that offers
//     neither after TLS is refused before anything else is sent;
//   - the network time-out covers connecting, every wait for a reply (the
//     answer to the message's data among them) and a stalled transfer; the
//     connection is shut down once the goodbye (QUIT) is out, never waiting
//     for its answer, so a server that stops answering at any stage holds a
//     send up for one time-out;
//   - nothing of the exchange is logged (no verbose output: it would show
//     the login).
// Failures are sorted by the last reply of the server: a 5xx reply whose
// text holds "535" or "auth" (any case) is auth_failed, any other 5xx or 4xx
// reply is rejected ("permanent error (550): ...", "transient error (451):
// ..."); everything else (connection, name resolution, TLS, STARTTLS not
// offered, no usable login, time-out, unreadable reply) is
// connection_failed.

#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_desktop/mail.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace brenvolta_desktop_lib::mail {

struct SmtpOptions {
  // Certificate authorities trusted in place of the system's: set only by
  // tests, which make their own authority. The program never sets it.
  std::optional<std::filesystem::path> ca_bundle;
  // The network time-out; the program keeps the 30 seconds.
  std::chrono::seconds timeout{30};
};

class SmtpMailer final : public Mailer {
 public:
  explicit SmtpMailer(SmtpOptions options = {});

  // Runs the exchange on a thread of its own; the settings and the password
  // are copied for it. A stop ends the exchange within about a second, as
  // connection_failed.
  std::future<SendOutcome> send(const brenvolta_core::email::EmailSettings& settings,
                                const std::string& password, BuiltMessage message,
                                std::stop_token stop) override;

 private:
  SmtpOptions options_;
};

// The last complete reply of the server in an exchange.
struct SmtpReply {
  int code = 0;
  std::string text;  // the reply's lines without their codes, joined by blanks
};

// The failure text and class of a failed exchange: `reply` when it is a 4xx
// or 5xx reply, otherwise the client's failure `client_text` under the
// heading of its kind ("Connection error", "tls error", "network error",
// "response error", "internal client error").
enum class ClientFailure { connection, tls, network, response, internal };
MailError classify_failure(ClientFailure kind, const std::string& client_text,
                           const std::optional<SmtpReply>& reply);

}  // namespace brenvolta_desktop_lib::mail
