/*
 * Checks how an update comes to be accepted: a minisign signature is verified against a public
 * key, the version in its trusted comment is compared with the offered one, versions are put in
 * order, and a release is read from a JSON manifest. Keys and signatures are passed as Base64 of
 * the whole minisign text, so a test that tampers with one decodes it, changes it and encodes it
 * again. TestSigner makes them in the process, while the last test has the minisign program write
 * them. A refusal carries an error text, which is mostly compared word for word.
 */
#include <gtest/gtest.h>

#include <brenvolta_desktop/shell/app_context.hpp>
#include <brenvolta_desktop/updater/manifest.hpp>
#include <brenvolta_desktop/updater/minisign.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "update_support.hpp"

namespace updater = brenvolta_desktop_lib::updater;
namespace app_context = brenvolta_desktop_lib::app_context;

namespace {

// Reads raw bytes, so line ends reach the Base64 encoder unchanged. A file that cannot be opened
// gives an empty string, which then shows up as a failed parse or verification.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Works on its own copy, so the caller's text stays as it was. The text must not be empty, since
// back() needs a last character. For "the package bytes" the final s (0x73) becomes r (0x72): same
// length, one bit changed.
std::string flip_last_byte(std::string data) {
  data.back() = static_cast<char>(data.back() ^ 1);
  return data;
}

}  // namespace

// The flag switches the signer between the two signature algorithms. A successful result holds the
// trusted comment itself, which is the text the version comparison works on.
TEST(UpdateSignature, VerifiesBothAlgorithmsAndAnswersTheTrustedComment) {
  TestSigner signer;
  const auto key = updater::parse_public_key(signer.public_key());
  ASSERT_TRUE(key) << key.error();
  const std::string package = "the package bytes";
  for (const bool prehashed : {true, false}) {
    const auto comment =
        updater::verify(*key, signer.sign(package, "version:0.4.1", prehashed), package);
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "version:0.4.1");
  }
}

TEST(UpdateSignature, RefusesWhatDoesNotMatch) {
  TestSigner signer;
  TestSigner stranger;
  const auto key = *updater::parse_public_key(signer.public_key());
  const std::string package = "the package bytes";
  const std::string good = signer.sign(package, "version:0.4.1");

  // The same key under another id, and a signature whose trusted comment
  // was exchanged after signing.
  TestSigner renamed = signer;
  // The copy keeps the key pair and differs in the id alone, so the "other key id" case shows that
  // the id has to match as well as the key.
  renamed.set_key_id({1, 2, 3, 4, 5, 6, 7, 8});
  auto file = *brenvolta_desktop_lib::text::from_base64(good);
  // Old and new comment are both 13 characters long, so the rest of the signature file stays in
  // place. If the comment were not found, replace() would throw, because the position lies past
  // the end.
  file.replace(file.find("version:0.4.1"), 13, "version:9.9.9");
  const std::string changed_comment = brenvolta_desktop_lib::text::base64(file);

  struct Case {
    std::string name;
    std::string signature;
    std::string data;
    std::string error;
  };
  // With the exchanged comment the signature over the package still fits; what fails is minisign's
  // second signature, which covers the first one together with the trusted comment. Text that is
  // no Base64 and proper Base64 of something else get the same message.
  const Case cases[] = {
      {"other data", good, flip_last_byte(package),
       "the package signature does not match the package"},
      {"other key", stranger.sign(package, "version:0.4.1"), package,
       "the package was signed with another key than the update public key"},
      {"other key id", renamed.sign(package, "version:0.4.1"), package,
       "the package was signed with another key than the update public key"},
      {"changed trusted comment", changed_comment, package,
       "the trusted comment of the package signature has been changed"},
      {"not Base64", "%%%", package, "the package signature is not a minisign signature"},
      {"not a signature file", brenvolta_desktop_lib::text::base64("hello\n"), package,
       "the package signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified = updater::verify(key, c.signature, c.data);
    // error() is meant for a result without a value, so a wrongly accepted signature ends the test
    // here.
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), c.error);
  }
}

