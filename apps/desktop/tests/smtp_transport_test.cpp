// The SMTP transport against a real SMTP server on 127.0.0.1: both TLS
// modes, certificate checks, login, the server's refusals and a server that
// never answers, with the message checked as the server received it.
#include <gtest/gtest.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_desktop/mail_message.hpp>
#include <brenvolta_desktop/smtp.hpp>
#include <chrono>
#include <future>
#include <kestrulan_testing/wait_until.hpp>
#include <stop_token>
#include <string>
#include <thread>

#include "mail_server.hpp"

namespace {

namespace mail = brenvolta_desktop_lib::mail;
using brenvolta_core::email::EmailSettings;
using brenvolta_core::email::SmtpSecurity;
using Class = mail::MailError::Class;

// Fixture for the tests that talk to a server: each test gets its own directory, authority and
// servers. Members are destroyed in reverse order, so the servers go before the authority and the
// directory whose files they were given.
class SmtpTransportTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs with a certificate from
  // an authority that could not be made.
  void SetUp() override {
    ASSERT_TRUE(authority.ok()) << "openssl could not make the test authority";
    // Names the loopback address, so a failed name check in a test comes from a certificate that
    // the test chose itself.
    certificate = authority.certificate("server", "IP:127.0.0.1,DNS:localhost");
  }

  // Starts a server and returns a reference that stays good while more are started: the vector
  // holds pointers, so its growth moves those and not the servers. A config without a certificate
  // gets the fixture's, except in the modes "plain" and "silent"; one set by the test is kept.
  SmtpServer& start(SmtpServer::Config config) {
    if (config.mode != "plain" && config.mode != "silent" && !config.certificate) {
      config.certificate = certificate;
    }
    // The count before the push names the directory, so the first server gets server0, the second
    // server1, and no two share files.
    servers.push_back(std::make_unique<SmtpServer>(
        dir.path() / ("server" + std::to_string(servers.size())), config));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns a reference.
    EXPECT_TRUE(servers.back()->ready()) << "the SMTP server did not start";
    return *servers.back();
  }

  // Builds the message, sends it with the test authority's bundle and blocks until the outcome is
  // there. A message that cannot be built comes back as the same kind of error as a failed send,
  // so callers check only one result.
  mail::SendOutcome send(const EmailSettings& settings, const mail::Outgoing& outgoing,
                         const std::string& password = "geheim",
                         std::chrono::seconds timeout = std::chrono::seconds(30)) {
    auto built = mail::build_message(settings, outgoing);
    if (!built) return std::unexpected(built.error());
    // Kept for comparison with the Message-ID header that the server received. If the build fails,
    // the value of the previous send stays.
    message_id = built->message_id;
    mail::SmtpMailer mailer({authority.ca_bundle(), timeout});
    // The empty stop token can never request a stop, so only the server's answer or the time-out
    // ends this wait. get() also keeps the local mailer alive until the send is over.
    return mailer.send(settings, password, std::move(built->message), {}).get();
  }

  static mail::Outgoing simple() {
    mail::Outgoing out;
    out.to = {"kunde@example.de"};
    out.subject = "Rechnung RE-00001";
    out.body = "Guten Tag";
    return out;
  }

  TempDir dir;
  // Must stay below dir, since members are initialised in the order of their declaration and this
  // one uses dir's path.
  TestAuthority authority{dir.path()};
  std::filesystem::path certificate;
  std::vector<std::unique_ptr<SmtpServer>> servers;
  std::string message_id;
};

