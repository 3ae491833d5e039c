// The e-mail commands through the command table: the account with its
// password in the secret store, the test message against a real SMTP
// server, and the log of sent e-mails.
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <chrono>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/wait_until.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "command_harness.hpp"
#include "mail_server.hpp"

using nlohmann::json;

namespace {

namespace lib = brenvolta_desktop_lib;

// Gives a new id on each call. Tests of a retry must therefore keep the string and pass it again,
// since a second call would start a new operation.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// The host is the loopback address, which the certificates of the test servers are issued for;
// another host here would no longer match them. Tests without a server pass a port just to have
// valid settings, and port 0 to have invalid ones.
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

// GoogleTest builds a new fixture for each test, so each starts with a harness of its own. That is
// why the first save of a test expects version null and answers 1.
class EmailCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.initialize(); }

  // The cast is to a reference, so a harness holding another kind of store would throw
  // std::bad_cast here instead of letting a test work on the wrong one.
  lib::secrets::MemorySecrets& secrets() {
    return dynamic_cast<lib::secrets::MemorySecrets&>(*h.state->email().secrets);
  }
  // Yields nullopt when no password is stored. Reading fails while the store is set to fail, so a
  // test must call fail_with(std::nullopt) before it looks here.
  std::optional<std::string> stored_password() {
    return secrets().get("smtp-password", {}).value();
  }

  // Answers the new version number on success and the error object otherwise, so callers compare
  // the result directly with either. The default id is made anew for each call; a test that
  // repeats an operation passes its own.
  json save(const json& settings, const json& expected, const json& password,
            const std::string& op_id = op()) {
    json args{{"opId", op_id}, {"expectedVersion", expected}, {"settings", settings}};
    // Three cases must stay apart: a discarded value leaves the key out of the request, null is
    // sent as null, and a string is sent as the password.
    if (!password.is_discarded()) args["password"] = password;
    return h.json("update_email_settings", args.dump());
  }

  CommandHarness h;
};

// A discarded value is a JSON state of its own, different from null. Null could not mark the
// missing key, because null is itself one of the inputs under test.
const json kNoPassword = json(json::value_t::discarded);

// The versions run from 1 to 6 without a gap: a save counts up even when host and port stay the
// same and just the password differs. A left-out key and a null both keep the stored password, and
// the blanks around and inside the first one must survive untouched.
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
  // In SQLite's write-ahead mode a fresh change first lies in the "-wal" file and reaches the
  // database file at a checkpoint, so looking at the database alone could miss it.
  for (const char* file : {"kestrulan.db", "kestrulan.db-wal"}) {
    EXPECT_EQ(read_file(h.dir.file(file)).find("Pa55-geheim-Wort"), std::string::npos) << file;
  }
}

// Both refused saves carry a new password, and the old one is checked after them, so a command
// that wrote the secret before checking version and fields would be caught.
TEST_F(EmailCommands, RefusedSettingsLeaveThePasswordAlone) {
  EXPECT_EQ(save(settings_for(587), nullptr, "alt"), 1);
  // The settings are at version 1 by now, and null claims that none exist yet, hence the conflict.
  const json stale = save(settings_for(25), nullptr, "neu");
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["code"], "setting");
  json bad = settings_for(0);
  // The expected version is right this time, which leaves port 0 as the one reason for the
  // refusal.
  const json invalid = save(bad, 1, "neu");
  EXPECT_EQ(invalid["code"], "validation_failed");
  EXPECT_EQ(invalid["fields"], json::parse(R"([{"code":"out_of_range","field":"port"}])"));
  EXPECT_EQ(stored_password(), "alt");
}

