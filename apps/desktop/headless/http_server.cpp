#include "http_server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <istream>
#include <map>
#include <sstream>
#include <thread>

namespace kestrulan_headless {

namespace {

using asio::ip::tcp;
using lib::dispatch::Answer;

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

std::string lower(std::string text) {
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

// %XX decoding; none for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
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
    case 413:
      return "Payload Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

bool send(tcp::socket& socket, int status, std::string_view content_type, std::string_view body,
          bool keep_alive) {
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Connection: {}\r\n\r\n",
      status, status_text(status), content_type, body.size(), keep_alive ? "keep-alive" : "close");
  asio::error_code ec;
  asio::write(socket, std::vector<asio::const_buffer>{asio::buffer(head), asio::buffer(body)}, ec);
  return !ec;
}

std::string_view media_type_of(const std::filesystem::path& path) {
  static const std::map<std::string, std::string_view> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto found = types.find(lower(path.extension().string()));
  return found == types.end() ? std::string_view("application/octet-stream") : found->second;
}

}  // namespace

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

  std::string header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

HttpServer::HttpServer(Driver& driver, std::optional<std::filesystem::path> ui_dir)
    : driver_(driver), ui_dir_(std::move(ui_dir)) {}

std::expected<unsigned short, std::string> HttpServer::listen(unsigned short port) {
  asio::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec.message());
  port_ = acceptor_.local_endpoint().port();
  return port_;
}

void HttpServer::run() {
  for (;;) {
    asio::error_code ec;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) continue;
    std::thread([this, socket = std::move(socket)]() mutable {
      serve(std::move(socket));
    }).detach();
  }
}

void HttpServer::publish(std::string_view event, const nlohmann::json& payload) {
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
  asio::streambuf buffer(kMaxHeaderBytes + kMaxBodyBytes);
  for (bool keep_alive = true; keep_alive;) {
    asio::error_code ec;
    const std::size_t header_end = asio::read_until(socket, buffer, "\r\n\r\n", ec);
    if (ec || header_end > kMaxHeaderBytes) return;

    Request request;
    std::istream stream(&buffer);
    std::string line;
    std::getline(stream, line);
    std::istringstream first(line);
    first >> request.method >> request.target >> request.version;
    while (std::getline(stream, line) && line != "\r" && !line.empty()) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    keep_alive = request.version == "HTTP/1.1" && lower(request.header("connection")) != "close";

    if (!request.header("transfer-encoding").empty()) {
      send(socket, 501, "text/plain; charset=utf-8", "chunked bodies are not supported", false);
      return;
    }
    std::size_t length = 0;
    if (const std::string text = request.header("content-length"); !text.empty()) {
      try {
        length = std::stoull(text);
      } catch (...) {
        send(socket, 400, "text/plain; charset=utf-8", "bad Content-Length", false);
        return;
      }
    }
    if (length > kMaxBodyBytes) {
      send(socket, 413, "text/plain; charset=utf-8", "body too large", false);
      return;
    }
    if (buffer.size() < length)
      asio::read(socket, buffer, asio::transfer_exactly(length - buffer.size()), ec);
    if (ec) return;
    request.body.resize(length);
    stream.read(request.body.data(), static_cast<std::streamsize>(length));

    handle(socket, request, keep_alive);
  }
}

void HttpServer::handle(tcp::socket& socket, Request& request, bool& keep_alive) {
  constexpr std::string_view kText = "text/plain; charset=utf-8";
  if (!allowed(request)) {
    send(socket, 403, kText, "forbidden", keep_alive);
    return;
  }
  std::string path = request.target.substr(0, request.target.find('?'));

  if (path.starts_with("/ipc/")) {
    if (request.method != "POST") {
      send(socket, 405, kText, "use POST", keep_alive);
      return;
    }
    auto command = percent_decode(std::string_view(path).substr(5));
    if (!command) {
      send(socket, 400, kText, "malformed command name", keep_alive);
      return;
    }
    lib::dispatch::Payload payload = nlohmann::json::object();
    const std::string type = lower(request.header("content-type"));
    if (!request.body.empty()) {
      if (type.empty() || type.starts_with("application/json")) {
        auto parsed = nlohmann::json::parse(request.body, nullptr, false);
        if (parsed.is_discarded()) {
          send(socket, 400, kText, "the body is not valid JSON", keep_alive);
          return;
        }
        payload = std::move(parsed);
      } else {
        payload = lib::dispatch::RawBody{request.body};
      }
    }
    std::promise<Answer> promise;
    auto answered = promise.get_future();
    driver_.deliver({*command, std::move(payload),
                     lib::dispatch::Responder(*command, [&promise](Answer answer) {
                       promise.set_value(std::move(answer));
                     })});
    const Answer answer = answered.get();
    switch (answer.kind) {
      case Answer::Kind::json:
        send(socket, 200, "application/json", answer.body, keep_alive);
        break;
      case Answer::Kind::bytes:
        send(socket, 200, answer.media_type, answer.body, keep_alive);
        break;
      case Answer::Kind::error:
        send(socket, 400, "application/json", answer.body, keep_alive);
        break;
      case Answer::Kind::rejected:
        send(socket, 400, kText, answer.body, keep_alive);
        break;
    }
    return;
  }

  if (request.method != "GET" && request.method != "HEAD") {
    send(socket, 405, kText, "method not allowed", keep_alive);
    return;
  }
  if (path == "/events") {
    keep_alive = false;
    stream_events(socket);
    return;
  }
  auto decoded = percent_decode(path);
  if (!ui_dir_ || !decoded || decoded->find('\0') != std::string::npos) {
    send(socket, 404, kText, "not found", keep_alive);
    return;
  }
  std::filesystem::path relative = std::filesystem::path(*decoded).relative_path();
  if (relative.empty()) relative = "index.html";
  for (const auto& part : relative) {
    if (part == "..") {
      send(socket, 404, kText, "not found", keep_alive);
      return;
    }
  }
  const auto file = *ui_dir_ / relative;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    send(socket, 404, kText, "not found", keep_alive);
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  send(socket, 200, media_type_of(file), request.method == "HEAD" ? "" : content.str(), keep_alive);
}

void HttpServer::stream_events(tcp::socket& socket) {
  auto subscriber = std::make_shared<Subscriber>();
  {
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
        frame = std::move(subscriber->frames.front());
        subscriber->frames.pop_front();
      }
    }
    asio::write(socket, asio::buffer(frame), ec);
  }
  std::lock_guard guard(subscribers_mutex_);
  std::erase(subscribers_, subscriber);
}

}  // namespace kestrulan_headless