TEST_F(SmtpTransportTest, StartTlsDeliversTheMessageAsBuilt) {
  auto& server = start({.mode = "starttls"});
  EmailSettings settings = server.account(SmtpSecurity::start_tls);
  settings.from_name = "Dellenwerk Müller";
  settings.reply_to = "antwort@dellenwerk.de";
  settings.bcc_self = true;

  mail::Outgoing out;
  out.to = {"kunde@example.de", "zweiter@example.de"};
  out.cc = {"versicherung@example.de"};
  out.subject = "Übergabeprotokoll 2025-0007 – Dellenwerk";
  // The line with a single dot would end the data early if it went out as it stands, since SMTP
  // uses it as the end mark. The comparison of parts[0] with this text shows that it and
  // everything after it arrive.
  out.body = "Guten Tag Frau Größe,\n\nanbei das Protokoll.\n.\nMit freundlichen Grüßen";
  std::string pdf = "%PDF-1.7\n";
  // Steps of 7 reach all 256 byte values, because 7 and 256 share no factor, and 3000 bytes go
  // round more than eleven times. The attachment therefore holds NUL, CR, LF and bytes that are
  // not valid UTF-8.
  for (int i = 0; i < 3000; ++i) pdf += static_cast<char>(i * 7);
  out.attachments = {{"Übergabeprotokoll 2025-0007 mit einem sehr langen Dateinamen für Kunden.pdf",
                      "application/pdf", pdf},
                     {"foto.jpg", "image/jpeg", std::string("\xFF\xD8\xFF\xE0", 4)}};

  const auto sent = send(settings, out);
  ASSERT_TRUE(sent) << sent.error().text;

  const auto received = server.message();
  ASSERT_TRUE(received.is_object());
  EXPECT_TRUE(received["encrypted"]);
  EXPECT_EQ(received["login"], "werkstatt");
  EXPECT_EQ(received["mail_from"], "info@dellenwerk.de");
  // The envelope lists the To addresses, then Cc, then the sender's own address, which bcc_self
  // adds. That copy must show only here: the check for a Bcc header below expects none.
  EXPECT_EQ(received["rcpt_tos"],
            nlohmann::json({"kunde@example.de", "zweiter@example.de", "versicherung@example.de",
                            "info@dellenwerk.de"}));
  EXPECT_EQ(received["defects"], nlohmann::json::array());
  // 998 characters, without the line end, is the most that internet mail allows in one line.
  EXPECT_LE(received["longest_line"].get<int>(), 998);
  // The body above is written with plain \n, so this holds only if each one became CRLF on the
  // way.
  EXPECT_EQ(received["bare_line_feeds"], 0);

  EXPECT_EQ(header_of(received, "From"), "Dellenwerk Müller <info@dellenwerk.de>");
  EXPECT_EQ(header_of(received, "Subject"), out.subject);
  EXPECT_EQ(header_of(received, "Message-ID"), message_id);
  EXPECT_EQ(header_of(received, "Reply-To"), "antwort@dellenwerk.de");
  EXPECT_EQ(header_of(received, "To"), "kunde@example.de, zweiter@example.de");
  EXPECT_EQ(header_of(received, "Cc"), "versicherung@example.de");
  EXPECT_EQ(header_of(received, "Bcc"), nullptr);
  EXPECT_EQ(header_of(received, "MIME-Version"), "1.0");
  // The value changes with each run, so only its presence is checked; a header that is absent
  // compares equal to nullptr, as for Bcc.
  EXPECT_NE(header_of(received, "Date"), nullptr);
  EXPECT_EQ(received["content_type"], "multipart/mixed");

  const auto& parts = received["parts"];
  // Fatal, because the checks below index the parts: the body comes first, then the attachments in
  // the order they were added.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["content_type"], "text/plain");
  EXPECT_EQ(parts[0]["text"], out.body);
  EXPECT_EQ(parts[1]["content_type"], "application/pdf");
  EXPECT_EQ(parts[1]["disposition"], "attachment");
  EXPECT_EQ(parts[1]["filename"], out.attachments[0].file_name);
  EXPECT_EQ(parts[1]["transfer_encoding"], "base64");
  // The digest is taken over the decoded bytes, so it matches the original only if base64 was
  // applied and undone without loss.
  EXPECT_EQ(parts[1]["sha256"], brenvolta_core::hashing::sha256_hex(pdf));
  EXPECT_EQ(parts[2]["filename"], "foto.jpg");
  EXPECT_EQ(parts[2]["content_type"], "image/jpeg");
  EXPECT_EQ(parts[2]["sha256"], brenvolta_core::hashing::sha256_hex(out.attachments[1].bytes));
}