TEST_F(EmailCommands, FailingSecretStoreSavesNothing) {
  EXPECT_EQ(save(settings_for(587), nullptr, "alt"), 1);
  secrets().fail_with("Der Schlüsselbund ist gesperrt");
  // Kept for the retry below, which must repeat this very operation and not start another.
  const std::string op_id = op();
  const json failed = save(settings_for(2525), 1, "neu", op_id);
  // The whole error is compared, so the reason given to fail_with must arrive at the end of the
  // message for the user to read.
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

// Walks through the obstacles in the order the command meets them: no account, no password, a
// store that cannot be read, and last a malformed address. Each step removes the obstacle before
// it, so the steps cannot be reordered freely.
TEST_F(EmailCommands, TestMessageNeedsAnAccountAndAPassword) {
  const json not_configured = h.json("send_test_email", R"({"to":"kunde@example.de"})");
  EXPECT_EQ(not_configured["code"], "email_not_configured");
  EXPECT_EQ(not_configured["message"], "no mail account configured");
  EXPECT_EQ(save(settings_for(1), nullptr, kNoPassword), 1);
  const json no_password = h.json("send_test_email", R"({"to":"kunde@example.de"})");
  EXPECT_EQ(no_password["code"], "email_password_missing");
  EXPECT_EQ(no_password["message"], "no SMTP password stored");
  EXPECT_EQ(save(settings_for(1), 1, "geheim"), 2);
  // A password is stored at this point, so the answer must tell a store that fails from one that
  // holds nothing.
  secrets().fail_with("kein Dienst");
  EXPECT_EQ(h.json("send_test_email", R"({"to":"kunde@example.de"})")["code"],
            "secure_storage_unavailable");
  secrets().fail_with(std::nullopt);
  // Port 1 has no server: a malformed address is refused before any
  // connection is tried.
  const json malformed = h.json("send_test_email", R"({"to":"kunde(at)example.de"})");
  EXPECT_EQ(malformed["code"], "validation_failed");
  EXPECT_EQ(malformed["fields"], json::parse(R"([{"code":"invalid","field":"to"}])"));
  // A missing argument is answered with a plain string from the command table, not with an error
  // object that has a code.
  EXPECT_EQ(h.json("send_test_email", "{}"),
            "invalid args `to` for command `send_test_email`: command send_test_email missing "
            "required key to");
}

TEST_F(EmailCommands, TestMessageReachesTheServer) {
  // Issues the server's certificate. The mailer below is given the bundle of this authority, so
  // the TLS handshake is checked for real and not switched off for the test.
  TestAuthority authority(h.dir.path());
  ASSERT_TRUE(authority.ok());
  SmtpServer server(
      h.dir.path() / "smtp",
      {.mode = "starttls", .certificate = authority.certificate("server", "IP:127.0.0.1")});
  ASSERT_TRUE(server.ready());
  // Replaces the mailer of the harness with one that speaks SMTP over the network. This has to
  // happen before the first send of the test.
  h.state->email().mailer = std::make_shared<lib::mail::SmtpMailer>(
      lib::mail::SmtpOptions{authority.ca_bundle(), std::chrono::seconds(30)});

  // A wrong password first: the server's own refusal, reply 535, must come through as
  // smtp_auth_failed with the reply in the message.
  EXPECT_EQ(save(settings_for(server.port()), nullptr, "falsch"), 1);
  const json refused = h.json("send_test_email", R"({"to":"kunde@example.de"})");
  EXPECT_EQ(refused["kind"], "email");
  EXPECT_EQ(refused["code"], "smtp_auth_failed");
  EXPECT_TRUE(refused["message"].get<std::string>().starts_with("permanent error (535)"));

  EXPECT_EQ(save(settings_for(server.port()), 1, "geheim"), 2);
  // The blanks around the address are removed before sending, as the recipient seen by the server
  // shows. Success is answered with null, since there is no record to return.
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

// A well-formed id that belongs to no job gives an empty list and no error; a malformed one is
// refused with invalid_id.
TEST_F(EmailCommands, SentEmailsOfAJobWithoutMessages) {
  EXPECT_EQ(h.json("list_sent_emails",
                   json{{"jobId", brenvolta_core::JobId::new_id().to_string()}}.dump()),
            json::array());
  EXPECT_EQ(h.json("list_sent_emails", R"({"jobId":"x"})")["code"], "invalid_id");
}

// "effective" is a list of pairs of a kind and its template, which is why the checks go by
// position: 0 is the estimate, 2 the invoice and 8 the upload. It holds the defaults as long as
// "templates" has no entry for a kind.
TEST_F(EmailCommands, SetupShowsDefaultsUntilTemplatesAreSaved) {
  json setup = h.json("get_email_setup");
  EXPECT_EQ(setup["settings"], nullptr);
  EXPECT_EQ(setup["version"], nullptr);
  EXPECT_EQ(setup["password_set"], false);
  EXPECT_EQ(setup["templates"], json::parse(R"({"by_kind":{}})"));
  EXPECT_EQ(setup["templates_version"], nullptr);
  ASSERT_EQ(setup["effective"].size(), 9u);
  EXPECT_EQ(setup["effective"][0][0], "estimate");
  EXPECT_EQ(setup["effective"][8][0], "upload");
  EXPECT_EQ(setup["effective"][2][1]["subject"], "{dokument} {nummer} – {firma}");
  EXPECT_EQ(setup["placeholders"][0], json({"{kunde}", "Name des Kunden"}));
  EXPECT_EQ(setup["placeholders"].size(), 6u);
  std::vector<std::string> keys;
  // The default json type sorts its keys, so the order in which the command writes them can be
  // seen only by parsing the raw body into ordered_json.
  const auto ordered = nlohmann::ordered_json::parse(h.call("get_email_setup").body);
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "version", "password_set", "templates",
                                            "templates_version", "effective", "placeholders"}));

  ASSERT_EQ(save(settings_for(587), nullptr, ""), 1);
  secrets().set("smtp-password", "", {}).value();
  const json templates =
      json::parse(R"({"by_kind":{"invoice":{"subject":" Ihre {dokument} ","body":"Hallo"}}})");
  EXPECT_EQ(
      h.json("update_email_templates",
             json{{"opId", op()}, {"expectedVersion", nullptr}, {"templates", templates}}.dump()),
      1);
  setup = h.json("get_email_setup");
  EXPECT_EQ(setup["settings"]["port"], 587);
  EXPECT_EQ(setup["version"], 1);
  EXPECT_EQ(setup["password_set"], true);
  EXPECT_EQ(setup["templates_version"], 1);
  // The saved invoice template replaces the default at position 2, with the blanks around its
  // subject removed: " Ihre {dokument} " becomes "Ihre {dokument}". The placeholder stays unfilled
  // at this stage.
  EXPECT_EQ(setup["effective"][2][1],
            json::parse(R"({"subject":"Ihre {dokument}","body":"Hallo"})"));
  // The closing quotation mark belongs to the search, because "password_set" is a legitimate key
  // and must not match.
  EXPECT_EQ(setup.dump().find("\"password\""), std::string::npos);

  const json invalid =
      h.json("update_email_templates",
             json{{"opId", op()},
                  {"expectedVersion", 1},
                  {"templates", json::parse(R"({"by_kind":{"upload":{"subject":"","body":""}}})")}}
                 .dump());
  EXPECT_EQ(invalid["fields"], json::parse(R"([{"code":"invalid","field":"subject"}])"));

  // A store that cannot be read makes the whole answer an error; the setup does not fall back to
  // claiming that no password is set.
  secrets().fail_with("gesperrt");
  EXPECT_EQ(h.json("get_email_setup")["message"], "secure storage unavailable: gesperrt");
}

