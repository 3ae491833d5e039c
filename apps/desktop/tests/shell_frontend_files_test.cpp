/*
 * Checks the embedded frontend from table to served answer, using a table generated from the
 * fixture folder and the same files read from disk. A request path is looked up in the table, the
 * file is unpacked and given a media type, and a page also gets a content security policy, as a
 * header value and as a meta element inside it. The tests take these steps one by one and then
 * together through serve. The policy texts are compared whole, so the order of directives and
 * hashes counts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brenvolta_desktop/frontend_files.hpp>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_data.hpp"

namespace brenvolta_desktop_lib::frontend {
// The table generated from tests/data/frontend.
const FileTable& fixture_frontend();
}  // namespace brenvolta_desktop_lib::frontend

namespace frontend = brenvolta_desktop_lib::frontend;

namespace {

constexpr std::string_view kOrigin = "kestrulan://localhost";
constexpr std::string_view kPolicyWithoutHashes =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src ipc: kestrulan://localhost";
// Differs from the policy above by the two hashes after 'self' in script-src. They stand in the
// order of the table's script_hashes, and the table test lists them again, so both places must
// change together when the fixture's hashes do.
constexpr std::string_view kFixturePolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'sha256-eDkZy8IexNF2t7vXZ7WFcg7Otqy2ipX8LQZYKaa0/2I=' "
    "'sha256-grQDYNgRpmTWID8TtUGth7bO5qC51TE1N0dusBZA/6g='; connect-src ipc: kestrulan://localhost";

// The path starts with a slash and is appended to the folder name as it is. A file that cannot be
// opened gives an empty string, so callers that compare against it should know it is not empty.
std::string fixture_bytes(std::string_view path) {
  std::ifstream in(test_data_dir().string() + "/frontend" + std::string(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(FrontendFilesTest, TableHoldsEveryFileSortedAndCompressed) {
  const auto& table = frontend::fixture_frontend();
  std::vector<std::string_view> paths;
  for (const auto& file : table.files) paths.push_back(file.path);
  // ElementsAre compares the order as well, so this fails for a missing, an extra or an unsorted
  // path.
  EXPECT_THAT(paths, testing::ElementsAre("/assets/app.js", "/assets/shared.js",
                                          "/assets/style.css", "/car/car_base.svg", "/index.html"));
  for (const auto& file : table.files) {
    SCOPED_TRACE(file.path);
    const auto plain = fixture_bytes(file.path);
    // Guards the comparisons below: a fixture file that was not found would read as empty.
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(file.plain_size, plain.size());
    EXPECT_NE(file.compressed, plain);
    const auto unpacked = frontend::decompress(file);
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
    EXPECT_EQ(*unpacked, plain);
  }
  // The hashes carry their single quotes in the table, so they can go into the policy unchanged.
  EXPECT_THAT(table.script_hashes,
              testing::ElementsAre("'sha256-eDkZy8IexNF2t7vXZ7WFcg7Otqy2ipX8LQZYKaa0/2I='",
                                   "'sha256-grQDYNgRpmTWID8TtUGth7bO5qC51TE1N0dusBZA/6g='"));
}

TEST(FrontendFilesTest, FindMatchesWholePathsOnly) {
  const auto& table = frontend::fixture_frontend();
  ASSERT_NE(frontend::find(table, "/car/car_base.svg"), nullptr);
  EXPECT_EQ(frontend::find(table, "/car/car_base.svg")->path, "/car/car_base.svg");
  // Near misses: prefixes, a folder, a trailing or missing slash, other case and an unresolved
  // "..". The empty path sorts before the first entry and "/zzz" after the last, which covers both
  // ends of the table. "/" is no entry here; serve is what maps it to the page.
  for (std::string_view path : {"", "/", "/assets", "/assets/", "/index.htm", "/index.html/",
                                "index.html", "/ASSETS/app.js", "/assets/../index.html", "/zzz"}) {
    EXPECT_EQ(frontend::find(table, path), nullptr) << path;
  }
  EXPECT_EQ(frontend::find(frontend::FileTable{}, "/index.html"), nullptr);
}

TEST(FrontendFilesTest, CorruptStreamIsAnErrorNotGarbage) {
  const auto& good = frontend::fixture_frontend().files.front();
  // Half of the stream: unpacking runs out of input before the end and must not return the part it
  // has.
  const std::string cut(good.compressed.substr(0, good.compressed.size() / 2));
  const frontend::EmbeddedFile broken{good.path, cut, good.plain_size};
  EXPECT_FALSE(frontend::decompress(broken).has_value());
  // The stream is intact here but one byte shorter, once unpacked, than the entry claims, so the
  // size has to be checked as well as the stream.
  const frontend::EmbeddedFile wrong_size{good.path, good.compressed, good.plain_size + 1};
  EXPECT_FALSE(frontend::decompress(wrong_size).has_value());
}

TEST(FrontendFilesTest, MediaTypeFollowsTheExtension) {
  // The last extension decides, in any case of letters: "/icon.PNG" is a PNG image, while
  // "/archive.js.map" ends in ".map", which is not known, and falls back to
  // application/octet-stream like a name with no extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-BfQ9pyFf.js", "text/javascript; charset=utf-8"},
      {"/assets/index-3BWVHAyT.css", "text/css; charset=utf-8"},
      {"/car/car_base.svg", "image/svg+xml"},
      {"/icon.PNG", "image/png"},
      {"/data.json", "application/json"},
      {"/assets/font.woff2", "font/woff2"},
      {"/noextension", "application/octet-stream"},
      {"/archive.js.map", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(frontend::media_type_for(path), type) << path;
}

TEST(FrontendFilesTest, PolicyAddsTheScriptHashesToScriptSources) {
  EXPECT_EQ(frontend::content_security_policy(kOrigin, {}), kPolicyWithoutHashes);
  EXPECT_EQ(frontend::content_security_policy(kOrigin, frontend::fixture_frontend().script_hashes),
            kFixturePolicy);
  // The origin given by the caller ends up in connect-src; the other directives stay the same.
  EXPECT_EQ(frontend::content_security_policy("http://127.0.0.1:8123", {}),
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; connect-src ipc: http://127.0.0.1:8123");
}

TEST(FrontendFilesTest, ServedPageCarriesThePolicyAsHeaderAndMetaElement) {
  const auto& table = frontend::fixture_frontend();
  const std::string original = fixture_bytes("/index.html");
  const std::string element = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                              std::string(kFixturePolicy) + "\">";
  // Both paths give the same page: "/" stands for "/index.html".
  for (std::string_view path : {"/index.html", "/"}) {
    SCOPED_TRACE(path);
    const auto served = frontend::serve(table, path, kOrigin);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.media_type, "text/html; charset=utf-8");
    EXPECT_EQ(served.policy, std::string(kFixturePolicy));
    // The element follows the character set, before any script; the rest is unchanged.
    const auto head = original.find("<meta charset=\"UTF-8\" />") + 24;
    // The 24 is the length of the character set element, so head is the offset just after it.
    // Cutting there and joining the three parts shows that no other byte of the page changed.
    EXPECT_EQ(served.body, original.substr(0, head) + element + original.substr(head));
  }
}

TEST(FrontendFilesTest, OtherFilesAreServedPlainAndUnknownPathsAnswer404) {
  const auto& table = frontend::fixture_frontend();
  const auto script = frontend::serve(table, "/assets/app.js", kOrigin);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.media_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.body, fixture_bytes("/assets/app.js"));
  // The policy goes with the page; a script is sent without one.
  EXPECT_EQ(script.policy, std::nullopt);

  // The path is matched as given: a query such as "?x=1" is not cut off, so even the page is not
  // found with it.
  for (std::string_view path : {"/missing.js", "/assets/", "/ipc/app_status", "/index.html?x=1"}) {
    const auto missing = frontend::serve(table, path, kOrigin);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.policy, std::nullopt);
  }
  // "/" has no built-in page behind it: with an empty table it is a 404 like any other path.
  EXPECT_EQ(frontend::serve(frontend::FileTable{}, "/", kOrigin).status, 404);
}

TEST(FrontendFilesTest, PolicyElementPlacement) {
  const std::string element = "<meta http-equiv=\"Content-Security-Policy\" content=\"p\">";
  // The element goes right after the opening head tag, or after a character set element if that
  // comes first in the head, with white space allowed between. A character set that follows a
  // title or another meta element is not searched for, as the policy would then come later than it
  // could. Tags match in any case and with attributes, "<header>" does not count as a head, and a
  // page without a head gets the element at its very start.
  const std::pair<std::string_view, std::string> cases[] = {
      {"<html><head><title>x</title></head></html>",
       "<html><head>" + element + "<title>x</title></head></html>"},
      {"<HTML><HEAD lang=\"de\">x</HEAD>", "<HTML><HEAD lang=\"de\">" + element + "x</HEAD>"},
      {"<head><meta charset=\"utf-8\"><script></script>",
       "<head><meta charset=\"utf-8\">" + element + "<script></script>"},
      {"<head>\n  <META Charset=utf-8>", "<head>\n  <META Charset=utf-8>" + element},
      {"<head><title>t</title><meta charset=\"utf-8\">",
       "<head>" + element + "<title>t</title><meta charset=\"utf-8\">"},
      {"<head><meta name=\"viewport\"><meta charset=\"utf-8\">",
       "<head>" + element + "<meta name=\"viewport\"><meta charset=\"utf-8\">"},
      {"<header>no head</header>", element + "<header>no head</header>"},
      {"", element},
  };
  for (const auto& [page, expected] : cases) {
    EXPECT_EQ(frontend::with_policy_element(page, "p"), expected) << page;
  }
  // The policy is written into a quoted attribute, so the quote, both angle brackets and the
  // ampersand are escaped; a bare quote would end the attribute early.
  EXPECT_EQ(frontend::with_policy_element("", "a\"<b>&"),
            "<meta http-equiv=\"Content-Security-Policy\" content=\"a&quot;&lt;b&gt;&amp;\">");
}
