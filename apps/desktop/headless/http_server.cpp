/*
 * Serves the embedded front-end, the commands and a stream of events over HTTP/1.1 on 127.0.0.1.
 * The accept loop gives each connection its own detached thread, which reads one request after
 * another, hands it to the routing step and waits for the answer before it reads the next.
 * Commands go through the driver and block their connection until answered, while published events
 * reach the open streams through one queue per stream. Listening must succeed before the accept
 * loop starts, because the port found there is also what the Host and Origin check compares with.
 */
#include "http_server.hpp"

#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <brenvolta_desktop/frontend_files.hpp>
#include <brenvolta_desktop/transport.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <istream>
#include <map>
#include <sstream>
#include <thread>

namespace kestrulan_headless {

namespace {

using asio::ip::tcp;
using lib::dispatch::Answer;

// Also the most that one read asks for while the headers are incomplete.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
// Connections served at once; one more is answered 503 and closed.
constexpr int kMaxConnections = 64;
// Headers a request may carry once only: a second Host or Origin could
// otherwise pass the origin check with one value and mean another.
constexpr std::string_view kSingleHeaders[] = {"host", "origin", "content-length"};

std::string lower(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

std::string_view status_text(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    case 413:
      return "Payload Too Large";
    case 503:
      return "Service Unavailable";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

// Reads what has arrived on `socket` into `buffer`, at most `limit` bytes,
// waiting until `deadline` at the latest. False when the connection ended,
// failed or stayed silent until the deadline.
bool read_more(tcp::socket& socket, asio::streambuf& buffer, std::size_t limit,
               std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Recomputed on each turn, so a poll interrupted by a signal doesn't extend the wait. Less
    // than a millisecond left rounds down to 0 and counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{socket.native_handle(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    asio::error_code ec;
    const std::size_t n = socket.read_some(buffer.prepare(limit), ec);
    if (ec || n == 0) return false;
    buffer.commit(n);
    return true;
  }
}

// The value of a Content-Length header: decimal digits only.
std::optional<std::size_t> content_length(std::string_view text) {
  // At most 18 digits keep the value below 10^18, which a 64-bit size_t holds, so the
  // multiplication below can't overflow. "120" builds up as 1, 12, 120.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

bool send(tcp::socket& socket, int status, std::string_view content_type, std::string_view body,
          bool keep_alive, std::string_view extra_headers = {}) {
  // extra_headers is placed right before the blank line, so each header in it must bring its own
  // CRLF.
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Connection: {}\r\n{}\r\n",
      status, status_text(status), content_type, body.size(), keep_alive ? "keep-alive" : "close",
      extra_headers);
  asio::error_code ec;
  asio::write(socket, std::vector<asio::const_buffer>{asio::buffer(head), asio::buffer(body)}, ec);
  return !ec;
}

}  // namespace

// One open event stream. The list and the streaming thread share its ownership, and its mutex
// guards frames. Where both locks are needed, the list's is taken first.
struct HttpServer::Subscriber {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> frames;
};

struct HttpServer::Request {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // A missing header and an empty one both give an empty string; where the difference matters, ask
  // the map itself.
  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

HttpServer::HttpServer(Driver& driver, std::chrono::milliseconds read_timeout)
    : driver_(driver), read_timeout_(read_timeout) {}

std::expected<unsigned short, std::string> HttpServer::listen(unsigned short port) {
  asio::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol(), ec);
  // Must come before bind: without it, a restart on the same port can fail while old connections
  // still linger in the system.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec.message());
  // Read back from the socket because port 0 lets the system choose one.
  port_ = acceptor_.local_endpoint().port();
  return port_;
}

void HttpServer::run() {
  for (;;) {
    asio::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) continue;
    // fetch_add returns the count before the addition: the 64th connection sees 63 and is served,
    // the 65th sees 64, takes its own count back and is refused.
    if (open_connections_.fetch_add(1) >= kMaxConnections) {
      open_connections_.fetch_sub(1);
      send(socket, 503, "text/plain; charset=utf-8", "too many connections", false);
      continue;
    }
    // The detached thread keeps using this object, which therefore has to outlive every
    // connection.
    std::thread([this, socket = std::move(socket)]() mutable {
      serve(std::move(socket));
      open_connections_.fetch_sub(1);
    }).detach();
  }
}

void HttpServer::publish(std::string_view event, const nlohmann::ordered_json& payload) {
  // The compact dump escapes line breaks inside strings, so the payload stays on one data line and
  // the blank line after it ends the event. Invalid UTF-8 is replaced instead of throwing.
  const std::string frame =
      fmt::format("event: {}\ndata: {}\n\n", event,
                  payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::lock_guard guard(subscribers_mutex_);
  for (const auto& subscriber : subscribers_) {
    std::lock_guard sub_guard(subscriber->mutex);
    subscriber->frames.push_back(frame);
    subscriber->changed.notify_all();
  }
}

bool HttpServer::allowed(const Request& request) const {
  const std::string host = lower(request.header("host"));
  const std::string numeric = fmt::format("127.0.0.1:{}", port_);
  const std::string named = fmt::format("localhost:{}", port_);
  if (host != numeric && host != named) return false;
  const std::string origin = lower(request.header("origin"));
  return origin.empty() || origin == "http://" + numeric || origin == "http://" + named;
}

void HttpServer::serve(tcp::socket socket) {
  // Lives as long as the connection: bytes that arrived beyond one request stay here as the start
  // of the next.
  asio::streambuf buffer(kMaxHeaderBytes + kMaxBodyBytes);
  for (bool keep_alive = true; keep_alive;) {
    // One deadline covers the idle wait, the headers and the body of a request, so sending slowly
    // doesn't extend it.
    const auto deadline = std::chrono::steady_clock::now() + read_timeout_;
    std::size_t header_end = 0;
    for (;;) {
      // Searched before reading, as a whole request may already be buffered. The view is made anew
      // each turn because a read may move the buffer's storage.
      const std::string_view received(static_cast<const char*>(buffer.data().data()),
                                      buffer.size());
      if (const auto end = received.find("\r\n\r\n"); end != std::string_view::npos) {
        header_end = end + 4;
        break;
      }
      if (received.size() > kMaxHeaderBytes) return;
      if (!read_more(socket, buffer, kMaxHeaderBytes, deadline)) return;
    }
    // Needed besides the check in the loop: with 60,000 bytes buffered, the next read may bring
    // both the end of the headers and a total above the limit.
    if (header_end > kMaxHeaderBytes) return;

    Request request;
    // Reading through the stream consumes the buffer, so after the header loop it starts at the
    // body.
    std::istream stream(&buffer);
    std::string line;
    std::getline(stream, line);
    std::istringstream first(line);
    first >> request.method >> request.target >> request.version;
    bool repeated = false;
    // getline removes the line feed but leaves the carriage return, so the blank line reads as
    // "\r".
    while (std::getline(stream, line) && line != "\r" && !line.empty()) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = lower(trim(line.substr(0, colon)));
      // A repeated name keeps its one entry and the last value wins, except that the single
      // headers mark the request for refusal.
      const auto [header, added] = request.headers.try_emplace(name);
      if (!added && std::ranges::find(kSingleHeaders, name) != std::end(kSingleHeaders))
        repeated = true;
      header->second = trim(line.substr(colon + 1));
    }
    keep_alive = request.version == "HTTP/1.1" && lower(request.header("connection")) != "close";

    // This and the following refusals close the connection: the body hasn't been consumed, and
    // would otherwise be read as the next request.
    if (repeated) {
      send(socket, 400, "text/plain; charset=utf-8", "repeated Host, Origin or Content-Length",
           false);
      return;
    }
    if (!request.header("transfer-encoding").empty()) {
      send(socket, 501, "text/plain; charset=utf-8", "chunked bodies are not supported", false);
      return;
    }
    std::size_t length = 0;
    // Asks the map, so that an empty Content-Length is refused while a missing one means no body.
    if (request.headers.contains("content-length")) {
      const auto parsed = content_length(request.header("content-length"));
      if (!parsed) {
        send(socket, 400, "text/plain; charset=utf-8", "bad Content-Length", false);
        return;
      }
      length = *parsed;
    }
    if (length > kMaxBodyBytes) {
      send(socket, 413, "text/plain; charset=utf-8", "body too large", false);
      return;
    }
    // Part of the body may have come with the headers: with a length of 100 and 30 bytes buffered,
    // at most 70 more are requested.
    while (buffer.size() < length) {
      if (!read_more(socket, buffer, length - buffer.size(), deadline)) return;
    }
    request.body.resize(length);
    stream.read(request.body.data(), static_cast<std::streamsize>(length));

    handle(socket, request, keep_alive);
  }
}

void HttpServer::handle(tcp::socket& socket, Request& request, bool& keep_alive) {
  // Without a query or fragment the search gives npos, and substr then keeps the whole target.
  const std::string path = request.target.substr(0, request.target.find_first_of("?#"));
  const auto reply = [&](const lib::transport::HttpAnswer& answer) {
    send(socket, answer.status, answer.media_type, answer.body, keep_alive);
  };

  if (path.starts_with(lib::transport::kIpcPrefix)) {
    // Worked out before the check so that the refusal can name the command.
    const auto command = lib::transport::command_of(path);
    if (!allowed(request)) {
      reply(lib::transport::not_allowed(command.value_or(path)));
      return;
    }
    if (request.method != "POST") {
      reply(lib::transport::method_not_allowed());
      return;
    }
    if (!command) {
      send(socket, 404, lib::transport::kTextType, "not found", keep_alive);
      return;
    }
    const std::string type = request.header("content-type");
    auto payload = lib::transport::payload_of(
        request.body, type.empty() ? std::nullopt : std::optional<std::string_view>(type));
    if (!payload) {
      reply(lib::transport::http_answer(Answer::rejected(std::move(payload).error())));
      return;
    }
    // deliver may return before the answer exists, and the responder may run on another thread;
    // get() below holds this connection until then.
    std::promise<Answer> promise;
    auto answered = promise.get_future();
    driver_.deliver({*command, std::move(payload).value(),
                     lib::dispatch::Responder(*command, [&promise](Answer answer) {
                       promise.set_value(std::move(answer));
                     })});
    reply(lib::transport::http_answer(answered.get()));
    return;
  }

  if (!allowed(request)) {
    send(socket, 403, lib::transport::kTextType, "forbidden", keep_alive);
    return;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    send(socket, 405, lib::transport::kTextType, "method not allowed", keep_alive);
    return;
  }
  if (path == "/events") {
    // The stream has no Content-Length, so only closing the connection marks its end.
    keep_alive = false;
    stream_events(socket);
    return;
  }
  const auto file = lib::frontend::serve(lib::frontend::embedded_frontend(), path,
                                         fmt::format("http://127.0.0.1:{}", port_));
  std::string extra;
  if (file.policy) extra = "Content-Security-Policy: " + *file.policy + "\r\n";
  send(socket, file.status, file.media_type, request.method == "HEAD" ? "" : file.body, keep_alive,
       extra);
}

void HttpServer::stream_events(tcp::socket& socket) {
  auto subscriber = std::make_shared<Subscriber>();
  {
    // Joined before the head is written, so events published meanwhile are queued for this reader.
    std::lock_guard guard(subscribers_mutex_);
    subscribers_.push_back(subscriber);
  }
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "Connection: close\r\n\r\n: connected\n\n";
  asio::error_code ec;
  asio::write(socket, asio::buffer(head), ec);
  while (!ec) {
    std::string frame;
    {
      std::unique_lock lock(subscriber->mutex);
      // A comment every 15 s finds streams whose reader has gone away.
      if (!subscriber->changed.wait_for(lock, std::chrono::seconds(15),
                                        [&] { return !subscriber->frames.empty(); })) {
        frame = ": keep-alive\n\n";
      } else {
        // Moved out under the lock and written after its release, so a slow reader doesn't hold up
        // publish.
        frame = std::move(subscriber->frames.front());
        subscriber->frames.pop_front();
      }
    }
    asio::write(socket, asio::buffer(frame), ec);
  }
  // Reached once a write has failed; frames still queued are dropped with the subscriber.
  std::lock_guard guard(subscribers_mutex_);
  std::erase(subscribers_, subscriber);
}

}  // namespace kestrulan_headless