// A workshop with a customer, a vehicle and a job, and case documents
// uploaded to the job.
class EmailSending : public EmailCommands {
 protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", h.dir.file("cache").c_str(), 1);
    EmailCommands::SetUp();
    // A fatal assertion inside the base SetUp returns from that function alone, so without this
    // check the commands below would run on a harness that was never set up.
    if (HasFatalFailure()) return;
    customer = h.json("create_customer", json{{"opId", op()},
                                              {"data",
                                               {{"kind", "individual"},
                                                {"first_name", "Anna"},
                                                {"last_name", "Huber"},
                                                {"email", "anna@example.de"},
                                                {"country_code", "DE"}}}}
                                             .dump());
    vehicle = h.json("create_vehicle", json{{"opId", op()},
                                            {"data",
                                             {{"customer_id", customer["id"]},
                                              {"make", "VW"},
                                              {"model", "Golf"},
                                              {"registration_number", "M-AB 123"}}}}
                                           .dump());
    job = h.json("create_job",
                 json{{"opId", op()},
                      {"data", {{"customer_id", customer["id"]}, {"vehicle_id", vehicle["id"]}}}}
                     .dump());
    // Has the same customer but no vehicle. It exists to own a document that does not belong to
    // `job`.
    other_job = h.json("create_job",
                       json{{"opId", op()}, {"data", {{"customer_id", customer["id"]}}}}.dump());
    // A fatal failure in SetUp keeps the test body from running. input() relies on that: it reads
    // job["id"] through a const object, where a missing key is undefined behaviour.
    ASSERT_TRUE(job.contains("id")) << job.dump();
  }

  // The command takes just the job; the file comes from the dialog. The answer of the dialog
  // therefore has to be queued before the command is called.
  json upload(const json& to_job, const std::string& name, const std::string& content) {
    const auto path = h.dir.file(name);
    write_file(path, content);
    h.platform.queue_dialog(lib::platform::DialogAnswer{{path.string()}});
    return h.json("upload_case_document", json{{"jobId", to_job["id"]}}.dump());
  }

  // A complete, sendable message of `job`, to which the tests make one change at a time.
  // `documents` must be an array of document ids, empty for a message without attachments.
  json input(const json& documents) const {
    return {{"job_id", job["id"]}, {"document_ids", documents},    {"to", {"anna@example.de"}},
            {"cc", json::array()}, {"subject", "Ihre Unterlagen"}, {"body", "Guten Tag"}};
  }

  json customer, vehicle, job, other_job;
};

