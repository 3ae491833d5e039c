#pragma once

// A real https server on 127.0.0.1 for the update tests: Python's
// http.server driven by tests/data/update/https_server.py, on a port it
// picks itself, with a certificate of a test-only authority that only the
// updater of these tests trusts (through UpdaterConfig::ca_bundle).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <kestrulan_testing/child_process.hpp>
#include <kestrulan_testing/wait_until.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "test_data.hpp"
#include "tls_authority.hpp"

class UpdateServer {
 public:
  explicit UpdateServer(const std::filesystem::path& folder)
      : folder_(folder), authority_((std::filesystem::create_directories(folder), folder)) {
    write_routes();
    const auto certificate = authority_.certificate("server", "IP:127.0.0.1");
    auto key = certificate;
    key.replace_extension(".key");
    process_.emplace(std::vector<std::string>{
        "/usr/bin/python3", (test_data_dir() / "update" / "https_server.py").string(), "--cert",
        certificate.string(), "--key", key.string(), "--routes", (folder_ / "routes.json").string(),
        "--log", (folder_ / "requests.log").string()});
    if (auto line = process_->read_line(); line && line->starts_with("PORT ")) {
      port_ = std::stoi(line->substr(5));
    }
  }

  bool ready() const { return authority_.ok() && port_ != 0; }
  std::filesystem::path ca_bundle() const { return authority_.ca_bundle(); }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string http_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Answers GET `path` with `route` ({"status", "body" or "file",
  // "headers", "no_length", "chunk"}) from now on.
  void route(const std::string& path, nlohmann::json route) {
    routes_[path] = std::move(route);
    write_routes();
  }
  // Serves `bytes` at `path` (written to a file beside the routes).
  void serve(const std::string& path, const std::string& bytes, nlohmann::json extra = {}) {
    const auto file = folder_ / ("body" + std::to_string(++files_));
    write_file(file, bytes);
    nlohmann::json route = {{"file", file.string()}};
    if (extra.is_object()) route.update(extra);
    this->route(path, std::move(route));
  }

  // Ends the server and with it every connection it holds.
  void stop() { process_.reset(); }

  // The paths requested so far, oldest first.
  std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(folder_ / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits until the server has been asked `count` times; the caller checks
  // the count.
  void wait_for_requests(std::size_t count) const {
    wait_until("the requests to the update server", [&] { return requests().size() >= count; });
  }

 private:
  void write_routes() { write_file(folder_ / "routes.json", routes_.dump()); }

  std::filesystem::path folder_;
  TestAuthority authority_;
  nlohmann::json routes_ = nlohmann::json::object();
  int files_ = 0;
  std::optional<ChildProcess> process_;
  int port_ = 0;
};
