// The SMTP exchange of one message over libcurl.
#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <brenvolta_desktop/smtp.hpp>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <vector>

#include "curl_authorities.hpp"
#include "curl_stop.hpp"

namespace brenvolta_desktop_lib::mail {

namespace {

using brenvolta_core::email::EmailSettings;
using brenvolta_core::email::SmtpSecurity;

MailError connection_failed(std::string text) {
  return MailError{MailError::Class::connection_failed, std::move(text)};
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The server's replies, read line by line: "NNN-text" (more lines follow)
// or "NNN text" (the reply's last line).
class ReplyReader {
 public:
  // Takes one line; answers the reply it completes, with its lines.
  std::optional<std::pair<SmtpReply, std::vector<std::string>>> feed(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() < 3 ||
        !std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    lines_.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    if (line.size() > 3 && line[3] != ' ') return std::nullopt;
    SmtpReply reply{std::stoi(std::string(line.substr(0, 3))), {}};
    for (const std::string& piece : lines_) {
      if (!reply.text.empty()) reply.text += ' ';
      reply.text += piece;
    }
    return std::pair{std::move(reply), std::exchange(lines_, {})};
  }

 private:
  std::vector<std::string> lines_;
};

// Every reply of the server, for sorting a failure. libcurl hands the
// replies of the whole exchange only to a debug callback; it takes the
// server's lines alone and drops everything else unseen (what the client
// sends, the login among it, and libcurl's own notes), so nothing of the
// exchange is printed or kept.
// A negative reply stays the failure's reply until a positive one follows;
// the "221" answer to the QUIT that libcurl sends after a failure does not
// count.
struct Replies {
  ReplyReader reader;
  std::optional<SmtpReply> negative;
};

// The sockets libcurl opened for the exchange and has not closed yet.
struct Sockets {
  std::vector<curl_socket_t> open;
};

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
  if (socket != CURL_SOCKET_BAD) static_cast<Sockets*>(user)->open.push_back(socket);
  return socket;
}

int on_close_socket(void* user, curl_socket_t socket) {
  std::erase(static_cast<Sockets*>(user)->open, socket);
  return ::close(socket);
}

// Ends every wait for the server on the exchange's connections at once:
// anything still to be sent (the goodbye) goes out, and a read finds the
// connection ended. libcurl waits for the answer to its QUIT before it lets
// a connection go, after a failed wait for the server as well, so a server
// that stopped answering would otherwise hold the send up for a second
// time-out.
void stop_reading(const Sockets& sockets) {
  for (const curl_socket_t socket : sockets.open) ::shutdown(socket, SHUT_RD);
}

// What the debug callback watches: the server's replies, and the goodbye
// that libcurl says while the transfer still runs (after a failure in the
// middle of the exchange), once it is out.
struct Watch {
  Replies replies;
  Sockets sockets;
};

int on_debug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto& watch = *static_cast<Watch*>(user);
  const std::string_view text(data, size);
  if (type == CURLINFO_HEADER_OUT && text.starts_with("QUIT")) {
    stop_reading(watch.sockets);
    return 0;
  }
  if (type != CURLINFO_HEADER_IN) return 0;
  Replies& replies = watch.replies;
  if (auto reply = replies.reader.feed(text)) {
    if (reply->first.code >= 400) {
      replies.negative = std::move(reply->first);
    } else if (reply->first.code != 221) {
      replies.negative.reset();
    }
  }
  return 0;
}

// The capabilities the server offers once the connection is encrypted,
// read from the replies libcurl hands to the header callback while it
// connects: the first EHLO reply after the greeting (implicit TLS) or after
// the STARTTLS go-ahead.
struct Capabilities {
  bool implicit_tls = false;
  ReplyReader reader;
  int ready_replies = 0;  // 220 replies: the greeting, then the STARTTLS go-ahead
  bool checked = false;
  bool no_login = false;
};

// Whether the EHLO reply lines offer AUTH with PLAIN or LOGIN.
bool offers_login(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::string upper = line;
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (!upper.starts_with("AUTH")) continue;
    std::string_view rest = std::string_view(upper).substr(4);
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '=') continue;
    while (!rest.empty()) {
      rest.remove_prefix(1);
      const std::string_view mechanism = rest.substr(0, rest.find(' '));
      if (mechanism == "PLAIN" || mechanism == "LOGIN") return true;
      rest.remove_prefix(mechanism.size());
    }
  }
  return false;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& caps = *static_cast<Capabilities*>(user);
  const std::size_t length = size * count;
  auto reply = caps.reader.feed(std::string_view(data, length));
  if (!reply) return length;
  const int code = reply->first.code;
  if (code == 220) {
    ++caps.ready_replies;
  } else if (code == 250 && !caps.checked && caps.ready_replies == (caps.implicit_tls ? 1 : 2)) {
    // Without PLAIN or LOGIN stop here, before the envelope and the message
    // are sent: libcurl itself would carry on without logging in.
    caps.checked = true;
    if (!offers_login(reply->second)) {
      caps.no_login = true;
      return 0;
    }
  }
  return length;
}

struct Upload {
  std::string_view text;
  std::size_t offset = 0;
};

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& upload = *static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload.text.size() - upload.offset);
  std::memcpy(buffer, upload.text.data() + upload.offset, n);
  upload.offset += n;
  return n;
}