// Enough of a PDF to be accepted as an upload; the tests never have it rendered. Appending blanks
// to it gives another file with another digest.
const std::string kPdf = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";

// Three documents of one job: the second is asked for, the first must be offered as a further
// attachment, and the third, archived one must not appear.
TEST_F(EmailSending, PrepareProposesTheMessageOfTheDocument) {
  const json first = upload(job, "Gutachten.pdf", kPdf);
  const json second = upload(job, "Fotos.pdf", kPdf + " ");
  const json hidden = upload(job, "Alt.pdf", kPdf + "  ");
  ASSERT_TRUE(hidden.contains("id")) << hidden.dump();
  h.json("set_case_document_archived",
         json{{"opId", op()}, {"id", hidden["id"]}, {"version", 1}, {"archived", true}}.dump());

  const json draft = h.json("prepare_email", json{{"documentId", second["id"]}}.dump());
  EXPECT_EQ(draft["job_id"], job["id"]);
  EXPECT_EQ(draft["to"], json({"anna@example.de"}));
  // An uploaded file has no number of its own, so the job's number takes that place. The company
  // is "Beulen PDR" here; once invoicing is configured, as in the next test, it reads "Beulen PDR
  // GmbH".
  EXPECT_EQ(draft["subject"], "Datei " + job["job_number"].get<std::string>() + " – Beulen PDR");
  EXPECT_EQ(draft["body"],
            "Guten Tag Anna Huber,\n\nanbei erhalten Sie das Dokument " +
                job["job_number"].get<std::string>() +
                " zu Ihrem Fahrzeug VW Golf M-AB 123.\n\nMit freundlichen Grüßen\nBeulen PDR");
  EXPECT_EQ(draft["attachment"],
            json({{"id", second["id"]}, {"file_name", "Fotos.pdf"}, {"title", second["title"]}}));
  ASSERT_EQ(draft["other_documents"].size(), 1u);
  EXPECT_EQ(draft["other_documents"][0]["id"], first["id"]);

  // op() serves as a well-formed id that belongs to no document. Its code names the kind of thing
  // not found, while the malformed "x" fails earlier with invalid_id.
  EXPECT_EQ(h.json("prepare_email", json{{"documentId", op()}}.dump())["code"], "case_document");
  EXPECT_EQ(h.json("prepare_email", R"({"documentId":"x"})")["code"], "invalid_id");
}

TEST_F(EmailSending, AnInvoiceIsProposedWithItsNumberAndItsCustomer) {
  h.configure_invoicing();
  const std::string today = brenvolta_core::Timestamp::now().date().to_string();
  const json company = h.json("create_customer", json{{"opId", op()},
                                                      {"data",
                                                       {{"kind", "business"},
                                                        {"company_name", "Autohaus Berg"},
                                                        {"email", "buchhaltung@berg.de"},
                                                        {"street", "Ringstr. 5"},
                                                        {"postal_code", "80331"},
                                                        {"city", "München"},
                                                        {"country_code", "DE"}}}}
                                                     .dump());
  // The draft names no job. That is what makes "job_id" null and "other_documents" empty in the
  // proposal further down.
  const json draft =
      h.json("create_draft", json{{"opId", op()},
                                  {"data",
                                   {{"customer_id", company["id"]},
                                    {"service_date", today},
                                    {"lines", json::array({{{"description", "Delle Tür"},
                                                            {"quantity", "1"},
                                                            {"unit", "Stk"},
                                                            {"unit_price", 10000},
                                                            {"discount_percent", "0"},
                                                            {"tax_code", "ust19"}}})}}}}
                                 .dump());
  const json invoice = h.json("issue_invoice", json{{"opId", op()},
                                                    {"draftId", draft["id"]},
                                                    {"version", draft["version"]},
                                                    {"issueDate", today}}
                                                   .dump());
  // The first invoice of a fresh database gets number 1. The subject below depends on this value,
  // so a wrong number should stop the test here.
  ASSERT_EQ(invoice["document_number"], "RE-00001") << invoice.dump();
  const json pdf = h.json("issued_document_pdf", json{{"id", invoice["id"]}}.dump());
  ASSERT_TRUE(pdf.contains("id")) << pdf.dump();

  const json proposed = h.json("prepare_email", json{{"documentId", pdf["id"]}}.dump());
  // The recipient is the invoice's own customer, not the private customer that SetUp created.
  EXPECT_EQ(proposed["to"], json({"buchhaltung@berg.de"})) << proposed.dump();
  EXPECT_EQ(proposed["subject"], "Rechnung RE-00001 – Beulen PDR GmbH");
  EXPECT_NE(proposed["body"].get<std::string>().find("Autohaus Berg"), std::string::npos);
  EXPECT_EQ(proposed["job_id"], nullptr);
  EXPECT_EQ(proposed["other_documents"], json::array());
}

