/*
 * Checks how attachment input is cleaned and judged, and how the finished record is written as
 * JSON and read back. A fixed context and one acceptable file feed the creation tests, so a
 * refused case goes back to the value it varies. Expected errors are compared as one joined text,
 * which pins both the findings and their order. Captions go through normalized() directly, and one
 * too long also goes through Attachment::create to show when it is reported.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/json.hpp>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

// Each call yields equal values, so a test can call it again to compare a time stamp. The parse
// results are dereferenced unchecked, so the literals must stay well formed.
OperationContext context() {
  return OperationContext{*OrganizationId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000001"),
                          *ActorId::parse("0190a2b4-c5d6-7e8f-9a0b-00000000000a"),
                          *DeviceId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000003"),
                          *Timestamp::parse("2026-03-05T10:00:00.000Z")};
}

StoredFile file() {
  return StoredFile{std::string(64, 'c'), 1234, MediaType::Png};
}

// Appends whole pieces of bytes: 500 times "ö" is 500 characters but 1000 bytes in UTF-8, which
// tells a character limit from a byte limit.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(AttachmentDetails, CaptionIsTrimmedAndLimited) {
  struct Case {
    std::optional<std::string> caption;
    std::optional<std::string> want;  // none with `too_long` false: no caption
    bool too_long;
  };
  // The limit is 500 characters counted after trimming: 500 letters with two blanks on each side
  // are 504 characters and still pass. A caption of white space alone becomes absent, not empty.
  const std::vector<Case> cases = {
      {"  Delle links  ", "Delle links", false},
      {" \t\n ", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {repeat("ö", 500), repeat("ö", 500), false},
      {"  " + repeat("x", 500) + "  ", repeat("x", 500), false},
      {repeat("x", 501), std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto normalized = AttachmentDetails{pdr::Panel::parse("motorhaube"), c.caption}.normalized();
    if (c.too_long) {
      ASSERT_FALSE(normalized);
      EXPECT_EQ(normalized.error().text(), "caption: too_long");
      // A failed result holds no value, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(normalized) << normalized.error().text();
    EXPECT_EQ(normalized->caption, c.want);
    EXPECT_EQ(normalized->panel, pdr::Panel::parse("motorhaube"));
  }
}

TEST(AttachmentCreate, KeepsTheLastPieceOfTheName) {
  struct Case {
    std::string name, want;
  };
  // Both kinds of slash separate pieces, and a trailing slash leaves an empty last piece, which
  // falls back to "foto". Control characters are dropped, so a name made only of them falls back
  // too. Outer blanks stay, unlike in captions, and a long name is cut to 200 characters rather
  // than refused.
  const std::vector<Case> cases = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {R"(C:\Users\mia\Bilder\delle.png)", "delle.png"},
      {"/home/mia/fotos/", "foto"},
      {"", "foto"},
      {"\t\n", "foto"},
      {"zeile\teins\n.jpg", "zeileeins.jpg"},
      {" leer .jpg", " leer .jpg"},
      {repeat("x", 250), repeat("x", 200)},
  };
  for (const auto& c : cases) {
    auto made = Attachment::create(context(), JobId::new_id(), c.name, file(), {});
    ASSERT_TRUE(made) << c.name;
    EXPECT_EQ(made->original_name, c.want) << c.name;
    EXPECT_EQ(made->kind, AttachmentKind::Photo);
    EXPECT_EQ(made->meta.version, 1u);
    EXPECT_EQ(made->meta.created_at, context().now);
  }
}

TEST(AttachmentCreate, ChecksTheFileBeforeTheDetails) {
  const AttachmentDetails long_caption{std::nullopt, repeat("x", 501)};
  struct Case {
    std::string sha256;
    std::uint64_t size;
    std::string want;
  };
  // Every row carries the 501-character caption, yet only the last one reports it: the details
  // count once the file has passed. Upper-case digits are accepted, while "g" is no hex digit. The
  // largest size is 40 * 1024 * 1024 = 41,943,040 bytes, and one byte more fails.
  const std::vector<Case> cases = {
      {std::string(63, 'a'), 0, "sha256: invalid, size_bytes: out_of_range"},
      {std::string(64, 'g'), 10, "sha256: invalid"},
      {std::string(64, 'A'), 41'943'041, "size_bytes: out_of_range"},
      {std::string(64, 'A'), 41'943'040, "caption: too_long"},
  };
  for (const auto& c : cases) {
    auto made = Attachment::create(context(), JobId::new_id(), "a.jpg",
                                   StoredFile{c.sha256, c.size, MediaType::Jpeg}, long_caption);
    ASSERT_FALSE(made) << c.want;
    EXPECT_EQ(made.error().text(), c.want);
  }
}

TEST(AttachmentJson, FlatKeysInOrderAndReadBack) {
  auto made = Attachment::create(context(), *JobId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000009"),
                                 "delle.png", file(), {});
  ASSERT_TRUE(made);
  auto text = json::to_text(*made);
  ASSERT_TRUE(text);
  // The ordered type keeps the keys as they stand in the text; plain nlohmann::json would sort
  // them and hide a changed order.
  const auto value = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "organization_id", "job_id", "kind", "original_name", "sha256",
                      "size_bytes", "media_type", "panel", "caption", "version", "created_at",
                      "updated_at", "created_by", "updated_by", "archived_at"}));
  EXPECT_TRUE(value["panel"].is_null());
  EXPECT_TRUE(value["caption"].is_null());
  EXPECT_EQ(value["kind"], "photo");
  EXPECT_EQ(value["media_type"], "image/png");

  auto read = json::read_text<Attachment>(*text);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, *made);

  std::string other_kind = *text;
  // The 7 covers the five letters and both quotes. Only the kind changes, so the failed read is
  // due to the unknown text.
  other_kind.replace(other_kind.find("\"photo\""), 7, "\"video\"");
  EXPECT_FALSE(json::read_text<Attachment>(other_kind));
  // An array is read by position, panel first and then caption, while an object may leave out both
  // keys.
  auto details = json::read_text<AttachmentDetails>(R"(["tuer_vl","Kratzer"])");
  ASSERT_TRUE(details) << details.error().message();
  EXPECT_EQ(details->caption, "Kratzer");
  EXPECT_EQ(json::read_text<AttachmentDetails>("{}").value(), AttachmentDetails{});
}

TEST(AttachmentKindAndMediaType, ParseExactTexts) {
  EXPECT_EQ(AttachmentKind::parse("photo"), AttachmentKind::Photo);
  EXPECT_EQ(MediaType::parse("image/webp"), MediaType::Webp);
  for (const char* other : {"Photo", "photos", ""}) EXPECT_FALSE(AttachmentKind::parse(other));
  for (const char* other : {"IMAGE/JPEG", "image/jpg", "application/pdf"}) {
    EXPECT_FALSE(MediaType::parse(other)) << other;
  }
}

}  // namespace
}  // namespace brenvolta_core
