#pragma once

// One invocation of a command as a transport delivers it (the window's
// bridge, the headless driver): the command name, the argument payload and a
// responder that takes exactly one answer.

#include <brenvolta_desktop/error.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace brenvolta_desktop_lib::dispatch {

// What a command answers.
struct Answer {
  enum class Kind : std::uint8_t {
    json,      // success: `body` is the result's JSON text
    bytes,     // success: `body` holds raw bytes of type `media_type`
    error,     // failure: `body` is the JSON text of a CommandError object
    rejected,  // refused before any handler ran: `body` is the plain text
  };
  Kind kind = Kind::json;
  std::string body;
  std::string media_type;

  static Answer json(std::string text) { return {Kind::json, std::move(text), {}}; }
  static Answer null() { return json("null"); }
  static Answer bytes(std::string data, std::string media_type) {
    return {Kind::bytes, std::move(data), std::move(media_type)};
  }
  static Answer error(const CommandError& error);
  static Answer rejected(std::string text) { return {Kind::rejected, std::move(text), {}}; }

  friend bool operator==(const Answer&, const Answer&) = default;
};

// Hands one answer to the transport. Move-only; the first answer is
// delivered and any later one dropped. A responder destroyed unanswered
// answers the internal error "command {} panicked" itself, so every
// invocation is answered exactly once, also when its handler threw; only an
// abandoned one is never answered.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  Responder(std::string command, Sink sink)
      : command_(std::move(command)), sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept
      : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  ~Responder();

  void respond(Answer answer);
  bool answered() const { return !sink_; }
  // Gives the answer up: the sink is dropped uncalled. For an invocation
  // whose task is dropped unstarted as the program closes, when the
  // transport that would carry the answer closes too.
  void abandon() { sink_ = nullptr; }

 private:
  std::string command_;
  Sink sink_;
};

// A raw byte body in place of a JSON payload.
struct RawBody {
  std::string bytes;
};

// The argument payload: normally a JSON object whose members are the
// arguments; a payload that is no object has no members.
using Payload = std::variant<nlohmann::json, RawBody>;

struct Invocation {
  std::string command;
  Payload payload;
  Responder responder;
};

}  // namespace brenvolta_desktop_lib::dispatch