TEST_F(EmailSending, SendsRecordsAndNeverSendsTwice) {
  TestAuthority authority(h.dir.path());
  ASSERT_TRUE(authority.ok());
  SmtpServer server(
      h.dir.path() / "smtp",
      {.mode = "starttls", .certificate = authority.certificate("server", "IP:127.0.0.1")});
  ASSERT_TRUE(server.ready());
  h.state->email().mailer = std::make_shared<lib::mail::SmtpMailer>(
      lib::mail::SmtpOptions{authority.ca_bundle(), std::chrono::seconds(30)});
  json account = settings_for(server.port());
  // Asks for a copy to the sender. It must show up in the record and among the recipients of the
  // envelope, yet not as a header that the customer could read.
  account["bcc_self"] = true;
  ASSERT_EQ(save(account, nullptr, "geheim"), 1);

  const json document = upload(job, "Gutachten.pdf", kPdf);
  // Lies on the other job, so attaching it to a message of `job` must be refused, even next to a
  // document that does belong there.
  const json foreign = upload(other_job, "Fremd.pdf", kPdf + " ");
  ASSERT_TRUE(foreign.contains("id")) << foreign.dump();
  const json mismatch = h.json(
      "send_email", json{{"opId", op()}, {"input", input({document["id"], foreign["id"]})}}.dump());
  ASSERT_TRUE(mismatch.is_object()) << mismatch.dump();
  EXPECT_EQ(mismatch["code"], "attachment_mismatch");
  EXPECT_EQ(mismatch["message"], "document belongs to another job");
  json without_job = input(json::array({document["id"]}));
  // Without a job the message cannot claim a document that belongs to one, so this is a mismatch
  // too and does not pass as "no job to compare with".
  without_job.erase("job_id");
  const json jobless = h.json("send_email", json{{"opId", op()}, {"input", without_job}}.dump());
  ASSERT_TRUE(jobless.is_object()) << jobless.dump();
  EXPECT_EQ(jobless["code"], "attachment_mismatch");
  json no_subject = input(json::array({document["id"]}));
  no_subject["subject"] = " ";
  const json unchecked = h.json("send_email", json{{"opId", op()}, {"input", no_subject}}.dump());
  ASSERT_TRUE(unchecked.is_object()) << unchecked.dump();
  EXPECT_EQ(unchecked["code"], "validation_failed");
  EXPECT_EQ(server.events(), "");

  // Kept in `args` and sent three times below: as the first send, as its exact repeat, and with a
  // changed body.
  const std::string op_id = op();
  const json args = json{{"opId", op_id}, {"input", input(json::array({document["id"]}))}};
  const json sent = h.json("send_email", args.dump());
  ASSERT_TRUE(sent.contains("id")) << sent.dump();
  EXPECT_EQ(sent["job_id"], job["id"]);
  EXPECT_EQ(sent["data"]["bcc"], json({"info@dellenwerk.de"}));
  EXPECT_EQ(sent["data"]["attachments"], json::parse(R"([{"document_id":)" + document["id"].dump() +
                                                     R"(,"file_name":"Gutachten.pdf"}])"));

  const json received = server.message();
  // The stored id must be the one in the delivered header, so that the record can be matched with
  // the message the customer received.
  EXPECT_EQ(header_of(received, "Message-ID"), sent["data"]["message_id"]);
  EXPECT_EQ(received["rcpt_tos"], json({"anna@example.de", "info@dellenwerk.de"}));
  EXPECT_EQ(header_of(received, "Bcc"), nullptr);
  // The text of the message is the first part and the attachment the second.
  ASSERT_EQ(received["parts"].size(), 2u);
  EXPECT_EQ(received["parts"][1]["filename"], "Gutachten.pdf");
  EXPECT_EQ(received["parts"][1]["content_type"], "application/pdf");
  EXPECT_EQ(received["parts"][1]["sha256"], brenvolta_core::hashing::sha256_hex(kPdf));

  // A retry of the same operation answers the record and sends nothing.
  EXPECT_EQ(h.json("send_email", args.dump()), sent);
  EXPECT_EQ(server.message(2), nullptr);
  // The id is unchanged but the body differs. Answering with the old record would let the user
  // believe that the new text was sent, so the command must report the mismatch.
  json changed = args;
  changed["input"]["body"] = "Anderer Text";
  const json other_message = h.json("send_email", changed.dump());
  ASSERT_TRUE(other_message.is_object()) << other_message.dump();
  EXPECT_EQ(other_message["code"], "idempotency_mismatch");
  EXPECT_EQ(server.message(2), nullptr);

  const json log = h.json("list_sent_emails", json{{"jobId", job["id"]}}.dump());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], sent);
  // A message needs no attachment. It has a new id and so counts as a second e-mail in the log.
  const json without_documents =
      h.json("send_email", json{{"opId", op()}, {"input", input(json::array())}}.dump());
  EXPECT_EQ(without_documents["data"]["attachments"], json::array());
  EXPECT_EQ(h.json("list_sent_emails", json{{"jobId", job["id"]}}.dump()).size(), 2u);
}

