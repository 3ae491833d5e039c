// The e-mail commands through the command table: the account with its
// password in the secret store, the test message against a real SMTP
// server, and the log of sent e-mails.
#include <gtest/gtest.h>

#include <brenvolta_desktop/smtp.hpp>
#include <string>

#include "command_harness.hpp"
#include "mail_server.hpp"

using nlohmann::json;

namespace {

namespace lib = brenvolta_desktop_lib;

std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

json settings_for(std::uint16_t port, const std::string& security = "start_tls") {
  return {{"host", "127.0.0.1"},
          {"port", port},
          {"security", security},
          {"username", "werkstatt"},
          {"from_address", "info@dellenwerk.de"},
          {"from_name", "Dellenwerk"},
          {"reply_to", nullptr},
          {"bcc_self", false}};
}

class EmailCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.initialize(); }

  lib::secrets::MemorySecrets& secrets() {
    return dynamic_cast<lib::secrets::MemorySecrets&>(*h.state->email().secrets);
  }
  std::optional<std::string> stored_password() { return secrets().get("smtp-password").value(); }

  json save(const json& settings, const json& expected, const json& password,
            const std::string& op_id = op()) {
    json args{{"opId", op_id}, {"expectedVersion", expected}, {"settings", settings}};
    if (!password.is_discarded()) args["password"] = password;
    return h.json("update_email_settings", args.dump());
  }

  CommandHarness h;
};

const json kNoPassword = json(json::value_t::discarded);

TEST_F(EmailCommands, PasswordLivesOnlyInTheSecretStore) {
  EXPECT_EQ(save(settings_for(587), nullptr, " geh eim "), 1);
  EXPECT_EQ(stored_password(), " geh eim ");
  EXPECT_EQ(save(settings_for(587), 1, kNoPassword), 2);
  EXPECT_EQ(stored_password(), " geh eim ");
  EXPECT_EQ(save(settings_for(587), 2, nullptr), 3);
  EXPECT_EQ(stored_password(), " geh eim ");
  EXPECT_EQ(save(settings_for(587), 3, "neu"), 4);
  EXPECT_EQ(stored_password(), "neu");
  EXPECT_EQ(save(settings_for(587), 4, ""), 5);
  EXPECT_EQ(stored_password(), std::nullopt);

  // Neither the database file nor its journal holds the password.
  EXPECT_EQ(save(settings_for(587), 5, "Pa55-geheim-Wort"), 6);
  for (const char* file : {"kestrulan.db", "kestrulan.db-wal"}) {
    EXPECT_EQ(read_file(h.dir.file(file)).find("Pa55-geheim-Wort"), std::string::npos) << file;
  }
}

TEST_F(EmailCommands, RefusedSettingsLeaveThePasswordAlone) {
  EXPECT_EQ(save(settings_for(587), nullptr, "alt"), 1);
  const json stale = save(settings_for(25), nullptr, "neu");
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["code"], "setting");
  json bad = settings_for(0);
  const json invalid = save(bad, 1, "neu");
  EXPECT_EQ(invalid["code"], "validation_failed");
  EXPECT_EQ(invalid["fields"], json::parse(R"([{"code":"out_of_range","field":"port"}])"));
  EXPECT_EQ(stored_password(), "alt");
}

TEST_F(EmailCommands, FailingSecretStoreSavesNothing) {
  EXPECT_EQ(save(settings_for(587), nullptr, "alt"), 1);
  secrets().fail_with("Der Schlüsselbund ist gesperrt");
  const std::string op_id = op();
  const json failed = save(settings_for(2525), 1, "neu", op_id);
  EXPECT_EQ(
      failed,
      json::parse(R"({"code":"secure_storage_unavailable","fields":[],"kind":"email",)"
                  R"("message":"secure storage unavailable: Der Schlüsselbund ist gesperrt"})"));
  secrets().fail_with(std::nullopt);
  EXPECT_EQ(stored_password(), "alt");
  // The settings stayed at version 1, so the same operation can be retried.
  EXPECT_EQ(save(settings_for(2525), 1, "neu", op_id), 2);
  EXPECT_EQ(stored_password(), "neu");
}

