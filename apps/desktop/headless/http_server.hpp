#pragma once

// A small HTTP/1.1 server over asio for the headless driver, bound to
// 127.0.0.1 only: POST /ipc/<command> with the JSON argument object as body
// (answered 200 with the result, or 400 with the error value), GET /events
// as server-sent events, and GET of the front-end files built into the
// program. One thread per connection, for a limited number of connections
// at once; a request that does not arrive whole in time closes its
// connection. Requests are refused unless their Host (and Origin, when
// sent) name this server, once each.

#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "driver.hpp"

namespace kestrulan_headless {

// A request must arrive whole within this time of its connection's opening
// or previous answer; a connection silent for longer, or one that stops
// sending halfway, is closed.
inline constexpr std::chrono::milliseconds kReadTimeout = std::chrono::seconds(60);

class HttpServer {
 public:
  explicit HttpServer(Driver& driver, std::chrono::milliseconds read_timeout = kReadTimeout);

  // Binds 127.0.0.1:`port` (0: a free port) and answers the port bound.
  std::expected<unsigned short, std::string> listen(unsigned short port);
  // Accepts connections until the process ends.
  void run();
  // Sends one event to every open /events stream.
  void publish(std::string_view event, const nlohmann::ordered_json& payload);

 private:
  struct Subscriber;
  struct Request;

  void serve(asio::ip::tcp::socket socket);
  void handle(asio::ip::tcp::socket& socket, Request& request, bool& keep_alive);
  void stream_events(asio::ip::tcp::socket& socket);
  bool allowed(const Request& request) const;

  Driver& driver_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  std::chrono::milliseconds read_timeout_;
  unsigned short port_ = 0;
  std::atomic<int> open_connections_{0};
  std::mutex subscribers_mutex_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
};

}  // namespace kestrulan_headless