// How many lines of `text` are exactly `line`.
int lines_equal_to(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int count = 0;
  // Compares whole lines, so "DATA refused" does not count as "DATA". The check that adds both
  // counts relies on this, or a refused message would be counted twice.
  for (std::string one; std::getline(in, one);) count += one == line ? 1 : 0;
  return count;
}

// A second send under the operation id of a send that still waits for the
// server's answer (a double click, a retry) waits for the first and sends
// nothing of its own: after a success it answers as a retry does (the record
// of the same message, the mismatch for another one), after a failure the
// same error.
TEST_F(EmailSending, OverlappingSendsUnderOneIdSendOnce) {
  TestAuthority authority(h.dir.path());
  ASSERT_TRUE(authority.ok());
  const auto certificate = authority.certificate("server", "IP:127.0.0.1");
  h.state->email().mailer = std::make_shared<lib::mail::SmtpMailer>(
      lib::mail::SmtpOptions{authority.ca_bundle(), std::chrono::seconds(30)});
  const json document = upload(job, "Gutachten.pdf", kPdf);
  ASSERT_TRUE(document.contains("id")) << document.dump();

  const struct {
    const char* name;
    std::string first_data_reply;  // the server's answer to the first message, if refused
    std::string second_body;       // the second call's body
    const char* first_code;        // error code of the first answer, or null for a record
    const char* second_code;       // error code of the second answer, or null for a record
  } cases[] = {
      {"the same message", "", "Guten Tag", nullptr, nullptr},
      {"another message", "", "Anderer Text", nullptr, "idempotency_mismatch"},
      {"after a failed send", "451 4.3.0 Try again later", "Guten Tag", "smtp_rejected",
       "smtp_rejected"},
  };
  // Counts the saved settings and also names the server's folder, smtp-0 to smtp-2, so the three
  // servers do not share files.
  std::uint64_t version = 0;
  for (const auto& c : cases) {
    // The delay before the answer to the data keeps the first send open while the second call is
    // made. Without it the first could be finished, and the test would show an ordinary retry.
    SmtpServer server(h.dir.path() / ("smtp-" + std::to_string(version)),
                      {.mode = "starttls",
                       .certificate = certificate,
                       .data_delay = 1.5,
                       .first_data_reply = c.first_data_reply});
    ASSERT_TRUE(server.ready()) << c.name;
    const json expected = version == 0 ? json(nullptr) : json(version);
    // Each case has a new server on its own port, so the account is saved again: null gives
    // version 1, then 1 gives 2, then 2 gives 3.
    ASSERT_EQ(save(settings_for(server.port()), expected, "geheim"), ++version) << c.name;

    // op() runs once here and the second call is a copy, which is how both come to carry the same
    // operation id.
    const json first_args = {{"opId", op()}, {"input", input(json::array({document["id"]}))}};
    json second_args = first_args;
    second_args["input"]["body"] = c.second_body;
    AnswerLog first_answer;
    AnswerLog second_answer;
    // Dispatched directly, with the answer collected in a log, because h.json would wait for the
    // answer and the two calls could not overlap.
    h.dispatcher.dispatch({"send_email", first_args, first_answer.responder("send_email")});
    // The second call comes while the first waits for the answer to its data.
    ASSERT_TRUE(wait_until("the first send's RCPT at the server", [&] {
      return server.events().find("RCPT") != std::string::npos;
    })) << c.name;
    h.dispatcher.dispatch({"send_email", second_args, second_answer.responder("send_email")});

    const json first = json::parse(first_answer.wait_for(1).at(0).body);
    const json second = json::parse(second_answer.wait_for(1).at(0).body);
    for (const auto& [answer, code] : {std::pair{first, c.first_code}, {second, c.second_code}}) {
      if (code) {
        EXPECT_EQ(answer["code"], code) << c.name << ": " << answer.dump();
      } else {
        EXPECT_TRUE(answer.contains("id")) << c.name << ": " << answer.dump();
      }
    }
    // Holds for the first case alone, where both calls answer with a record; it must then be the
    // same record and not merely one with an id.
    if (!c.first_code && (!c.second_code || c.first_code == c.second_code)) {
      EXPECT_EQ(second, first) << c.name;
    }

    // The first message alone reached the server; it was recorded unless
    // the server refused it.
    EXPECT_EQ(
        lines_equal_to(server.events(), "DATA") + lines_equal_to(server.events(), "DATA refused"),
        1)
        << c.name << ":\n"
        << server.events();
    EXPECT_EQ(server.message(2), nullptr) << c.name;
    if (!c.first_code) {
      EXPECT_EQ(header_of(server.message(), "Message-ID"), first["data"]["message_id"]) << c.name;
    }
  }
  // Of the three cases the first two left one record each, and the refused send left none.
  const json log = h.json("list_sent_emails", json{{"jobId", job["id"]}}.dump());
  EXPECT_EQ(log.size(), 2u);
}