// A long file name is sent in several pieces; wherever a piece ends, the
// parser reads the name back whole, and no piece holds part of a character.
TEST_F(SmtpTransportTest, FileNamesArriveWholeWhereverTheirPiecesEnd) {
  auto& server = start({.mode = "starttls"});
  mail::Outgoing out = simple();
  std::vector<std::string> names = {
      "Gutachten Müller – Größe & Schäden (Überprüfung durch Sachverständigen).pdf"};
  // Characters of two, three and four bytes after every number of plain
  // letters up to the longest character's encoded length, so that the end
  // of a piece falls on every byte of each.
  for (const std::string character : {"ß", "€", "😀"}) {
    // A four-byte character takes 12 characters when each byte is written as %XX, so 0 to 11
    // leading letters shift it through every position. Twenty characters are at least 120 encoded
    // ones even for "ß" (2 × 3 × 20), which cannot fit into one line of 78.
    for (int letters = 0; letters < 12; ++letters) {
      std::string name(letters, 'a');
      for (int i = 0; i < 20; ++i) name += character;
      names.push_back(name + ".pdf");
    }
  }
  for (const std::string& name : names) out.attachments.push_back({name, "application/pdf", "x"});

  const auto sent = send(server.account(SmtpSecurity::start_tls), out);
  ASSERT_TRUE(sent) << sent.error().text;
  const auto received = server.message();
  EXPECT_EQ(received["defects"], nlohmann::json::array());
  // Much tighter than the 998 of the test above: a long name has to be split, not merely kept
  // under the hard limit.
  EXPECT_LE(received["longest_line"].get<int>(), 78);
  const auto& parts = received["parts"];
  // One mixed name and 3 × 12 generated ones make 37, and the body is one more part. That is why
  // names[i] belongs to parts[i + 1].
  ASSERT_EQ(parts.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(parts[i + 1]["filename"], names[i]);
    EXPECT_EQ(parts[i + 1]["defects"], nlohmann::json::array()) << names[i];
  }
}

TEST_F(SmtpTransportTest, ImplicitTlsDeliversOnTheStoredPort) {
  auto& server = start({.mode = "tls"});
  const auto sent = send(server.account(SmtpSecurity::tls), simple());
  ASSERT_TRUE(sent) << sent.error().text;
  const auto received = server.message();
  EXPECT_TRUE(received["encrypted"]);
  EXPECT_EQ(received["rcpt_tos"], nlohmann::json({"kunde@example.de"}));
  // Without attachments the body is the only part.
  EXPECT_EQ(received["parts"].size(), 1u);
  EXPECT_EQ(received["parts"][0]["text"], "Guten Tag");
}

