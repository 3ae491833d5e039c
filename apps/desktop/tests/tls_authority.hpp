#pragma once

// A test-only certificate authority made with openssl for one test run, for
// the servers the tests start on 127.0.0.1 (mail, updates); only these
// tests trust it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
