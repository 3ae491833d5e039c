// Closing the driver while its sends wait on a Secret Service that never
// answers: a private session bus (a dbus-daemon of the test's own) on which
// the test owns the service's name and drops every call made to it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <kestrulan_testing/child_process.hpp>
#include <kestrulan_testing/scoped_env.hpp>
#include <kestrulan_testing/wait_until.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "driver_answers.hpp"
#include "temp_dir.hpp"

using nlohmann::json;

namespace {

// Owns "org.freedesktop.secrets" on a bus of its own and lets no call to it
// through: each waits for an answer that never comes.
class SilentSecretService {
 public:
  explicit SilentSecretService(const TempDir& dir)
      : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address",
                 "--address=unix:path=" + dir.file("bus").string()}) {
    if (const auto address = daemon_.read_line()) address_ = *address;
    if (address_.empty()) return;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      g_clear_error(&error);
      return;
    }
    g_dbus_connection_add_filter(connection_, &SilentSecretService::drop_calls, this, nullptr);
    constexpr guint32 kDoNotQueue = 4;
    constexpr guint32 kPrimaryOwner = 1;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", kDoNotQueue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
      g_clear_error(&error);
      return;
    }
    guint32 outcome = 0;
    g_variant_get(reply, "(u)", &outcome);
    g_variant_unref(reply);
    owned_ = outcome == kPrimaryOwner;
  }
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;
  ~SilentSecretService() {
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
  }

  bool ready() const { return owned_; }
  const std::string& address() const { return address_; }

  // Waits until `count` calls have come in; answers how many did.
  std::size_t wait_for_calls(std::size_t count) const {
    wait_until("the calls to the secret service", [&] { return calls_.load() >= count; });
    return calls_.load();
  }

 private:
  static GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                  gpointer self) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return message;
    }
    ++static_cast<SilentSecretService*>(self)->calls_;
    g_object_unref(message);
    return nullptr;
  }

  ChildProcess daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
  bool owned_ = false;
  std::atomic<std::size_t> calls_ = 0;
};

}  // namespace

// Both sends read the password while the service stays silent (its D-Bus
// time-out is some 25 s, a locked keyring's prompt may stay open for
// ever); the end of input stops them, each is answered, and the driver
// closes within seconds by its own clock.
TEST(SecretServiceClosing, SendsWaitingOnASilentServiceEndWithTheDriver) {
  TempDir dir;
  SilentSecretService service(dir);
  ASSERT_TRUE(service.ready()) << "the stand-in did not take the service's name";
  const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", service.address());
  ChildProcess driver(
      {KESTRULAN_HEADLESS, "--data-dir", dir.file("app").string(), "--secret-store", "session"});
  send_request(driver, "init", "initialize_workspace",
               {{"input", {"Beulen PDR", "Mia", "Werkstatt"}}});
  const json settings{{"host", "127.0.0.1"},
                      {"port", 587},
                      {"security", "start_tls"},
                      {"username", "werkstatt"},
                      {"from_address", "info@dellenwerk.de"},
                      {"from_name", "Dellenwerk"},
                      {"reply_to", nullptr},
                      {"bcc_self", false}};
  send_request(driver, "account", "update_email_settings",
               {{"opId", "0190a0b2-0c3d-7e4f-8a9b-000000000001"},
                {"expectedVersion", nullptr},
                {"settings", settings}});
  const auto set_up = read_answers(driver, 2);
  ASSERT_EQ(set_up.size(), 2u);
  for (const auto& [id, answer] : set_up) ASSERT_TRUE(answer.contains("ok")) << answer;

  send_request(driver, "test", "send_test_email", {{"to", "kunde@example.de"}});
  send_request(driver, "send", "send_email",
               {{"opId", "0190a0b2-0c3d-7e4f-8a9b-000000000002"},
                {"input",
                 {{"job_id", nullptr},
                  {"document_ids", json::array()},
                  {"to", {"kunde@example.de"}},
                  {"cc", json::array()},
                  {"subject", "Rechnung"},
                  {"body", "Guten Tag"}}}});
  ASSERT_GE(service.wait_for_calls(2), 2u) << "the sends did not reach the service";

  ASSERT_TRUE(closes_within(driver, dir.file("app")));
  const auto answers = read_answers(driver, 3);
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& [id, answer] : answers) {
    EXPECT_EQ(answer["error"]["code"], "secure_storage_unavailable") << answer;
    EXPECT_EQ(answer["error"]["message"],
              "secure storage unavailable: the call to the secret service was stopped because "
              "the program is closing")
        << answer;
  }
}
