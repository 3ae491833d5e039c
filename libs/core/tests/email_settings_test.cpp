/*
 * Checks the rules for plain e-mail addresses and for the settings of an SMTP account, along with
 * the JSON forms of those settings. The rule tests change a valid account and run normalized(),
 * which either returns the tidied settings or a list of field and code pairs. The JSON test writes
 * the settings as an object, reads them from an object or a positional array, and fixes the
 * wording of reading errors.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_core/json.hpp>
#include <string>

#include "invoice_support.hpp"

namespace brenvolta_core::email {
namespace {

using invoice::testing::Pairs;
using invoice::testing::pairs_of;

// A complete account that passes the rules; each test changes a copy, so errors trace back to that
// change.
EmailSettings account() {
  EmailSettings s;
  s.host = "smtp.example.de";
  s.port = 587;
  s.security = SmtpSecurity::start_tls;
  s.username = "werkstatt";
  s.from_address = "info@werkstatt.de";
  return s;
}

// Repeats whole pieces, so a two-byte "ä" counts once per repetition.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The domain needs a dot inside it and must not start or end with one, yet a double dot in the
// middle passes, as do dots at the edges of the local part. Letters beyond ASCII are allowed, but
// the no-break space U+00A0 and the control character U+0085 are refused like ordinary blanks and
// line breaks. Display names, quotes and separators are refused too. Length is counted in bytes:
// 249 + 5 = 254 passes and 255 fails.
TEST(EmailAddress, PlainAddressesOnly) {
  const struct {
    std::string address;
    bool valid;
  } cases[] = {
      {"a@b.de", true},
      {"@b.de", false},
      {"a@bde", false},
      {"a@.b.de", false},
      {"a@b.de.", false},
      {"a@b@c.de", false},
      {"a@b..de", true},
      {".a.@b.de", true},
      {"jürgen+werkstatt(1)@müller.de", true},
      {"a b@c.de", false},
      {"a@c.de ", false},
      {"a,b@c.de", false},
      {"a;b@c.de", false},
      {"\"a\"@c.de", false},
      {"Anna <a@c.de>", false},
      {"a\r\n@c.de", false},
      {"a\u00a0@c.de", false},
      {"a\u0085@c.de", false},
      {repeat("a", 249) + "@b.de", true},  // 254 bytes
      {repeat("a", 250) + "@b.de", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_address(c.address), c.valid) << c.address;
}

TEST(EmailSettingsRules, NormalizedForm) {
  EmailSettings sent = account();
  // The host is trimmed and lowered, while the username below is trimmed but keeps its capitals.
  sent.host = "  SMTP.Example.DE\t";
  sent.username = "  Werkstatt ";
  sent.from_address = " info@werkstatt.de ";
  // Optional fields holding nothing but blanks become unset, so they are neither stored as empty
  // text nor checked as an address.
  sent.from_name = "   ";
  sent.reply_to = "  ";
  auto normalized = sent.normalized();
  ASSERT_TRUE(normalized) << normalized.error().text();
  EXPECT_EQ(normalized->host, "smtp.example.de");
  EXPECT_EQ(normalized->username, "Werkstatt");
  EXPECT_EQ(normalized->from_address, "info@werkstatt.de");
  EXPECT_EQ(normalized->from_name, std::nullopt);
  EXPECT_EQ(normalized->reply_to, std::nullopt);

  sent.host = "MÜLLER.de";  // only ASCII capitals are lowered
  // The Ü keeps its case while the ASCII letters around it are lowered.
  EXPECT_EQ(sent.normalized()->host, "mÜller.de");
}

TEST(EmailSettingsRules, Checks) {
  // Codes depend on the field: a blank username is required, a blank host invalid. A colon in the
  // host is accepted, a slash is not. Name length is counted in characters, so 100 times "ä"
  // passes at 200 bytes. One field can report twice: the name with U+0007 has 102 characters and
  // yields invalid first, then too_long.
  const struct {
    const char* name;
    void (*change)(EmailSettings&);
    Pairs errors;
  } cases[] = {
      {"valid", [](EmailSettings&) {}, {}},
      {"empty host", [](EmailSettings& s) { s.host = " "; }, {{"host", "invalid"}}},
      {"blank in host",
       [](EmailSettings& s) { s.host = "smtp example.de"; },
       {{"host", "invalid"}}},
      {"tab in host", [](EmailSettings& s) { s.host = "smtp\texample.de"; }, {{"host", "invalid"}}},
      {"path in host", [](EmailSettings& s) { s.host = "smtp.de/x"; }, {{"host", "invalid"}}},
      {"colon in host", [](EmailSettings& s) { s.host = "smtp.de:25"; }, {}},
      {"port 0", [](EmailSettings& s) { s.port = 0; }, {{"port", "out_of_range"}}},
      {"port 65535", [](EmailSettings& s) { s.port = 65535; }, {}},
      {"blank username", [](EmailSettings& s) { s.username = "  "; }, {{"username", "required"}}},
      {"empty sender",
       [](EmailSettings& s) { s.from_address = ""; },
       {{"from_address", "invalid"}}},
      {"bad reply-to", [](EmailSettings& s) { s.reply_to = "x"; }, {{"reply_to", "invalid"}}},
      {"name of 100", [](EmailSettings& s) { s.from_name = repeat("ä", 100); }, {}},
      {"name of 101",
       [](EmailSettings& s) { s.from_name = repeat("ä", 101); },
       {{"from_name", "too_long"}}},
      {"line feed in name",
       [](EmailSettings& s) { s.from_name = "Dellen\nWerk"; },
       {{"from_name", "invalid"}}},
      {"long name with control",
       [](EmailSettings& s) { s.from_name = "a\u0007" + repeat("a", 100); },
       {{"from_name", "invalid"}, {"from_name", "too_long"}}},
      {"order",
       [](EmailSettings& s) {
         // Three fields fail at once, so this row shows that checking goes on after the first
         // error and that the errors come in the order host, port, username.
         s.host = "";
         s.port = 0;
         s.username = "";
       },
       {{"host", "invalid"}, {"port", "out_of_range"}, {"username", "required"}}},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so one row's change cannot leak into the next.
    EmailSettings s = account();
    c.change(s);
    auto result = s.normalized();
    EXPECT_EQ(result ? Pairs{} : pairs_of(result.error()), c.errors) << c.name;
  }
}

TEST(EmailSettingsJson, FormsAndReadingErrors) {
  EmailSettings s = account();
  s.from_name = "Dellenwerk";
  // Unset reply_to is written as null and bcc_self as false rather than being left out.
  EXPECT_EQ(invoice::testing::text_of(s),
            R"({"host":"smtp.example.de","port":587,"security":"start_tls","username":"werkstatt",)"
            R"("from_address":"info@werkstatt.de","from_name":"Dellenwerk","reply_to":null,)"
            R"("bcc_self":false})");
  EXPECT_EQ(json::read_text<EmailSettings>(invoice::testing::text_of(s)).value(), s);
  // The array form goes by member order. It stops after reply_to, and the missing bcc_self takes
  // its default of false, so the result still equals s.
  auto positional = json::read_value<EmailSettings>(nlohmann::json::parse(
      R"(["smtp.example.de",587,"start_tls","werkstatt","info@werkstatt.de","Dellenwerk",null])"));
  ASSERT_TRUE(positional) << positional.error().message();
  EXPECT_EQ(*positional, s);

  // 65536 is one above the largest 16-bit port. The last array has nine entries for eight members,
  // and the surplus is refused rather than ignored. A row that reads without error is expected to
  // give "ok".
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"host":"h","port":25,"security":"tls","username":"u","from_address":"a@b.de"})", "ok"},
      {R"({"host":"h","port":25,"username":"u","from_address":"a@b.de"})",
       "missing field `security`"},
      {R"({"host":"h","port":65536,"security":"tls","username":"u","from_address":"a@b.de"})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"host":"h","port":-1,"security":"tls","username":"u","from_address":"a@b.de"})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"host":"h","port":25,"security":"ssl","username":"u","from_address":"a@b.de"})",
       "unknown variant `ssl`, expected `start_tls` or `tls`"},
      {R"(["h",25,"tls","u","a@b.de",null,null,true,1])",
       "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoice::testing::value_error<EmailSettings>(c.json), c.message) << c.json;
  }
  // Leaves out the three members that have defaults; the two checked here read as false and unset.
  auto without_flag = json::read_value<EmailSettings>(nlohmann::json::parse(
      R"({"host":"h","port":25,"security":"tls","username":"u","from_address":"a@b.de"})"));
  EXPECT_FALSE(without_flag->bcc_self);
  EXPECT_EQ(without_flag->from_name, std::nullopt);
}

}  // namespace
}  // namespace brenvolta_core::email
