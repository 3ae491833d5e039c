// Both TLS clients (mail and updates) trust the same authorities: those
// SSL_CERT_FILE or SSL_CERT_DIR name in place of the system's, checked
// against a real SMTP server and a real https server on 127.0.0.1.
#include <gtest/gtest.h>

#include <brenvolta_desktop/mail_message.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <brenvolta_desktop/updater/https.hpp>
#include <cstdlib>
#include <kestrulan_testing/scoped_env.hpp>
#include <optional>
#include <string>

#include "mail_server.hpp"
#include "update_server.hpp"

namespace {

namespace mail = brenvolta_desktop_lib::mail;
namespace updater = brenvolta_desktop_lib::updater;
using brenvolta_core::email::SmtpSecurity;

TEST(TrustedAuthorities, BothClientsTrustWhatSslCertFileOrDirNames) {
  TempDir dir;
  TestAuthority authority(dir.path());
  ASSERT_TRUE(authority.ok()) << "openssl could not make the test authority";
  SmtpServer smtp(dir.path() / "smtp",
                  {.mode = "starttls",
                   .certificate = authority.certificate("server", "IP:127.0.0.1,DNS:localhost")});
  ASSERT_TRUE(smtp.ready()) << "the SMTP server did not start";
  UpdateServer https(dir.path() / "update");
  ASSERT_TRUE(https.ready()) << "the update server did not start";
  https.route("/latest.json", {{"body", "{}"}});

  // The two servers' authorities, as one bundle file and as a folder named
  // by their hashes.
  const auto bundle = dir.path() / "bundle.pem";
  write_file(bundle, read_file(authority.ca_bundle()) + read_file(https.ca_bundle()));
  const auto folder = dir.path() / "hashed";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(authority.ca_bundle(), folder / "mail.pem");
  std::filesystem::copy_file(https.ca_bundle(), folder / "update.pem");
  ASSERT_EQ(std::system(("openssl rehash '" + folder.string() + "' >/dev/null 2>&1").c_str()), 0);

  const struct {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> folder;
    bool trusted;
  } cases[] = {
      {"SSL_CERT_FILE", bundle.string(), std::nullopt, true},
      {"SSL_CERT_DIR", std::nullopt, folder.string(), true},
      {"both empty", "", "", false},
      {"neither", std::nullopt, std::nullopt, false},
  };
  int sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv file("SSL_CERT_FILE", c.file);
    const ScopedEnv dir_variable("SSL_CERT_DIR", c.folder);

    // No bundle of the test's own: only the system's authorities count.
    const auto settings = smtp.account(SmtpSecurity::start_tls);
    mail::Outgoing out;
    out.to = {"kunde@example.de"};
    out.subject = "Testnachricht";
    out.body = "Guten Tag";
    auto built = mail::build_message(settings, out);
    ASSERT_TRUE(built) << built.error().text;
    const auto delivered =
        mail::SmtpMailer().send(settings, "geheim", std::move(built->message), {}).get();
    const auto answer = updater::https_get(https.url("/latest.json"), {.max_bytes = 1024});

    if (c.trusted) {
      EXPECT_TRUE(delivered) << delivered.error().text;
      if (delivered) {
        EXPECT_TRUE(smtp.message(++sent)["encrypted"]);
      }
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, "{}");
    } else {
      ASSERT_FALSE(delivered);
      EXPECT_TRUE(delivered.error().text.starts_with("tls error: ")) << delivered.error().text;
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().find("certificate"), std::string::npos) << answer.error();
    }
  }
  // Neither the login nor a message went to the server it did not trust.
  EXPECT_EQ(smtp.message(sent + 1), nullptr);
}

}  // namespace