TEST_F(SmtpTransportTest, NoConnectionWithoutTrustedTls) {
  auto& plain = start({.mode = "plain"});
  auto& starttls = start({.mode = "starttls"});
  // Signed by the authority that the client trusts, so only the name can be the reason for the
  // refusal.
  auto& other_name =
      start({.mode = "tls", .certificate = authority.certificate("other", "DNS:mail.example.org")});
  // A directory of its own keeps the second authority's files apart from those of the first.
  std::filesystem::create_directories(dir.path() / "stranger");
  TestAuthority untrusted(dir.path() / "stranger");
  ASSERT_TRUE(untrusted.ok());
  // The reverse of other_name: the address is right, but the issuer is not in the client's bundle.
  auto& unknown_ca =
      start({.mode = "tls", .certificate = untrusted.certificate("unknown", "IP:127.0.0.1")});

  const struct {
    const char* name;
    SmtpServer& server;
    SmtpSecurity security;
  } cases[] = {
      {"start_tls against a server without STARTTLS", plain, SmtpSecurity::start_tls},
      {"tls against a server that expects STARTTLS", starttls, SmtpSecurity::tls},
      {"a certificate for another name", other_name, SmtpSecurity::tls},
      {"a certificate of an untrusted authority", unknown_ca, SmtpSecurity::tls},
  };
  for (const auto& c : cases) {
    const auto sent = send(c.server.account(c.security), simple());
    ASSERT_FALSE(sent) << c.name;
    EXPECT_EQ(sent.error().kind, Class::connection_failed) << c.name << ": " << sent.error().text;
    // Neither the login nor the envelope left the machine.
    EXPECT_EQ(c.server.events(), "") << c.name;
  }

  // Without the test's bundle only the system's authorities count, and they
  // do not know the test authority.
  auto built = mail::build_message(starttls.account(SmtpSecurity::start_tls), simple());
  // Built and sent by hand, because the fixture's send() always passes the test authority's
  // bundle.
  ASSERT_TRUE(built);
  const auto sent =
      mail::SmtpMailer()
          .send(starttls.account(SmtpSecurity::start_tls), "geheim", std::move(built->message), {})
          .get();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, Class::connection_failed) << sent.error().text;
  // The class alone would also fit a lost network connection; the prefix shows that TLS was what
  // failed.
  EXPECT_TRUE(sent.error().text.starts_with("tls error: ")) << sent.error().text;
  EXPECT_EQ(starttls.events(), "");
}

TEST_F(SmtpTransportTest, ServerRefusalsAreSortedByReply) {
  // Each server has its replies fixed by its config, so every refusal needs a server of its own.
  auto& login = start({.mode = "starttls"});
  auto& no_login = start({.mode = "starttls", .no_auth = true});
  auto& mailbox = start({.mode = "starttls", .rcpt_reply = "550 5.1.1 Mailbox unavailable"});
  auto& later = start({.mode = "starttls", .rcpt_reply = "451 4.3.0 Try again later"});
  auto& required = start({.mode = "starttls", .mail_reply = "530 5.7.0 Authentication required"});

  // Permanent (550) and transient (451) refusals of a recipient share the class rejected and
  // differ only in the text. A 530 in answer to MAIL still counts as auth_failed, although it does
  // not answer the login itself. Without a login on offer there is no reply to quote, so the text
  // is the client's own.
  const struct {
    const char* name;
    SmtpServer& server;
    std::string password;
    Class kind;
    std::string text;
  } cases[] = {
      {"wrong password", login, "falsch", Class::auth_failed, "permanent error (535): "},
      {"no login offered", no_login, "geheim", Class::connection_failed, "Connection error: "},
      {"mailbox refused", mailbox, "geheim", Class::rejected,
       "permanent error (550): 5.1.1 Mailbox unavailable"},
      {"try later", later, "geheim", Class::rejected,
       "transient error (451): 4.3.0 Try again later"},
      {"authentication required", required, "geheim", Class::auth_failed,
       "permanent error (530): 5.7.0 Authentication required"},
  };
  for (const auto& c : cases) {
    const auto sent = send(c.server.account(SmtpSecurity::start_tls), simple(), c.password);
    ASSERT_FALSE(sent) << c.name;
    EXPECT_EQ(sent.error().kind, c.kind) << c.name << ": " << sent.error().text;
    EXPECT_TRUE(sent.error().text.starts_with(c.text)) << c.name << ": " << sent.error().text;
    // No case may deliver. In particular, the client does not fall back to sending without a login
    // when the server offers none.
    EXPECT_EQ(c.server.message(), nullptr) << c.name;
    // The error text must not repeat a password; both are searched for, since the first case uses
    // another one than the rest.
    EXPECT_EQ(sent.error().text.find("geheim"), std::string::npos);
    EXPECT_EQ(sent.error().text.find("falsch"), std::string::npos);
  }
  EXPECT_EQ(no_login.events(), "");
}