// Overlapping clicks under one operation id against a server that stores the
// message and never confirms it: the first send times out, the calls that
// waited for it answer its failure at once and send nothing; a later call,
// made after the answers, is a retry that sends again.
TEST_F(EmailSending, CallsWaitingForASendThatTimedOutAnswerItsFailure) {
  TestAuthority authority(h.dir.path());
  ASSERT_TRUE(authority.ok());
  SmtpServer server(h.dir.path() / "smtp",
                    {.mode = "tls",
                     .certificate = authority.certificate("server", "IP:127.0.0.1"),
                     .data_silent = true});
  ASSERT_TRUE(server.ready());
  // The server never confirms the data, so this time-out is what ends the first send. It must
  // leave enough time for the two further calls to arrive, and it is also how long the later retry
  // takes to fail.
  h.state->email().mailer = std::make_shared<lib::mail::SmtpMailer>(
      lib::mail::SmtpOptions{authority.ca_bundle(), std::chrono::seconds(3)});
  ASSERT_EQ(save(settings_for(server.port(), "tls"), nullptr, "geheim"), 1);
  const json document = upload(job, "Gutachten.pdf", kPdf);
  ASSERT_TRUE(document.contains("id")) << document.dump();

  // Turned into text once, so that all four calls carry the same operation id and the same
  // message.
  const std::string args =
      json{{"opId", op()}, {"input", input(json::array({document["id"]}))}}.dump();
  AnswerLog first;
  AnswerLog waiting;
  h.dispatcher.dispatch({"send_email", json::parse(args), first.responder("send_email")});
  EXPECT_TRUE(wait_until("the first send's unanswered DATA at the server", [&] {
    return server.events().find("DATA unanswered") != std::string::npos;
  })) << server.events();
  // The server already holds the data of the first send, so both calls find it in progress. Their
  // answers go into one log, which is why two are awaited from it.
  for (int click = 0; click < 2; ++click) {
    h.dispatcher.dispatch({"send_email", json::parse(args), waiting.responder("send_email")});
  }

  const json failed = json::parse(first.wait_for(1).at(0).body);
  EXPECT_EQ(failed["code"], "smtp_connection_failed") << failed.dump();
  const auto answers = waiting.wait_for(2);
  EXPECT_EQ(answers.size(), 2u);
  for (const auto& answer : answers) EXPECT_EQ(json::parse(answer.body), failed);
  EXPECT_EQ(lines_equal_to(server.events(), "DATA unanswered"), 1) << server.events();
  // The message did arrive, although the sender was told of a failure; the server simply did not
  // confirm it.
  EXPECT_NE(server.message(1), nullptr);
  EXPECT_EQ(server.message(2), nullptr);

  // A failed send does not use up its id. Made after the answers, this call connects again, and
  // the count of unanswered messages rises from 1 to 2.
  EXPECT_EQ(h.json("send_email", args)["code"], "smtp_connection_failed");
  EXPECT_EQ(lines_equal_to(server.events(), "DATA unanswered"), 2) << server.events();
  EXPECT_EQ(h.json("list_sent_emails", json{{"jobId", job["id"]}}.dump()), json::array());
}