ClientFailure kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ClientFailure::connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return ClientFailure::tls;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return ClientFailure::network;
    case CURLE_WEIRD_SERVER_REPLY:
      return ClientFailure::response;
    default:
      return ClientFailure::internal;
  }
}

// The host as the URL's host part: an IPv6 address in brackets.
std::string url_host(const std::string& host) {
  if (host.find(':') != std::string::npos && !host.starts_with('[')) return "[" + host + "]";
  return host;
}

SendOutcome exchange(const EmailSettings& settings, const std::string& password,
                     const BuiltMessage& message, const SmtpOptions& options,
                     const std::stop_token& stop) {
  global_init();
  const std::string& host = settings.host;
  if (host.empty() || host.find_first_of("@/?#") != std::string::npos) {
    return std::unexpected(
        connection_failed(fmt::format("Connection error: invalid SMTP host name {}", host)));
  }
  const bool implicit_tls = settings.security == SmtpSecurity::tls;

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::unexpected(connection_failed("internal client error: out of memory"));
  const std::string port = std::to_string(settings.port);
  for (const auto& [part, value] :
       {std::pair{CURLUPART_SCHEME, std::string(implicit_tls ? "smtps" : "smtp")},
        std::pair{CURLUPART_HOST, url_host(host)}, std::pair{CURLUPART_PORT, port}}) {
    if (const CURLUcode set = curl_url_set(url.get(), part, value.c_str(), 0); set != CURLUE_OK) {
      return std::unexpected(
          connection_failed(fmt::format("Connection error: {}: {}", curl_url_strerror(set), host)));
    }
  }

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(connection_failed("internal client error: out of memory"));
  CURL* e = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> recipients;
  for (const std::string& to : message.envelope_to) {
    curl_slist* grown = curl_slist_append(recipients.get(), ("<" + to + ">").c_str());
    if (!grown) return std::unexpected(connection_failed("internal client error: out of memory"));
    static_cast<void>(recipients.release());
    recipients.reset(grown);
  }
  const std::string from = "<" + message.envelope_from + ">";
  const long timeout = static_cast<long>(options.timeout.count());
  Watch watch;
  Capabilities capabilities;
  capabilities.implicit_tls = implicit_tls;
  Upload upload{message.text};
  char error_text[CURL_ERROR_SIZE] = {};

  // Verbose mode only feeds the debug callback, which keeps the server's
  // replies and prints nothing.
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &watch);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &watch.sockets);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &watch.sockets);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_CURLU, url.get());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  trust_authorities(e, options.ca_bundle);
  curl_easy_setopt(e, CURLOPT_USERNAME, settings.username.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(e, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
  curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(e, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
  curl_easy_setopt(e, CURLOPT_READDATA, &upload);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.text.size()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &capabilities);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, timeout);
  abort_on_stop(e, stop);

  const CURLcode code = curl_easy_perform(e);
  // The goodbye of a connection kept after the transfer is said when the
  // handle goes, out of sight of the debug callback; it is not waited for
  // either. The handle goes while everything its callbacks use is still
  // there.
  stop_reading(watch.sockets);
  easy.reset();
  if (code == CURLE_OK) return {};
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    return std::unexpected(
        connection_failed("Connection error: the send was stopped because the program is closing"));
  }
  if (capabilities.no_login) {
    return std::unexpected(
        connection_failed("Connection error: the server offers no login with PLAIN or LOGIN"));
  }
  const std::string client_text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
  return std::unexpected(classify_failure(kind_of(code), client_text, watch.replies.negative));
}

}  // namespace

MailError classify_failure(ClientFailure kind, const std::string& client_text,
                           const std::optional<SmtpReply>& reply) {
  if (reply && reply->code >= 500 && reply->code <= 599) {
    std::string text = fmt::format("permanent error ({}): {}", reply->code, reply->text);
    std::string lower = text;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool auth =
        text.find("535") != std::string::npos || lower.find("auth") != std::string::npos;
    return MailError{auth ? MailError::Class::auth_failed : MailError::Class::rejected,
                     std::move(text)};
  }
  if (reply && reply->code >= 400 && reply->code <= 499) {
    return MailError{MailError::Class::rejected,
                     fmt::format("transient error ({}): {}", reply->code, reply->text)};
  }
  std::string_view heading;
  switch (kind) {
    case ClientFailure::connection:
      heading = "Connection error";
      break;
    case ClientFailure::tls:
      heading = "tls error";
      break;
    case ClientFailure::network:
      heading = "network error";
      break;
    case ClientFailure::response:
      heading = "response error";
      break;
    case ClientFailure::internal:
      heading = "internal client error";
      break;
  }
  if (client_text.empty()) return connection_failed(std::string(heading));
  return connection_failed(fmt::format("{}: {}", heading, client_text));
}

SmtpMailer::SmtpMailer(SmtpOptions options) : options_(std::move(options)) {}

std::future<SendOutcome> SmtpMailer::send(const EmailSettings& settings,
                                          const std::string& password, BuiltMessage message,
                                          std::stop_token stop) {
  return std::async(std::launch::async, [settings, password, message = std::move(message),
                                         options = options_, stop = std::move(stop)] {
    return exchange(settings, password, message, options, stop);
  });
}

}  // namespace brenvolta_desktop_lib::mail