TEST(UpdateSignature, PublicKeyForms) {
  using brenvolta_desktop_lib::text::base64;
  TestSigner signer;
  EXPECT_TRUE(updater::parse_public_key(signer.public_key()));
  // The key line alone, a key file of another algorithm, and no text.
  const auto file = *brenvolta_desktop_lib::text::from_base64(signer.public_key());
  // The key line follows the comment line. Its 2 bytes of algorithm, 8 of key id and 32 of key
  // make 42 bytes, which Base64 writes as 56 characters without padding.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  auto other_algorithm = *brenvolta_desktop_lib::text::from_base64(key_line);
  // Length, id and key stay as they were, so the refusal has to come from the algorithm.
  other_algorithm[1] = 'X';
  for (const std::string& text :
       {base64(key_line), base64("untrusted comment: x\n" + base64(other_algorithm) + "\n"),
        std::string()}) {
    EXPECT_FALSE(updater::parse_public_key(text)) << text;
  }
}

// The version comes from a tab-separated field that begins with "version:", so a file field
// containing "version:0.4.1" does not match. A leading v is ignored on either side. Pre-release
// and build parts must agree: 0.4.1+7 does not match 0.4.1+8. Text that is no semantic version,
// such as nightly, must be equal down to the case of its letters.
TEST(UpdateSignature, SignedVersion) {
  struct Case {
    std::string comment;
    std::string version;
    bool matches;
  };
  const Case cases[] = {
      {"timestamp:1\tfile:k.tar.gz\tversion:0.4.1", "0.4.1", true},
      {"version:v0.4.1", "0.4.1", true},
      {"version:0.4.1", "v0.4.1", true},
      {"version:0.4.1-beta.1+7", "0.4.1-beta.1+7", true},
      {"version:0.4.1-beta.1", "0.4.1-beta.2", false},
      {"version:0.4.1+7", "0.4.1+8", false},
      {"version:0.4.2", "0.4.1", false},
      {"timestamp:1\tfile:k.tar.gz", "0.4.1", false},
      {"file:version:0.4.1", "0.4.1", false},
      {"version:nightly", "nightly", true},
      {"version:nightly", "Nightly", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(updater::signed_version_matches(c.comment, c.version), c.matches)
        << c.comment << " / " << c.version;
  }
}

// Numbers compare as numbers, so beta.2 sorts before beta.11 and 0.4.1 before 0.10.0. Build parts,
// which Semantic Versioning leaves out of precedence, do count here: 0.4.0 comes before 0.4.0+1,
// and 0.4.0+build still before 0.4.1-beta.1.
TEST(SemanticVersions, Order) {
  // Each version sorts before the next.
  const std::vector<std::string> ascending = {
      "0.3.9",        "0.4.0-alpha",  "0.4.0-alpha.1", "0.4.0-alpha.beta",
      "0.4.0-beta",   "0.4.0-beta.2", "0.4.0-beta.11", "0.4.0-rc.1",
      "0.4.0",        "0.4.0+1",      "0.4.0+2",       "0.4.0+build",
      "0.4.1-beta.1", "0.4.1",        "0.10.0",        "1.0.0"};
  // Only neighbours are compared: 16 entries give 15 pairs, each tried both ways round.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto a = *app_context::parse_version(ascending[i]);
    const auto b = *app_context::parse_version(ascending[i + 1]);
    EXPECT_TRUE(app_context::compare_versions(a, b) < 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(app_context::compare_versions(b, a) > 0)
        << ascending[i + 1] << " > " << ascending[i];
    EXPECT_TRUE(app_context::compare_versions(a, a) == 0) << ascending[i];
  }
}

TEST(UpdateManifest, ReadsTheReleaseForTheFirstTargetThatHasOne) {
  // The order is the preference. The folder entry has a url but no signature, so it is passed over
  // and the second target supplies the package.
  const std::vector<std::string> targets = {"linux-x86_64-folder", "linux-x86_64"};
  const auto release = updater::read_manifest(R"({
    "version": "v0.4.1", "notes": "Fehlerbehebungen", "pub_date": "2026-03-07T16:05:09.9+02:00",
    "platforms": {
      "linux-x86_64-folder": {"url": "https://updates.example/folder.tar.gz"},
      "linux-x86_64": {"url": "https://updates.example/k.tar.gz", "signature": "c2ln"},
      "darwin-x86_64": {"url": "https://updates.example/k.app.tar.gz", "signature": "c2ln"}}})",
                                              targets);
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version, "v0.4.1");
  EXPECT_EQ(release->notes, "Fehlerbehebungen");
  EXPECT_EQ(release->date, 1772892309);  // 14:05:09Z, the fraction dropped
  EXPECT_EQ(release->url, "https://updates.example/k.tar.gz");
  EXPECT_EQ(release->signature, "c2ln");

  // Without platforms, url and signature are read from the top level, and name stands in for
  // version. Date and notes may be missing.
  const auto flat = updater::read_manifest(
      R"({"name": "0.5.0", "url": "https://updates.example/k.tar.gz", "signature": "c2ln"})",
      targets);
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ(flat->version, "0.5.0");
  EXPECT_EQ(flat->date, std::nullopt);
  EXPECT_EQ(flat->notes, std::nullopt);
}

