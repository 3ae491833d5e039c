/*
 * Checks that a second launch passes its arguments and working folder to the running one over a
 * Unix socket. socket_in accepts a private folder and names the socket in it; start then either
 * listens there as the first launch or encodes its hand-over and sends it to the listener, which
 * parses it and runs the callback. The tests play both sides in one process, with Received
 * gathering what arrives and send_raw writing bytes that start would not send. The callback runs
 * off the test's thread, so the results are read through a wait.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <brenvolta_desktop/shell/single_instance.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <kestrulan_testing/wait_until.hpp>
#include <mutex>

#include "temp_dir.hpp"

namespace guard = brenvolta_desktop_lib::single_instance;

namespace {

using namespace std::chrono_literals;

// Collects the hand-overs a listener receives.
class Received {
 public:
  // The callback keeps a pointer to this object, so a Received must outlive the listener it is
  // given to. The tests declare it before that listener, which is therefore destroyed first.
  guard::Listener::Callback callback() {
    return [this](guard::Handover handover) {
      std::lock_guard lock(mutex_);
      handovers_.push_back(std::move(handover));
      changed_.notify_all();
    };
  }
  // Waits for `count` hand-overs.
  std::vector<guard::Handover> wait_for(std::size_t count) {
    // The list is copied while the lock is held. It may hold more than `count` entries, so a test
    // that compares the whole list also notices extra ones that have already come in.
    std::unique_lock lock(mutex_);
    wait_on(changed_, lock, std::to_string(count) + " hand-overs",
            [&] { return handovers_.size() >= count; });
    return handovers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<guard::Handover> handovers_;
};

// A private runtime folder.
class RuntimeFolder {
 public:
  // socket_in refuses a folder open to group or others, so the mode is set before socket() takes
  // its result without a check.
  RuntimeFolder() { ::chmod(temp_.path().c_str(), 0700); }
  std::filesystem::path socket() const { return *guard::socket_in(temp_.path()); }
  const std::filesystem::path& path() const { return temp_.path(); }

 private:
  TempDir temp_;
};

// Sends raw bytes as a second launch would, and waits until the listener closes.
void send_raw(const std::filesystem::path& socket, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  // A failed assertion leaves this helper but not the calling test, and needs the function to
  // return void.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The listener may close before all bytes are sent, as with an oversized message. MSG_NOSIGNAL
    // turns that into an error that ends the loop, where SIGPIPE would end the test program.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Closing the sending side marks the end of the message; recv then blocks until the listener
  // closes or resets the connection. Messages sent one after the other are thus taken in that
  // order.
  char c;
  while (::recv(fd, &c, 1, 0) > 0) {
  }
  ::close(fd);
}

}  // namespace

TEST(SingleInstanceTest, SocketLivesOnlyInAPrivateFolderOfThisUser) {
  RuntimeFolder runtime;
  const auto socket = guard::socket_in(runtime.path());
  ASSERT_TRUE(socket.has_value()) << socket.error();
  EXPECT_EQ(*socket, runtime.path() / "de.kestrulan.desktop.sock");

  TempDir other;
  ::chmod(other.path().c_str(), 0755);
  // Read access for others is too much, and so is mere search permission for the group, as the
  // 0710 case shows.
  EXPECT_FALSE(guard::socket_in(other.path()).has_value());
  ::chmod(other.path().c_str(), 0710);
  EXPECT_FALSE(guard::socket_in(other.path()).has_value());

  const auto link = other.path() / "link";
  // The target is the folder accepted above, so the refusal is due to the link itself.
  std::filesystem::create_directory_symlink(runtime.path(), link);
  EXPECT_FALSE(guard::socket_in(link).has_value());
  std::ofstream(other.path() / "file") << "x";
  EXPECT_FALSE(guard::socket_in(other.path() / "file").has_value());
  EXPECT_FALSE(guard::socket_in(other.path() / "missing").has_value());
  EXPECT_FALSE(guard::socket_in("relative/folder").has_value());

  // Private and owned by this user, but its name of 120 characters alone is longer than the 108
  // bytes a socket address has for its path on Linux.
  const auto deep = runtime.path() / std::string(120, 'd');
  std::filesystem::create_directory(deep);
  ::chmod(deep.c_str(), 0700);
  EXPECT_FALSE(guard::socket_in(deep).has_value());
}

TEST(SingleInstanceTest, MessagesRoundTripAndMalformedOnesAreRefused) {
  // Empty values must survive: no arguments, an empty last argument and an empty working folder
  // are each different from one another after parsing.
  const guard::Handover cases[] = {
      {{}, "/home/werkstatt"},
      {{"--flag", "Straße 1", ""}, "/tmp/a b"},
      {{"x"}, ""},
  };
  for (const auto& handover : cases) {
    EXPECT_EQ(guard::parse(guard::encode(handover)), handover);
  }
  const std::string valid = guard::encode({{"a"}, "/w"});
  // In turn: nothing, a bare header, another version number, foreign text, and a valid message
  // grown past the cap. The length 23 (20 for the header, 1 for the NUL, 2 for "/w") is given
  // because the string would otherwise end at the NUL.
  for (const std::string& bad :
       {std::string(), std::string("kestrulan-handover-1"),
        std::string("kestrulan-handover-2\0/w", 23), std::string("something else entirely"),
        valid + std::string(guard::kMaxMessage, 'x')}) {
    EXPECT_EQ(guard::parse(bad), std::nullopt) << bad.substr(0, 30);
  }

  // From the first argument that would pass the cap on, arguments are left out.
  const guard::Handover big{{std::string(40'000, 'a'), std::string(40'000, 'b'), "c"}, "/w"};
  const auto message = guard::encode(big);
  EXPECT_LE(message.size(), guard::kMaxMessage);
  const auto parsed = guard::parse(message);
  ASSERT_TRUE(parsed.has_value());
  // The second argument would bring the message past the cap, so it goes, and so does "c",
  // although it would fit by itself: what is left is the unbroken beginning of the list. The
  // working folder does not depend on the arguments left out.
  EXPECT_THAT(parsed->args, testing::ElementsAre(std::string(40'000, 'a')));
}

TEST(SingleInstanceTest, SecondLaunchHandsOverToTheFirst) {
  RuntimeFolder runtime;
  Received received;
  auto first = guard::start(runtime.socket(), {{"first"}, "/one"}, received.callback());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->outcome, guard::Started::Outcome::first);
  ASSERT_NE(first->listener, nullptr);
  struct stat st {};
  ASSERT_EQ(::lstat(runtime.socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Access to the socket is for this user alone, in addition to the folder's own mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Received unused;
  for (int launch = 0; launch < 2; ++launch) {
    auto second = guard::start(runtime.socket(), {{"--open", std::to_string(launch)}, "/two"},
                               unused.callback());
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->outcome, guard::Started::Outcome::handed_over);
    EXPECT_EQ(second->listener, nullptr);
  }
  // The hand-overs arrive in the order of the launches, with their arguments and folder unchanged.
  EXPECT_THAT(received.wait_for(2), testing::ElementsAre(guard::Handover{{"--open", "0"}, "/two"},
                                                         guard::Handover{{"--open", "1"}, "/two"}));

  // The listener removes its socket; the next launch is the first again.
  first->listener.reset();
  EXPECT_FALSE(std::filesystem::exists(runtime.socket()));
  auto again = guard::start(runtime.socket(), {}, unused.callback());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->outcome, guard::Started::Outcome::first);
}

TEST(SingleInstanceTest, StaleSocketIsReplacedAndOtherFilesAreLeftAlone) {
  RuntimeFolder runtime;
  {
    // A socket file whose process has gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, runtime.socket().c_str());
    // bind creates the file, and closing the descriptor does not remove it, so the path stays
    // behind with nobody listening.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  Received received;
  auto started = guard::start(runtime.socket(), {}, received.callback());
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(started->outcome, guard::Started::Outcome::first);
  // The listener has to go first: it removes its socket, and the path is then free for the plain
  // file written next.
  started->listener.reset();

  std::ofstream(runtime.socket()) << "not a socket";
  EXPECT_FALSE(guard::start(runtime.socket(), {}, received.callback()).has_value());
  // Still the 12 bytes of "not a socket": start failed without deleting or emptying a file that is
  // not a socket.
  EXPECT_EQ(std::filesystem::file_size(runtime.socket()), 12u);
}

TEST(SingleInstanceTest, MalformedAndOversizedMessagesAreDroppedAndServingGoesOn) {
  RuntimeFolder runtime;
  Received received;
  auto first = guard::start(runtime.socket(), {}, received.callback());
  ASSERT_TRUE(first.has_value());

  send_raw(runtime.socket(), "GET / HTTP/1.1\r\n\r\n");
  // Begins like a valid message but runs past the cap, so it must be dropped whole rather than cut
  // to the part that fits.
  send_raw(runtime.socket(), guard::encode({{"x"}, "/w"}) + std::string(guard::kMaxMessage, 'y'));
  send_raw(runtime.socket(), guard::encode({{"last"}, "/w"}));
  // Sent last, so its arrival shows that the listener outlived the two bad ones. The comparison
  // covers the whole list and fails if either of those was handed on before it.
  EXPECT_THAT(received.wait_for(1), testing::ElementsAre(guard::Handover{{"last"}, "/w"}));
}
