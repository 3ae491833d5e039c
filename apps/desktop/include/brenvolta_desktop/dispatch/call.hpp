#pragma once

// The arguments of one command as its table entry reads them: by camelCase
// key, exactly as written, decoded by the JSON readers of the types. A key
// that cannot be read gives the plain rejection text
// "invalid args `{key}` for command `{command}`: {reason}".

#include <brenvolta_core/json_read.hpp>
#include <brenvolta_desktop/dispatch/invocation.hpp>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::state {
class AppState;
}
namespace brenvolta_desktop_lib::platform {
class Platform;
}

namespace brenvolta_desktop_lib::dispatch {

// What the shell lends to every command: the shared state and the
// application handle.
struct CommandEnv {
  state::AppState& state;
  platform::Platform& app;
};

// An argument that could not be read; `text` is the whole rejection.
struct Rejection {
  std::string text;
};

// Reads one argument value of type T. The default uses the type's JSON
// reader (brenvolta_core::json::read_json); argument types of the command
// layer specialize it. Answers the reader's message on failure.
template <typename T>
struct ArgReader {
  static std::expected<T, std::string> read(const nlohmann::json& value) {
    auto read = brenvolta_core::json::read_value<T>(value);
    if (!read) return std::unexpected(reader_message(read.error()));
    return std::move(read).value();
  }

  static std::string reader_message(const brenvolta_core::Error& error) {
    if (const auto* s = error.get_if<brenvolta_core::Error::Serialization>()) return s->message;
    return error.message();
  }
};

class Call {
 public:
  Call(std::string_view command, const Payload& payload, CommandEnv env, std::stop_token stop = {})
      : command_(command), payload_(payload), env_(env), stop_(std::move(stop)) {}

  std::string_view command() const { return command_; }
  state::AppState& state() const { return env_.state; }
  platform::Platform& app() const { return env_.app; }
  CommandEnv env() const { return env_; }
  // Requested when the program closes: a command that waits on the network
  // ends its wait.
  const std::stop_token& stop_token() const { return stop_; }

  // A required argument: an absent key is refused with "command {} missing
  // required key {}"; null is decoded like any value (and refused unless T
  // reads null).
  template <typename T>
  std::expected<T, Rejection> required(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value).error());
    if (*value == nullptr) return std::unexpected(missing(key));
    return decode<T>(key, **value);
  }

  // An optional argument: an absent key and null both give none.
  template <typename T>
  std::expected<std::optional<T>, Rejection> optional(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value).error());
    if (*value == nullptr || (*value)->is_null()) return std::optional<T>{};
    auto decoded = decode<T>(key, **value);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    return std::optional<T>(std::move(decoded).value());
  }

 private:
  // The value under `key`; nullptr when absent; refused for a raw body.
  std::expected<const nlohmann::json*, Rejection> lookup(std::string_view key) const;
  Rejection missing(std::string_view key) const;
  Rejection reject(std::string_view key, std::string_view reason) const;

  template <typename T>
  std::expected<T, Rejection> decode(std::string_view key, const nlohmann::json& value) const {
    auto decoded = ArgReader<T>::read(value);
    if (!decoded) return std::unexpected(reject(key, decoded.error()));
    return std::move(decoded).value();
  }

  std::string_view command_;
  const Payload& payload_;
  CommandEnv env_;
  std::stop_token stop_;
};

}  // namespace brenvolta_desktop_lib::dispatch

// BRV_ARG(expr): evaluates a Call argument read; on failure the enclosing
// table entry answers the rejection text, otherwise yields the value.
#define BRV_ARG(expr)                                             \
  ({                                                              \
    auto&& brv_arg_result_ = (expr);                              \
    if (!brv_arg_result_)                                         \
      return ::brenvolta_desktop_lib::dispatch::Answer::rejected( \
          std::move(brv_arg_result_).error().text);               \
    std::move(brv_arg_result_).value();                           \
  })
