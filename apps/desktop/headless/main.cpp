// kestrulan-headless: the whole backend without a window, for tests and
// browser tests. Built with the tests; never installed.
//
//   kestrulan-headless [--data-dir DIR]                  JSON lines on stdin/stdout
//   kestrulan-headless [--data-dir DIR] --serve PORT      HTTP on 127.0.0.1:PORT
//       [--read-timeout MS]                              (default 60000)
//   either form also [--update-endpoint URL] [--update-public-key KEY]
//       [--secret-store memory|session]                  (default memory)
//       [--workers N]                                    (default one per processor)
//
// URL and KEY are the update service address and the update-signature key
// a build sets (KEY the Base64 text of the minisign public-key file); the
// service's certificate is checked against the system's authorities. The
// secret store "session" is the Secret Service of the session bus that
// DBUS_SESSION_BUS_ADDRESS names, as the program uses it.
//
// DIR is the application folder (default: the user's); the copies of opened
// documents go to its "cache" folder, not to the user's. With --serve the
// first line on standard output is "listening on http://127.0.0.1:<port>";
// PORT 0 takes a free port. The server runs until SIGINT or SIGTERM. N is the
// number of the runtime's workers, for tests that must know how many there
// are whatever the machine.

#include <unistd.h>

#include <brenvolta_desktop/runtime.hpp>
#include <brenvolta_desktop/secrets.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/updater/updater.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "driver.hpp"
#include "http_server.hpp"

namespace {

struct Options {
  std::optional<std::filesystem::path> data_dir;
  std::optional<unsigned short> serve_port;
  std::chrono::milliseconds read_timeout = kestrulan_headless::kReadTimeout;
  // The certificate authorities the mailer trusts instead of the system's (browser tests
  // that run their own mail server).
  std::optional<std::filesystem::path> smtp_ca_bundle;
  std::string update_endpoint;
  std::string update_public_key;
  bool session_secrets = false;
  std::size_t workers = 0;
};

// `value` as a whole number from `low` to `high`, or nothing.
std::optional<unsigned long> number_in(const std::string& value, unsigned long low,
                                       unsigned long high) {
  char* end = nullptr;
  const unsigned long number = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || number < low || number > high) return std::nullopt;
  return number;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--data-dir") {
      options.data_dir = value;
    } else if (arg == "--serve") {
      const auto port = number_in(value, 0, 65535);
      if (!port) return std::nullopt;
      options.serve_port = static_cast<unsigned short>(*port);
    } else if (arg == "--read-timeout") {
      const auto ms = number_in(value, 1, 3'600'000);
      if (!ms) return std::nullopt;
      options.read_timeout = std::chrono::milliseconds(*ms);
    } else if (arg == "--smtp-ca-bundle") {
      options.smtp_ca_bundle = value;
    } else if (arg == "--update-endpoint") {
      options.update_endpoint = value;
    } else if (arg == "--update-public-key") {
      options.update_public_key = value;
    } else if (arg == "--secret-store" && (value == "memory" || value == "session")) {
      options.session_secrets = value == "session";
    } else if (arg == "--workers") {
      const auto workers = number_in(value, 1, 1024);
      if (!workers) return std::nullopt;
      options.workers = *workers;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: kestrulan-headless [--data-dir DIR] [--serve PORT [--read-timeout MS]] "
                 "[--smtp-ca-bundle FILE] [--update-endpoint URL] [--update-public-key KEY] "
                 "[--secret-store memory|session] [--workers N]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  brenvolta_desktop_lib::keep_freed_memory();

  std::filesystem::path data_dir;
  if (options->data_dir) {
    data_dir = *options->data_dir;
  } else {
    auto folder = brenvolta_desktop_lib::setup::application_folder();
    if (!folder) {
      std::fprintf(stderr, "Failed to setup app: %s\n", folder.error().c_str());
      return 1;
    }
    data_dir = *folder;
  }

  // SIGINT and SIGTERM are taken by sigwait below, in every thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  if (options->serve_port) pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  brenvolta_desktop_lib::mail::SmtpOptions smtp;
  smtp.ca_bundle = options->smtp_ca_bundle;
  std::unique_ptr<brenvolta_desktop_lib::secrets::SecretStore> secrets;
  if (options->session_secrets)
    secrets = std::make_unique<brenvolta_desktop_lib::secrets::OsSecrets>();
  auto driver = kestrulan_headless::Driver::start(data_dir, true, std::move(smtp),
                                                  std::move(secrets), options->workers);
  if (!driver) {
    std::fprintf(stderr, "Failed to setup app: %s\n", driver.error().c_str());
    return 1;
  }
  brenvolta_desktop_lib::updater::UpdaterConfig update;
  update.endpoint = options->update_endpoint;
  update.public_key = options->update_public_key;
  (*driver)->platform().set_updater_config(std::move(update));

  if (!options->serve_port) {
    std::fflush(stdout);
    return kestrulan_headless::run_lines(**driver, STDIN_FILENO, STDOUT_FILENO);
  }

  kestrulan_headless::HttpServer server(**driver, options->read_timeout);
  auto port = server.listen(*options->serve_port);
  if (!port) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u: %s\n", *options->serve_port,
                 port.error().c_str());
    return 1;
  }
  (*driver)->platform().set_event_listener(
      [&server](std::string_view event, const nlohmann::ordered_json& payload) {
        server.publish(event, payload);
      });
  std::printf("listening on http://127.0.0.1:%u\n", static_cast<unsigned>(*port));
  std::fflush(stdout);
  std::thread([&server] { server.run(); }).detach();

  int signal = 0;
  sigwait(&stop_signals, &signal);
  std::fflush(stdout);
  // The store is not closed explicitly: the system releases the connection
  // and the workspace lock with the process, as at any quit.
  std::_Exit(0);
}
