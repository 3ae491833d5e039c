// Building the MIME text: envelope and blind copies, the Message-ID, header
// encoding and the refusals. How mail clients read the text is checked
// against a real server's parser in the transport tests.
#include <gtest/gtest.h>

#include <brenvolta_desktop/mail_message.hpp>
#include <string>
#include <vector>

namespace {

namespace mail = brenvolta_desktop_lib::mail;
using brenvolta_core::email::EmailSettings;
using List = std::vector<std::string>;

// The domain of `from_address` also ends the Message-ID, and its 13 characters are part of the
// length checked below. Blind copy to self, sender's name and reply address keep their defaults,
// for the tests to set.
EmailSettings account() {
  EmailSettings s;
  s.host = "smtp.example.de";
  s.port = 587;
  s.username = "werkstatt";
  s.from_address = "info@dellenwerk.de";
  return s;
}

// The least that builds without an error. Each refusal below changes one thing in this pair of
// account and message, so the error can come only from that change.
mail::Outgoing message() {
  mail::Outgoing out;
  out.to = {"kunde@example.de"};
  out.subject = "Rechnung RE-00001";
  out.body = "Guten Tag";
  return out;
}

// The header block of a built text.
std::string headers_of(const std::string& text) {
  // Cuts at the first empty line; the + 2 keeps the CR LF that ends the last header. The text must
  // contain an empty line.
  return text.substr(0, text.find("\r\n\r\n") + 2);
}

TEST(MailMessage, EnvelopeAndBlindCopies) {
  // The expected envelope lists the recipients, then the blind copies, then the sender. The sender
  // is left out only when the same spelling is already there: "Info@" and "info@" count as two
  // addresses and both are kept.
  const struct {
    const char* name;
    bool bcc_self;
    List bcc;
    List envelope;
  } cases[] = {
      {"no blind copy", false, {}, {"kunde@example.de"}},
      {"sender as blind copy", true, {}, {"kunde@example.de", "info@dellenwerk.de"}},
      {"sender already there",
       true,
       {"info@dellenwerk.de"},
       {"kunde@example.de", "info@dellenwerk.de"}},
      {"sender in other case",
       true,
       {"Info@dellenwerk.de"},
       {"kunde@example.de", "Info@dellenwerk.de", "info@dellenwerk.de"}},
  };
  for (const auto& c : cases) {
    EmailSettings settings = account();
    settings.bcc_self = c.bcc_self;
    mail::Outgoing out = message();
    out.bcc = c.bcc;
    auto built = mail::build_message(settings, out);
    // The text after << is evaluated only on failure, so error() is not called on a message that
    // was built.
    ASSERT_TRUE(built) << c.name << ": " << built.error().text;
    EXPECT_EQ(built->message.envelope_from, "info@dellenwerk.de") << c.name;
    EXPECT_EQ(built->message.envelope_to, c.envelope) << c.name;
    // Blind copies may appear in the envelope only; in the headers every recipient would see them.
    EXPECT_EQ(headers_of(built->message.text).find("Bcc"), std::string::npos) << c.name;
  }
}

TEST(MailMessage, HeadersAndParts) {
  auto first = mail::build_message(account(), message());
  auto second = mail::build_message(account(), message());
  ASSERT_TRUE(first && second);
  // The same input built twice must still give two different ids.
  EXPECT_NE(first->message_id, second->message_id);
  EXPECT_TRUE(first->message_id.starts_with("<") && first->message_id.ends_with("@dellenwerk.de>"));
  // Two angle brackets, 36 characters before the @, the @ itself and the 13 of "dellenwerk.de": 52
  // in all.
  EXPECT_EQ(first->message_id.size(), 2 + 36 + 1 + 13);

  const std::string headers = headers_of(first->message.text);
  // Fixes the order of the headers as well as their text, and stops after "Date: " because the
  // time changes from run to run.
  EXPECT_TRUE(
      headers.starts_with("From: info@dellenwerk.de\r\nSubject: Rechnung RE-00001\r\n"
                          "Message-ID: " +
                          first->message_id +
                          "\r\nTo: kunde@example.de\r\n"
                          "MIME-Version: 1.0\r\nDate: "))
      << headers;
  // Headers without a value are left out, not written empty.
  EXPECT_EQ(headers.find("Reply-To"), std::string::npos);
  EXPECT_EQ(headers.find("Cc:"), std::string::npos);
  EXPECT_NE(headers.find("Content-Type: multipart/mixed;\r\n boundary=\"=_part_"),
            std::string::npos);
  // One text part only.
  const std::string& text = first->message.text;
  // No part is marked as an attachment, though the message is multipart/mixed even with a single
  // text part.
  EXPECT_EQ(text.find("Content-Disposition"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);

  // The second message holds what cannot be written plainly: quotes in the sender's name, which
  // get a backslash, and characters beyond ASCII in the subject and the file name.
  EmailSettings named = account();
  named.from_name = "Dellenwerk \"Nord\"";
  named.reply_to = "antwort@dellenwerk.de";
  mail::Outgoing encoded = message();
  encoded.subject = "Übergabeprotokoll – Dellenwerk";
  // 100 characters without a break are longer than the 78 allowed below, so the content has to be
  // encoded or wrapped to pass.
  encoded.attachments = {{"Prüfbericht.pdf", "application/pdf", std::string(100, 'x')}};
  auto built = mail::build_message(named, encoded);
  ASSERT_TRUE(built) << built.error().text;
  const std::string& t = built->message.text;
  EXPECT_NE(t.find("From: \"Dellenwerk \\\"Nord\\\"\"\r\n <info@dellenwerk.de>\r\n"),
            std::string::npos);
  EXPECT_NE(t.find("Reply-To: antwort@dellenwerk.de\r\n"), std::string::npos);
  // The start of a Base64 encoded word; the en dash and the umlaut may not stand in the header as
  // they are.
  EXPECT_NE(t.find("Subject: =?UTF-8?B?"), std::string::npos);
  // The name is percent-encoded byte by byte as UTF-8, so "ü" becomes %C3%BC.
  EXPECT_NE(t.find("filename*=utf-8''Pr%C3%BCfbericht.pdf"), std::string::npos);
  // Every line of the text is ended by CR LF and no longer than 78
  // characters plus its end.
  std::size_t start = 0;
  // `start` is the beginning of the current line and `end` its CR LF, so the length leaves the
  // line end out. A line feed found inside a line is one without its carriage return.
  for (std::size_t end = t.find("\r\n"); end != std::string::npos; end = t.find("\r\n", start)) {
    EXPECT_LE(end - start, 78u) << t.substr(start, end - start);
    EXPECT_EQ(t.substr(start, end - start).find('\n'), std::string::npos);
    start = end + 2;
  }
  // Anything after the last CR LF would leave `start` short of the end.
  EXPECT_EQ(start, t.size());
}

TEST(MailMessage, Refusals) {
  const struct {
    const char* name;
    // Takes both objects so that one case can spoil the settings and another the message. The
    // lambdas capture nothing, which lets them convert to a plain function pointer.
    void (*change)(EmailSettings&, mail::Outgoing&);
    std::string text;
  } cases[] = {
      {"recipient that does not parse",
       [](EmailSettings&, mail::Outgoing& m) {
         // The first address is good, so the error must name the second: each recipient is looked
         // at.
         m.to = {"kunde@example.de", "kein-postfach"};
       },
       "kein-postfach: missing @ in address"},
      {"copy with a line break",
       [](EmailSettings&, mail::Outgoing& m) { m.cc = {"a@b.de\r\nBcc: x@y.de"}; },
       "a@b.de\r\nBcc: x@y.de: line break in address"},
      {"sender that does not parse",
       [](EmailSettings& s, mail::Outgoing&) { s.from_address = "info"; },
       "info: missing @ in address"},
      {"reply address that does not parse",
       [](EmailSettings& s, mail::Outgoing&) { s.reply_to = "a b@c.de"; },
       "a b@c.de: invalid address"},
      {"subject with a line break",
       [](EmailSettings&, mail::Outgoing& m) { m.subject = "Hallo\r\nBcc: x@y.de"; },
       "line break in the subject"},
      {"sender's name with a line break",
       [](EmailSettings& s, mail::Outgoing&) { s.from_name = "Werk\nstatt"; },
       "line break in the sender's name"},
      {"file name with a line break",
       [](EmailSettings&, mail::Outgoing& m) {
         // Here too the faulty entry comes second, behind one that is accepted.
         m.attachments = {{"a.pdf", "application/pdf", "x"}, {"b\r\n.pdf", "application/pdf", "x"}};
       },
       "line break in a file name"},
      {"media type that does not parse",
       [](EmailSettings&, mail::Outgoing& m) {
         m.attachments = {{"a.pdf", "application/pdf", "x"}, {"b.pdf", "pdf", "x"}};
       },
       "invalid media type: missing \"/\""},
      {"no recipient at all", [](EmailSettings&, mail::Outgoing& m) { m.to = {}; },
       "the message has no recipient"},
  };
  for (const auto& c : cases) {
    EmailSettings settings = account();
    mail::Outgoing out = message();
    c.change(settings, out);
    auto built = mail::build_message(settings, out);
    // Fatal, because error() is read next and exists only when building failed.
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().kind, mail::MailError::Class::invalid_message) << c.name;
    EXPECT_EQ(built.error().text, c.text) << c.name;
  }
}

}  // namespace