TEST(UpdateManifest, RefusesWhatCannotBeUsed) {
  const std::vector<std::string> targets = {"linux-x86_64"};
  struct Case {
    std::string manifest;
    std::string error;
  };
  // Each manifest has a single fault, so the expected message can be tied to it.
  const Case cases[] = {
      {"<html>", "the update manifest cannot be read: not JSON"},
      {R"({"url": "https://u/k", "signature": "s"})",
       "the update manifest cannot be read: no version"},
      {R"({"version": "0.4", "url": "https://u/k", "signature": "s"})",
       "the update manifest cannot be read: 0.4 is not a semantic version"},
      {R"({"version": "0.4.1", "pub_date": "7 March 2026", "url": "https://u/k", "signature": "s"})",
       "the update manifest cannot be read: `pub_date` 7 March 2026 is not an RFC 3339 time"},
      {R"({"version": "0.4.1", "platforms": {"darwin-x86_64": {"url": "https://u/k", "signature": "s"}}})",
       "the update manifest offers no package for the platforms linux-x86_64"},
      {R"({"version": "0.4.1", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "0.4.1", "url": "https://u/k"})",
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    const auto release = updater::read_manifest(c.manifest, targets);
    ASSERT_FALSE(release) << c.manifest;
    EXPECT_EQ(release.error(), c.error);
  }
}

// The files minisign itself writes: a key pair without password, and
// signatures of both algorithms ("ED" by default, "Ed" with -l).
TEST(UpdateSignature, AcceptsWhatMinisignItselfSigns) {
  TempDir dir;
  const auto at = [&](const char* name) { return dir.file(name).string(); };
  { std::ofstream(at("package.tar.gz"), std::ios::binary) << "the package bytes"; }
  // -W makes a key pair without a password, so minisign does not stop to ask for one. The paths go
  // between single quotes, so the temporary directory must not have one in its name.
  const std::string keys =
      "minisign -G -W -p '" + at("key.pub") + "' -s '" + at("key.sec") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(keys.c_str()), 0) << "minisign is missing: run scripts/install-deps";
  // minisign writes plain text, while the updater takes the Base64 of that text; the signature
  // below is encoded for the same reason.
  const auto key =
      updater::parse_public_key(brenvolta_desktop_lib::text::base64(read_text(at("key.pub"))));
  ASSERT_TRUE(key) << key.error();

  // The space after -l keeps it apart from the -s that is appended directly.
  for (const std::string flag : {"", "-l "}) {
    SCOPED_TRACE("minisign -S " + flag);
    // Both rounds write the same package.sig, so it has to be read before the next signing.
    const std::string sign = "minisign -S " + flag + "-s '" + at("key.sec") + "' -m '" +
                             at("package.tar.gz") + "' -x '" + at("package.sig") +
                             "' -t 'version:0.4.1' >/dev/null 2>&1";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    const std::string signature = brenvolta_desktop_lib::text::base64(read_text(at("package.sig")));
    const auto comment = updater::verify(*key, signature, "the package bytes");
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "version:0.4.1");
    EXPECT_TRUE(updater::signed_version_matches(*comment, "0.4.1"));
    // Differs from the signed text in the case of its last letter.
    EXPECT_FALSE(updater::verify(*key, signature, "the package byteS"));
  }
}
