#pragma once

// A real SMTP server on 127.0.0.1 for the mail tests: Debian's aiosmtpd
// driven by tests/data/mail/smtp_server.py, on a free port it picks itself,
// with certificates from a test-only certificate authority that only these
// tests trust (through SmtpOptions::ca_bundle).

#include <gtest/gtest.h>

#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <kestrulan_testing/child_process.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.hpp"

// A certificate authority made for one test run, and server certificates
// signed by it.
class TestAuthority {
 public:
  explicit TestAuthority(const std::filesystem::path& folder) : folder_(folder) {
    ok_ =
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Kestrulan Test CA' "
            "-keyout " +
            q("ca.key") + " -out " + q("ca.pem"));
  }

  bool ok() const { return ok_; }
  std::filesystem::path ca_bundle() const { return folder_ / "ca.pem"; }

  // A certificate for `name` (its subjectAltName, e.g. "IP:127.0.0.1"),
  // signed by this authority; the key beside it. Answers the certificate's
  // path; the key is "<name>.key".
  std::filesystem::path certificate(const std::string& file, const std::string& alt_names) {
    const std::string key = file + ".key";
    const std::string pem = file + ".pem";
    std::ofstream(folder_ / (file + ".ext")) << "subjectAltName=" << alt_names << "\n";
    const bool made = run("openssl req -newkey rsa:2048 -nodes -subj '/CN=test' -keyout " + q(key) +
                          " -out " + q(file + ".csr")) &&
                      run("openssl x509 -req -days 2 -in " + q(file + ".csr") + " -CA " +
                          q("ca.pem") + " -CAkey " + q("ca.key") + " -CAcreateserial -extfile " +
                          q(file + ".ext") + " -out " + q(pem));
    EXPECT_TRUE(made) << "could not make the test certificate " << file;
    return folder_ / pem;
  }

 private:
  std::string q(const std::string& name) const {
    std::string quoted = "'";
    quoted += (folder_ / name).string();
    quoted += '\'';
    return quoted;
  }
  static bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::filesystem::path folder_;
  bool ok_ = false;
};

// One server process; stopped when the object goes (its input closes).
class SmtpServer {
 public:
  struct Config {
    std::string mode = "starttls";  // "plain", "starttls", "tls" or "silent"
    std::optional<std::filesystem::path> certificate;
    bool no_auth = false;
    std::string rcpt_reply;
    std::string mail_reply;
  };

  SmtpServer(const std::filesystem::path& out, const Config& config) : out_(out) {
    std::filesystem::create_directories(out_);
    std::vector<std::string> argv = {
        "/usr/bin/python3",
        std::string(std::getenv("KESTRULAN_TEST_DATA")) + "/mail/smtp_server.py",
        "--mode",
        config.mode,
        "--out",
        out_.string()};
    if (config.certificate) {
      auto key = *config.certificate;
      key.replace_extension(".key");
      argv.insert(argv.end(), {"--cert", config.certificate->string(), "--key", key.string()});
    }
    if (config.no_auth) argv.push_back("--no-auth");
    if (!config.rcpt_reply.empty()) argv.insert(argv.end(), {"--rcpt-reply", config.rcpt_reply});
    if (!config.mail_reply.empty()) argv.insert(argv.end(), {"--mail-reply", config.mail_reply});
    process_.emplace(argv);
    // The server prints its port once it accepts connections.
    if (auto line = process_->read_line(); line && line->starts_with("PORT ")) {
      port_ = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
    }
  }

  bool ready() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

  // The commands the server acted on, one per line ("AUTH …", "MAIL …",
  // "RCPT …", "DATA").
  std::string events() const { return read_file(out_ / "events.log"); }

  // The n-th accepted message as the server's e-mail parser read it.
  nlohmann::json message(int n = 1) const {
    const std::string text = read_file(out_ / (std::to_string(n) + ".json"));
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
  }

  // The account for this server: host 127.0.0.1, its port, and `security`.
  brenvolta_core::email::EmailSettings account(brenvolta_core::email::SmtpSecurity security) const {
    brenvolta_core::email::EmailSettings s;
    s.host = "127.0.0.1";
    s.port = port_;
    s.security = security;
    s.username = "werkstatt";
    s.from_address = "info@dellenwerk.de";
    return s;
  }

 private:
  std::filesystem::path out_;
  std::optional<ChildProcess> process_;
  std::uint16_t port_ = 0;
};

// The value of the first header `name` of a received message, or null.
inline nlohmann::json header_of(const nlohmann::json& message, const std::string& name) {
  for (const auto& header : message["headers"]) {
    if (header[0] == name) return header[1];
  }
  return nullptr;
}