// Every wait for the server ends after the one time-out, whichever reply it
// waits for, and a send that timed out does not wait a second time-out for a
// goodbye.
TEST_F(SmtpTransportTest, ServerThatStopsAnsweringTimesOutOnceAtEveryStage) {
  const struct {
    const char* stage;
    SmtpServer::Config config;
    SmtpSecurity security;
    const char* event;  // what the server logged when it fell silent
  } cases[] = {
      {"greeting", {.mode = "silent"}, SmtpSecurity::tls, ""},
      {"EHLO", {.mode = "tls", .silent_at = "EHLO"}, SmtpSecurity::tls, "silent at EHLO"},
      {"STARTTLS",
       {.mode = "starttls", .silent_at = "STARTTLS"},
       SmtpSecurity::start_tls,
       "silent at STARTTLS"},
      {"AUTH", {.mode = "tls", .silent_at = "AUTH"}, SmtpSecurity::tls, "silent at AUTH"},
      {"MAIL FROM", {.mode = "tls", .silent_at = "MAIL"}, SmtpSecurity::tls, "silent at MAIL"},
      {"RCPT TO", {.mode = "tls", .silent_at = "RCPT"}, SmtpSecurity::tls, "silent at RCPT"},
      {"DATA", {.mode = "tls", .silent_at = "DATA"}, SmtpSecurity::tls, "silent at DATA"},
      {"the final dot", {.mode = "tls", .data_silent = true}, SmtpSecurity::tls, "DATA unanswered"},
  };
  // Eight stages each wait this long, so the test takes at least 24 seconds; a longer time-out
  // lengthens it eightfold.
  const auto timeout = std::chrono::seconds(3);
  for (const auto& c : cases) {
    auto& server = start(c.config);
    const auto started = std::chrono::steady_clock::now();
    const auto sent = send(server.account(c.security), simple(), "geheim", timeout);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(sent) << c.stage;
    EXPECT_EQ(sent.error().kind, Class::connection_failed) << c.stage << ": " << sent.error().text;
    EXPECT_TRUE(sent.error().text.starts_with("network error"))
        << c.stage << ": " << sent.error().text;
    // The lower bound rules out a send that failed early for some other reason than the silence.
    EXPECT_GE(waited, timeout) << c.stage;
    // Once: the client gave up within one more time-out after the server
    // fell silent, as the server saw it, whatever setting up took before.
    std::optional<std::chrono::duration<double>> silence;
    // The server knows the length of its silence only once the connection has ended, so the value
    // is polled until it is set.
    ASSERT_TRUE(wait_until("the server seeing the connection end", [&] {
      return (silence = server.silence()).has_value();
    })) << c.stage;
    // A client that waited a second time-out for the goodbye would reach 6 seconds, twice the 3
    // set above.
    EXPECT_LT(*silence, 2 * timeout) << c.stage << ": " << silence->count() << " s";
    EXPECT_NE(server.events().find(c.event), std::string::npos) << c.stage << ":\n"
                                                                << server.events();
  }
}