TEST_F(EmailCommands, TestMessageNeedsAnAccountAndAPassword) {
  const json not_configured = h.json("send_test_email", R"({"to":"kunde@example.de"})");
  EXPECT_EQ(not_configured["code"], "email_not_configured");
  EXPECT_EQ(not_configured["message"], "no mail account configured");
  EXPECT_EQ(save(settings_for(1), nullptr, kNoPassword), 1);
  const json no_password = h.json("send_test_email", R"({"to":"kunde@example.de"})");
  EXPECT_EQ(no_password["code"], "email_password_missing");
  EXPECT_EQ(no_password["message"], "no SMTP password stored");
  EXPECT_EQ(save(settings_for(1), 1, "geheim"), 2);
  secrets().fail_with("kein Dienst");
  EXPECT_EQ(h.json("send_test_email", R"({"to":"kunde@example.de"})")["code"],
            "secure_storage_unavailable");
  secrets().fail_with(std::nullopt);
  // Port 1 has no server: a malformed address is refused before any
  // connection is tried.
  const json malformed = h.json("send_test_email", R"({"to":"kunde(at)example.de"})");
  EXPECT_EQ(malformed["code"], "validation_failed");
  EXPECT_EQ(malformed["fields"], json::parse(R"([{"code":"invalid","field":"to"}])"));
  EXPECT_EQ(h.json("send_test_email", "{}"),
            "invalid args `to` for command `send_test_email`: command send_test_email missing "
            "required key to");
}

TEST_F(EmailCommands, TestMessageReachesTheServer) {
  TestAuthority authority(h.dir.path());
  ASSERT_TRUE(authority.ok());
  SmtpServer server(
      h.dir.path() / "smtp",
      {.mode = "starttls", .certificate = authority.certificate("server", "IP:127.0.0.1")});
  ASSERT_TRUE(server.ready());
  h.state->email().mailer = std::make_shared<lib::mail::SmtpMailer>(
      lib::mail::SmtpOptions{authority.ca_bundle(), std::chrono::seconds(30)});

  EXPECT_EQ(save(settings_for(server.port()), nullptr, "falsch"), 1);
  const json refused = h.json("send_test_email", R"({"to":"kunde@example.de"})");
  EXPECT_EQ(refused["kind"], "email");
  EXPECT_EQ(refused["code"], "smtp_auth_failed");
  EXPECT_TRUE(refused["message"].get<std::string>().starts_with("permanent error (535)"));

  EXPECT_EQ(save(settings_for(server.port()), 1, "geheim"), 2);
  EXPECT_EQ(h.json("send_test_email", R"({"to":" kunde@example.de "})"), nullptr);
  const json received = server.message();
  EXPECT_EQ(received["rcpt_tos"], json({"kunde@example.de"}));
  EXPECT_EQ(header_of(received, "Subject"), "Kestrulan: Testnachricht");
  EXPECT_EQ(header_of(received, "From"), "Dellenwerk <info@dellenwerk.de>");
  EXPECT_EQ(received["parts"][0]["text"],
            "Diese Testnachricht bestätigt, dass Kestrulan über Ihr E-Mail-Konto senden kann.");
  // Nothing is recorded.
  EXPECT_EQ(h.json("list_sent_emails",
                   json{{"jobId", brenvolta_core::JobId::new_id().to_string()}}.dump()),
            json::array());
}

TEST_F(EmailCommands, SentEmailsOfAJobWithoutMessages) {
  EXPECT_EQ(h.json("list_sent_emails",
                   json{{"jobId", brenvolta_core::JobId::new_id().to_string()}}.dump()),
            json::array());
  EXPECT_EQ(h.json("list_sent_emails", R"({"jobId":"x"})")["code"], "invalid_id");
}

}  // namespace