// Sends that wait for a server that stopped answering hold no worker of the
// asynchronous commands: with more of them than workers and processors, a
// backup, an export, a photo import and a save answer while every send
// still waits.
TEST_F(EmailSending, HangingSendsHoldNoOtherCommandUp) {
  TestAuthority authority(h.dir.path());
  ASSERT_TRUE(authority.ok());
  // Declared before the server, so that the sends, which end when the
  // server goes, still find it.
  AnswerLog sends;
  // Held in an optional so that the test can stop the server before its end and thereby release
  // the waiting sends.
  std::optional<SmtpServer> server;
  server.emplace(h.dir.path() / "smtp",
                 SmtpServer::Config{.mode = "tls",
                                    .certificate = authority.certificate("server", "IP:127.0.0.1"),
                                    .silent_at = "MAIL"});
  ASSERT_TRUE(server->ready());
  h.state->email().mailer = std::make_shared<lib::mail::SmtpMailer>(
      lib::mail::SmtpOptions{authority.ca_bundle(), std::chrono::seconds(30)});
  ASSERT_EQ(save(settings_for(server->port(), "tls"), nullptr, "geheim"), 1);
  const json document = upload(job, "Gutachten.pdf", kPdf);
  ASSERT_TRUE(document.contains("id")) << document.dump();

  // One more than the larger of 2 and the number of processors: 9 sends on 8 processors.
  // hardware_concurrency() may return 0 when the number is unknown, and the result is then 3.
  const std::size_t hanging = std::max(2u, std::thread::hardware_concurrency()) + 1;
  for (std::size_t k = 0; k < hanging; ++k) {
    // Each send needs an id of its own. Under a shared one the later calls would wait for the
    // first instead of connecting, and the server would see a single send.
    h.dispatcher.dispatch({"send_email",
                           json{{"opId", op()}, {"input", input(json::array({document["id"]}))}},
                           sends.responder("send_email")});
  }
  const auto all_waiting = [&] {
    return lines_equal_to(server->events(), "silent at MAIL") == static_cast<int>(hanging);
  };
  // The other commands must not start before this holds, or they might get their turn merely
  // because some sends had not begun to wait.
  EXPECT_TRUE(wait_until("every send waiting at MAIL", all_waiting)) << server->events();

  // Each of the following commands asks for a path, so its dialog answer is queued directly before
  // it; the queued answers and the commands have to stay in step.
  h.platform.queue_dialog(lib::platform::DialogAnswer{{h.dir.file("sicherung").string()}});
  const json backup = h.json("create_backup");
  EXPECT_TRUE(backup.contains("directory")) << backup.dump();
  h.platform.queue_dialog(lib::platform::DialogAnswer{{h.dir.file("export.json").string()}});
  EXPECT_EQ(h.json("export_all_data"), h.dir.file("export.json").string());
  const auto jpeg = kestrulan_testing::jpeg_file(40, 30);
  write_file(h.dir.file("delle.jpg"), std::string(jpeg.begin(), jpeg.end()));
  h.platform.queue_dialog(lib::platform::DialogAnswer{{h.dir.file("delle.jpg").string()}});
  const json imported =
      h.json("import_photos", json{{"jobId", job["id"]}, {"panel", nullptr}}.dump());
  EXPECT_EQ(imported["added"].size(), 1u) << imported.dump();
  h.platform.queue_dialog(lib::platform::DialogAnswer{{h.dir.file("kopie.pdf").string()}});
  EXPECT_EQ(h.json("save_case_document", json{{"id", document["id"]}}.dump()),
            h.dir.file("kopie.pdf").string());
  // No send has ended yet, so the four commands did answer while all sends were waiting. The 30
  // seconds of the mailer have to outlast them for this to hold.
  EXPECT_EQ(sends.answers().size(), 0u) << "a send gave up before the other commands answered";

  // The server goes; every send fails.
  server.reset();
  const auto answers = sends.wait_for(hanging);
  EXPECT_EQ(answers.size(), hanging);
  for (const auto& answer : answers) {
    EXPECT_EQ(json::parse(answer.body)["code"], "smtp_connection_failed") << answer.body;
  }
}

}  // namespace