// A stop (the program closes) ends a send that waits for the server at
// once, long before the time-out, wherever it waits before the message's
// data.
TEST_F(SmtpTransportTest, AStopEndsTheWaitForTheServer) {
  const struct {
    const char* stage;
    SmtpServer::Config config;
  } cases[] = {
      {"TLS handshake", {.mode = "silent"}},
      {"MAIL FROM", {.mode = "tls", .silent_at = "MAIL"}},
  };
  for (const auto& c : cases) {
    auto& server = start(c.config);
    auto built = mail::build_message(server.account(SmtpSecurity::tls), simple());
    ASSERT_TRUE(built);
    std::stop_source stop;
    // 60 seconds, so that the time-out does not end the send before the stop does.
    mail::SmtpMailer mailer({authority.ca_bundle(), std::chrono::seconds(60)});
    auto sending = mailer.send(server.account(SmtpSecurity::tls), "geheim",
                               std::move(built->message), stop.get_token());
    // The stop must come after this point; an earlier one could end the send before it reached the
    // stage under test.
    ASSERT_TRUE(wait_until("the server falling silent", [&] { return server.fell_silent(); }))
        << c.stage;
    stop.request_stop();
    // Only a stop gives the text below; the time-out comes far later.
    ASSERT_TRUE(wait_until("the send's end after the stop", [&] {
      // A wait of zero seconds only asks for the state, so a send that ignores the stop fails the
      // check instead of blocking in get().
      return sending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << c.stage;
    const auto sent = sending.get();
    ASSERT_FALSE(sent) << c.stage;
    EXPECT_EQ(sent.error().kind, Class::connection_failed) << c.stage;
    EXPECT_EQ(sent.error().text,
              "Connection error: the send was stopped because the program is closing")
        << c.stage;
    EXPECT_EQ(server.events().find("DATA"), std::string::npos) << c.stage;
  }
}

TEST(SmtpTransport, HostsThatCannotBeAUrlHostAreRefused) {
  mail::SmtpMailer mailer;
  // In a URL, "@" would end a user name, "/" start a path, "?" a query and "#" a fragment, so the
  // rest of the text would not be taken as part of the host.
  for (const char* host : {"user@mail.example.de", "mail.example.de/x", "mail?x", "mail#x", ""}) {
    const EmailSettings settings{
        .host = host, .port = 25, .username = "u", .from_address = "a@b.de"};
    // Put together without build_message, so the refusal has to come from the mailer.
    mail::BuiltMessage message{"a@b.de", {"c@d.de"}, "Subject: x\r\n\r\n"};
    const auto sent = mailer.send(settings, "geheim", message, {}).get();
    ASSERT_FALSE(sent) << host;
    EXPECT_EQ(sent.error().kind, Class::connection_failed) << host;
  }
}

TEST(SmtpTransport, FailureClasses) {
  using mail::ClientFailure;
  using mail::SmtpReply;
  // An error reply from the server outranks the client's own failure kind: network with a 550 is
  // rejected, and the text quotes the reply. A 250 is no error, so the tls case keeps the client's
  // kind and message.
  const struct {
    ClientFailure kind;
    std::optional<SmtpReply> reply;
    Class expected;
    const char* text;
  } cases[] = {
      {ClientFailure::internal, SmtpReply{535, "5.7.8 Bad credentials"}, Class::auth_failed,
       "permanent error (535): 5.7.8 Bad credentials"},
      {ClientFailure::internal, SmtpReply{554, "Transaction 535 refused"}, Class::auth_failed,
       "permanent error (554): Transaction 535 refused"},
      {ClientFailure::internal, SmtpReply{530, "AUTHENTICATION required"}, Class::auth_failed,
       "permanent error (530): AUTHENTICATION required"},
      {ClientFailure::network, SmtpReply{550, "No such user"}, Class::rejected,
       "permanent error (550): No such user"},
      {ClientFailure::network, SmtpReply{421, "Service not available"}, Class::rejected,
       "transient error (421): Service not available"},
      {ClientFailure::tls, SmtpReply{250, "mail.test"}, Class::connection_failed,
       "tls error: STARTTLS not supported."},
      {ClientFailure::network, std::nullopt, Class::connection_failed,
       "network error: STARTTLS not supported."},
      {ClientFailure::response, std::nullopt, Class::connection_failed,
       "response error: STARTTLS not supported."},
  };
  for (const auto& c : cases) {
    // Every case passes the same client message, so its appearance in the expected text shows that
    // the reply was not used.
    const auto error = mail::classify_failure(c.kind, "STARTTLS not supported.", c.reply);
    EXPECT_EQ(error.kind, c.expected) << c.text;
    EXPECT_EQ(error.text, c.text);
  }
  EXPECT_EQ(mail::classify_failure(ClientFailure::connection, "", std::nullopt).text,
            "Connection error");
}

}  // namespace
