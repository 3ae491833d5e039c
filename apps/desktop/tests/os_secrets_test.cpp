// The secret store against a real Secret Service: the test runs itself again
// inside a private D-Bus session with an unlocked gnome-keyring whose files
// lie in a temporary folder, and once more without any service.
#include <gtest/gtest.h>

#include <brenvolta_desktop/secrets.hpp>
#include <cstdlib>
#include <filesystem>
#include <stop_token>
#include <string>

#include "temp_dir.hpp"

namespace {

namespace secrets = brenvolta_desktop_lib::secrets;

// A stop that is never requested.
const std::stop_token kRunning;

constexpr const char* kRole = "KESTRULAN_SECRET_SERVICE_TEST";

std::string role() {
  const char* value = std::getenv(kRole);
  return value ? value : "";
}

// Runs this test program again with `setup` before it, in the environment
// of `dir`; answers its exit status.
int run_child(const TempDir& dir, const std::string& child_role, const std::string& setup) {
  const auto run = dir.path() / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "cd '" + dir.path().string() + "' && env HOME='" + dir.path().string() + "' XDG_DATA_HOME='" +
      (dir.path() / "data").string() + "' XDG_RUNTIME_DIR='" + run.string() + "' " + kRole + "=" +
      child_role + " " + setup + " '" + self + "' --gtest_filter='OsSecrets.*' >'" +
      (dir.path() / "child.log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The value of a lookup that must succeed.
std::optional<std::string> stored(secrets::SecretStore& store, const std::string& key) {
  auto got = store.get(key, kRunning);
  EXPECT_TRUE(got) << got.error();
  return got ? *got : std::optional<std::string>("<failed>");
}

}  // namespace

TEST(OsSecrets, StoresReplacesAndRemovesInTheKeyring) {
  if (role() == "") {
    TempDir dir;
    const int status =
        run_child(dir, "keyring",
                  "dbus-run-session -- sh -c 'printf test-keyring | gnome-keyring-daemon --unlock "
                  "--components=secrets >/dev/null && exec \"$0\" \"$@\"'");
    EXPECT_EQ(status, 0) << read_file(dir.file("child.log"));
    return;
  }
  if (role() != "keyring") GTEST_SKIP();

  secrets::OsSecrets store;
  const std::string key = secrets::kSmtpPassword;
  EXPECT_EQ(stored(store, key), std::nullopt);
  EXPECT_TRUE(store.remove(key, kRunning));

  const std::string password = "  Grüße, «geheim» 🔑 ";
  const auto set = store.set(key, password, kRunning);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(stored(store, key), password);
  EXPECT_EQ(stored(store, "another-key"), std::nullopt);

  ASSERT_TRUE(store.set(key, "neu", kRunning));
  EXPECT_EQ(stored(store, key), "neu");

  // Once the program closes, every call fails at once and changes nothing.
  std::stop_source closing;
  closing.request_stop();
  const std::string stopped =
      "the call to the secret service was stopped because the program is closing";
  const auto failure = [](const auto& result) {
    return result ? std::string("<succeeded>") : result.error();
  };
  EXPECT_EQ(failure(store.get(key, closing.get_token())), stopped);
  EXPECT_EQ(failure(store.set(key, "verworfen", closing.get_token())), stopped);
  EXPECT_EQ(failure(store.remove(key, closing.get_token())), stopped);
  EXPECT_EQ(stored(store, key), "neu");

  ASSERT_TRUE(store.set(key, "", kRunning));
  EXPECT_EQ(stored(store, key), "");

  ASSERT_TRUE(store.remove(key, kRunning));
  EXPECT_EQ(stored(store, key), std::nullopt);
}

TEST(OsSecrets, WithoutASecretServiceEveryCallFails) {
  if (role() == "") {
    TempDir dir;
    const int status = run_child(
        dir, "absent",
        "DISPLAY= DBUS_SESSION_BUS_ADDRESS='unix:path=" + dir.file("no-bus").string() + "'");
    EXPECT_EQ(status, 0) << read_file(dir.file("child.log"));
    return;
  }
  if (role() != "absent") GTEST_SKIP();

  secrets::OsSecrets store;
  const auto got = store.get(secrets::kSmtpPassword, kRunning);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().empty());
  EXPECT_FALSE(store.set(secrets::kSmtpPassword, "geheim", kRunning));
  EXPECT_FALSE(store.remove(secrets::kSmtpPassword, kRunning));
}
