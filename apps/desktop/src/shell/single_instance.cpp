/*
 * Makes the first launch on a socket path the listener and lets later launches pass it their
 * working folder and arguments. Under a file lock, start first tries to hand over; if nobody
 * answers, it clears a leftover socket file, binds and returns a Listener. The Listener's own
 * thread accepts peers, checks their user, reads one message each and runs the callback. encode
 * and parse share the message format: a fixed prefix, the folder and the arguments, separated by
 * zero bytes.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <brenvolta_desktop/shell/single_instance.hpp>
#include <brenvolta_desktop/version.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace brenvolta_desktop_lib::single_instance {

namespace {

constexpr std::string_view kMagic = "kestrulan-handover-1";
// How long either side waits for the other before it gives up.
constexpr int kPeerTimeoutMs = 5000;

std::string system_text(int error) {
  return std::system_category().message(error);
}

std::optional<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The length must be strictly smaller because the terminating zero is copied too: with the 108
  // bytes of sun_path on Linux, 107 characters fit.
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Compares the user id the kernel holds for the peer, not anything the peer sends. A failed query
// counts as another user.
bool same_user(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid();
}

void set_timeouts(int socket) {
  // Splits milliseconds into seconds and microseconds: 5000 gives 5 and 0, while 1500 would give 1
  // and 500000. The limit applies to each send or receive call, not to the whole exchange.
  timeval timeout{kPeerTimeoutMs / 1000, (kPeerTimeoutMs % 1000) * 1000};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool write_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, a peer that has gone away would raise SIGPIPE, which by default ends
    // the process.
    const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer closes; none when it sends more than the cap, fails
// or stalls.
std::optional<std::string> read_message(int socket) {
  std::string message;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // An expired receive timeout arrives here as well, as a negative result.
    if (n < 0) return std::nullopt;
    if (n == 0) return message;
    message.append(chunk, static_cast<std::size_t>(n));
    // Checked after each chunk, so the buffer exceeds the cap by at most one chunk before the
    // message is dropped.
    if (message.size() > kMaxMessage) return std::nullopt;
  }
}

// Owns one file descriptor and closes it at the end of the scope, so early returns need no
// cleanup. Copying is deleted because two owners would close the same number. After release the
// value is -1 and the destructor does nothing.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The hand-over to the listener on `address`: true when it was delivered;
// an error when a listener answered but is not ours.
std::expected<bool, std::string> try_hand_over(const sockaddr_un& address, const Handover& self) {
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(system_text(errno));
  // A missing socket file and a refused connection both give false, which start takes to mean that
  // it may bind the path itself.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  // Checked before anything is sent, so the arguments do not reach a process of another user.
  if (!same_user(socket.get())) {
    return std::unexpected(std::string("the single-instance socket belongs to another user"));
  }
  set_timeouts(socket.get());
  // The listener reads until the stream ends, so the shutdown of the sending side below is what
  // completes the message.
  write_all(socket.get(), encode(self));
  ::shutdown(socket.get(), SHUT_WR);
  // Wait until the listener has read the message and closed its end.
  char byte;
  // Ends when the listener closes, and also on an error or when the receive timeout runs out.
  while (::recv(socket.get(), &byte, 1, 0) > 0) {
  }
  return true;
}

}  // namespace

std::expected<std::filesystem::path, std::string> socket_in(
    const std::filesystem::path& runtime_folder) {
  if (!runtime_folder.is_absolute()) {
    return std::unexpected(std::string("the runtime folder is not an absolute path"));
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder fails the directory test below.
  if (::lstat(runtime_folder.c_str(), &st) != 0) {
    return std::unexpected(
        fmt::format("the runtime folder {}: {}", runtime_folder.string(), system_text(errno)));
  }
  // No permission bit for group or others may be set: 0700 & 077 is 0 and passes, 0750 & 077 is
  // 050 and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return std::unexpected(fmt::format("the runtime folder {} is not a private folder of this user",
                                       runtime_folder.string()));
  }
  auto path = runtime_folder / fmt::format("{}.sock", kAppIdentifier);
  if (!address_of(path)) {
    return std::unexpected(fmt::format("the socket path {} is too long", path.string()));
  }
  return path;
}

std::expected<std::filesystem::path, std::string> socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::unexpected(std::string("XDG_RUNTIME_DIR is not set"));
  return socket_in(runtime);
}

std::string encode(const Handover& handover) {
  std::string message(kMagic);
  message += '\0';
  // Cut to half the cap, which leaves room for arguments even when the folder is very long.
  message += handover.working_folder.substr(0, kMaxMessage / 2);
  for (const auto& arg : handover.args) {
    // The 1 is the separator. The first argument that does not fit ends the list, even if a later
    // one would fit, so the receiver gets the leading arguments without gaps.
    if (message.size() + 1 + arg.size() > kMaxMessage) break;
    message += '\0';
    message += arg;
  }
  return message;
}

std::optional<Handover> parse(std::string_view message) {
  if (message.size() > kMaxMessage) return std::nullopt;
  // The size is tested before the byte after the prefix is read, so a message of the bare prefix
  // is refused without reading past its end.
  if (!message.starts_with(kMagic) || message.size() <= kMagic.size() ||
      message[kMagic.size()] != '\0') {
    return std::nullopt;
  }
  message.remove_prefix(kMagic.size() + 1);
  Handover handover;
  // For "/home", "a" and "b" joined by zero bytes, end is 5 and the folder is "/home"; then end is
  // 1 and "a" is added; then end is npos, "b" is added and the loop stops. A folder with no
  // separator after it gives no arguments, one with a trailing separator gives a single empty
  // argument.
  auto end = message.find('\0');
  handover.working_folder = std::string(message.substr(0, end));
  while (end != std::string_view::npos) {
    message.remove_prefix(end + 1);
    end = message.find('\0');
    handover.args.emplace_back(message.substr(0, end));
  }
  return handover;
}

// Takes over the listening socket, which the destructor closes.
Listener::Listener(int socket, std::filesystem::path path, Callback callback)
    : socket_(socket),
      wake_(::eventfd(0, EFD_CLOEXEC)),
      path_(std::move(path)),
      callback_(std::move(callback)) {
  struct stat file {};
  // Device and inode identify the bound file, so the destructor can tell it from a later file at
  // the same path.
  if (::lstat(path_.c_str(), &file) == 0) {
    device_ = file.st_dev;
    inode_ = file.st_ino;
  }
  // Started last, because serve uses the members set above.
  thread_ = std::thread([this] { serve(); });
}

Listener::~Listener() {
  // An eventfd takes writes of exactly eight bytes; the nonzero count makes wake_ readable and
  // ends the poll in serve.
  const std::uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) < 0) {
    // The thread cannot be woken; it ends with the process.
    thread_.detach();
  } else if (thread_.joinable()) {
    // After the join, serve no longer polls the descriptors closed below. The callback runs on
    // that thread, so it must not destroy its own listener.
    thread_.join();
  }
  // Remove the socket file only while it is still the one this listener bound.
  struct stat file {};
  if (::lstat(path_.c_str(), &file) == 0 && file.st_dev == device_ && file.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
  ::close(socket_);
  ::close(wake_);
}

void Listener::serve() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the socket, so a shutdown takes precedence over a connection that is already
    // waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    Descriptor peer(::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) continue;
    // Each early continue from here on closes the connection through Descriptor, and the peer gets
    // no reply.
    if (!same_user(peer.get())) continue;
    set_timeouts(peer.get());
    const auto message = read_message(peer.get());
    if (!message) continue;
    auto handover = parse(*message);
    if (!handover) continue;
    // Close before the callback, so the second launch can end at once.
    ::close(peer.release());
    // Runs on the listener thread: the next launch is not served until the callback returns.
    if (callback_) callback_(std::move(*handover));
  }
}

std::expected<Started, std::string> start(const std::filesystem::path& path, const Handover& self,
                                          Listener::Callback on_second_launch) {
  const auto address = address_of(path);
  if (!address)
    return std::unexpected(fmt::format("the socket path {} is too long", path.string()));
  // Launches that start together take turns, so that none removes the
  // socket of another that has bound it but not yet listens.
  const auto lock_path = path.string() + ".lock";
  Descriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::unexpected(fmt::format("{}: {}", lock_path, system_text(errno)));
  // The lock is held until the descriptor closes on return, by which time a first launch is
  // already listening. The lock file itself stays in place.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return std::unexpected(fmt::format("{}: {}", lock_path, system_text(errno)));
  }
  // Another round follows only when bind finds the address taken; five such rounds end in an
  // error.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto handed = try_hand_over(*address, self);
    if (!handed) return std::unexpected(std::move(handed).error());
    if (*handed) return Started{Started::Outcome::handed_over, nullptr};

    // Nobody listens: a socket file left by an ended process is removed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      // Anything other than a socket is left alone and reported, never deleted.
      if (!S_ISSOCK(st.st_mode)) {
        return std::unexpected(
            fmt::format("{} is in the way of the single-instance socket", path.string()));
      }
      ::unlink(path.c_str());
    }

    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return std::unexpected(system_text(errno));
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      if (errno == EADDRINUSE) continue;  // another launch was quicker: hand over to it
      return std::unexpected(system_text(errno));
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(socket.get(), 8) != 0) return std::unexpected(system_text(errno));
    return Started{Started::Outcome::first,
                   std::make_unique<Listener>(socket.release(), path, std::move(on_second_launch))};
  }
  return std::unexpected(std::string("the single-instance socket keeps changing"));
}

}  // namespace brenvolta_desktop_lib::single_instance
