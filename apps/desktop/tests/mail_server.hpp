#pragma once

// A real SMTP server on 127.0.0.1 for the mail tests: Debian's aiosmtpd
// driven by tests/data/mail/smtp_server.py, on a free port it picks itself,
// with certificates from a test-only certificate authority that only these
// tests trust (through SmtpOptions::ca_bundle).

#include <gtest/gtest.h>

#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <kestrulan_testing/child_process.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "test_data.hpp"
#include "tls_authority.hpp"

// One server process; stopped when the object goes (its input closes).
class SmtpServer {
 public:
  struct Config {
    std::string mode = "starttls";  // "plain", "starttls", "tls" or "silent"
    std::optional<std::filesystem::path> certificate;
    bool no_auth = false;
    std::string rcpt_reply;
    std::string mail_reply;
    // The answer to the end of a message's data: given after this many
    // seconds; never given (the message is stored first); for the first
    // message this reply instead of accepting it.
    double data_delay = 0;
    bool data_silent = false;
    std::string first_data_reply;
    // A command the server never answers: "EHLO", "STARTTLS", "AUTH",
    // "MAIL", "RCPT" or "DATA".
    std::string silent_at;
  };

  SmtpServer(const std::filesystem::path& out, const Config& config) : out_(out) {
    std::filesystem::create_directories(out_);
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     (test_data_dir() / "mail" / "smtp_server.py").string(),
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
    if (config.data_delay > 0) {
      argv.insert(argv.end(), {"--data-delay", std::to_string(config.data_delay)});
    }
    if (config.data_silent) argv.push_back("--data-silent");
    if (!config.first_data_reply.empty()) {
      argv.insert(argv.end(), {"--first-data-reply", config.first_data_reply});
    }
    if (!config.silent_at.empty()) argv.insert(argv.end(), {"--silent-at", config.silent_at});
    process_.emplace(argv);
    // The server prints its port once it accepts connections.
    if (auto line = process_->read_line(); line && line->starts_with("PORT ")) {
      port_ = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
    }
  }

  bool ready() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

  // The commands the server acted on, one per line ("AUTH …", "MAIL …",
  // "RCPT …", "DATA", "DATA refused", "DATA unanswered", "silent at MAIL" …).
  std::string events() const { return read_file(out_ / "events.log"); }

  // Whether the server has fallen silent: it took the connection and will
  // not answer it (silent mode), or will not answer the command --silent-at
  // names, or the end of the data (--data-silent).
  bool fell_silent() const {
    return read_file(out_ / "stamps.log").find("silent ") != std::string::npos;
  }

  // How long the client waited after the server fell silent, on the
  // server's clock: from the first "silent" stamp to the end of a
  // connection after it. None while that connection is still open.
  std::optional<std::chrono::duration<double>> silence() const {
    std::istringstream stamps(read_file(out_ / "stamps.log"));
    std::optional<double> silent;
    std::string what;
    double at = 0;
    while (stamps >> what >> at) {
      if (what == "silent" && !silent) silent = at;
      if (what == "closed" && silent) return std::chrono::duration<double>(at - *silent);
    }
    return std::nullopt;
  }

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
