#pragma once

// The single-instance guard: one running Kestrulan per user. The first
// process listens on a Unix domain socket named after the application
// identifier in the user's runtime folder; a later launch connects, hands
// over its command-line arguments and working folder and ends. Only peers of
// the same user are talked to (checked with SO_PEERCRED on both sides), and a
// hand-over message is capped at kMaxMessage bytes.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brenvolta_desktop_lib::single_instance {

inline constexpr std::size_t kMaxMessage = 64 * 1024;

// What a second launch hands over.
struct Handover {
  std::vector<std::string> args;
  std::string working_folder;

  friend bool operator==(const Handover&, const Handover&) = default;
};

// The socket in `runtime_folder` ("de.kestrulan.desktop.sock"), when that
// folder is usable: an absolute path to a real folder (no symbolic link)
// owned by this user with no access for others (mode 0700). The error says
// why it is not.
std::expected<std::filesystem::path, std::string> socket_in(
    const std::filesystem::path& runtime_folder);
// The socket in $XDG_RUNTIME_DIR.
std::expected<std::filesystem::path, std::string> socket_path();

// The message form of a hand-over, and back; from the first argument that
// would pass the size cap on, arguments are left out. parse() answers none
// for anything malformed.
std::string encode(const Handover& handover);
std::optional<Handover> parse(std::string_view message);

// The listening side, held by the first process. The callback runs on the
// guard's own thread, once per accepted hand-over.
class Listener {
 public:
  using Callback = std::function<void(Handover)>;

  Listener(int socket, std::filesystem::path path, Callback callback);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Stops listening and removes the socket file.
  ~Listener();

 private:
  void serve();

  int socket_;
  int wake_;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Callback callback_;
  std::thread thread_;
};

// How start() ended.
struct Started {
  enum class Outcome { first, handed_over };
  Outcome outcome = Outcome::first;
  std::unique_ptr<Listener> listener;  // the first process's listener
};

// Hands `self` over to the process listening on `path` (outcome
// handed_over), or, when none listens there, removes a stale socket file,
// listens on `path` and answers the listener (outcome first). The error says
// why neither worked.
std::expected<Started, std::string> start(const std::filesystem::path& path, const Handover& self,
                                          Listener::Callback on_second_launch);

}  // namespace brenvolta_desktop_lib::single_instance
