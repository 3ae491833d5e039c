/*
 * Checks the creation of case documents, their JSON form, the recognition of file types by leading
 * bytes, and the settings for document texts. The creation tests start from one valid upload and
 * change single fields, so each refusal has a known cause. Joined error texts pin the order of
 * findings. JSON tests write a record, compare its keys in order and read it back to an equal
 * value, then feed in altered text that must be refused.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/json.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

OperationContext context() {
  return OperationContext{*OrganizationId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000001"),
                          *ActorId::parse("0190a2b4-c5d6-7e8f-9a0b-00000000000a"),
                          *DeviceId::parse("0190a2b4-c5d6-7e8f-9a0b-000000000003"),
                          *Timestamp::parse("2026-03-05T10:00:00.000Z")};
}

// A valid input with a job and no issued document. The job id is new on each call, so two uploads
// differ even with equal texts.
NewCaseDocument upload(std::string title, std::string file_name) {
  return NewCaseDocument{
      JobId::new_id(),          std::nullopt,
      CaseDocumentKind::Upload, std::move(title),
      std::move(file_name),     DocumentFile{std::string(64, 'a'), 10, DocumentMediaType::Pdf},
      nlohmann::json::object()};
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CaseDocumentCreate, CleansTitleAndFileName) {
  struct Case {
    std::string title, file_name, want_title, want_file_name;
  };
  // The title is only trimmed, while the file name is reduced to its last piece after either kind
  // of slash: "../../etc/passwd" leaves "passwd", and "ordner/" leaves nothing and becomes
  // "dokument". Line breaks inside the name are dropped. A name of 300 characters is cut to 200,
  // and a title of 200 two-byte letters passes because characters are counted.
  const std::vector<Case> cases = {
      {"  Angebot  ", "Angebot.pdf", "Angebot", "Angebot.pdf"},
      {"Scan", R"(C:\Users\mia\Scans\scan.pdf)", "Scan", "scan.pdf"},
      {"Scan", "../../etc/passwd", "Scan", "passwd"},
      {"Scan", "ordner/", "Scan", "dokument"},
      {"Scan", "zeile\neins.pdf", "Scan", "zeileeins.pdf"},
      {"Scan", repeat("x", 300), "Scan", repeat("x", 200)},
      {repeat("ä", 200), "a.pdf", repeat("ä", 200), "a.pdf"},
  };
  for (const auto& c : cases) {
    auto made = CaseDocument::create(context(), upload(c.title, c.file_name));
    ASSERT_TRUE(made) << c.file_name << ": " << made.error().text();
    EXPECT_EQ(made->title, c.want_title);
    EXPECT_EQ(made->file_name, c.want_file_name);
  }
}

TEST(CaseDocumentCreate, ReportsEveryFindingInOrder) {
  // Three faults in one input: a title that trims to nothing, a checksum one digit short and no
  // job. All are reported together, so creation does not stop at the first.
  auto input = upload("   ", "a.pdf");
  input.file.sha256 = std::string(63, 'a');
  input.job_id.reset();
  auto made = CaseDocument::create(context(), input);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text(), "title: required, sha256: invalid, job_id: required");

  // One character over the limit refuses the title, whereas an overlong file name is shortened.
  auto long_title = CaseDocument::create(context(), upload(repeat("a", 201), "a.pdf"));
  ASSERT_FALSE(long_title);
  EXPECT_EQ(long_title.error().text(), "title: too_long");

  auto upper = upload("Scan", "a.pdf");
  upper.file.sha256 = std::string(64, 'A');  // only the length is examined here
  EXPECT_TRUE(CaseDocument::create(context(), upper));
}

TEST(CaseDocumentCreate, StampsANewRecord) {
  // Kept in a variable so that the stamps are compared with the very context handed to create.
  const auto ctx = context();
  auto made = CaseDocument::create(ctx, upload("Scan", "a.pdf"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->organization_id, ctx.organization_id);
  EXPECT_EQ(made->meta.version, 1u);
  EXPECT_EQ(made->meta.created_at, ctx.now);
  EXPECT_EQ(made->meta.updated_at, ctx.now);
  EXPECT_EQ(made->meta.created_by, ctx.actor_id);
  EXPECT_EQ(made->meta.updated_by, ctx.actor_id);
  EXPECT_FALSE(made->meta.archived_at);
}

TEST(CaseDocumentJson, WritesItsKeysInOrderAndReadsBack) {
  auto input = upload("Scan", "a.pdf");
  // No job is accepted here, because this input is an invoice with an issued document; the plain
  // upload above is refused without one.
  input.job_id.reset();
  input.issued_document_id = IssuedDocumentId::new_id();
  input.kind = CaseDocumentKind::Invoice;
  // The outer braces hold one pair whose first element is a string, which nlohmann turns into an
  // object with one key.
  input.source = {{"snapshot_sha256", std::string(64, 'b')}};
  auto made = CaseDocument::create(context(), input);
  ASSERT_TRUE(made);
  const auto written = json::to_ordered(*made);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "organization_id", "job_id", "issued_document_id", "kind", "title",
                      "file_name", "sha256", "size_bytes", "media_type", "source", "version",
                      "created_at", "updated_at", "created_by", "updated_by", "archived_at"}));
  EXPECT_TRUE(written["job_id"].is_null());
  auto text = json::to_text(*made);
  ASSERT_TRUE(text);
  auto read = json::read_text<CaseDocument>(*text);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, *made);

  // The change is made on a copy, so the text searched by find stays intact. The 9 covers the
  // seven letters of the word and both quotes, and the capital letter alone makes the kind
  // unknown.
  auto bad_kind = json::read_text<CaseDocument>(
      std::string(*text).replace(text->find("\"invoice\""), 9, "\"Invoice\""));
  EXPECT_FALSE(bad_kind);
}

TEST(CaseDocumentEnums, ParseOnlyTheExactTexts) {
  EXPECT_EQ(CaseDocumentKind::parse("photo_report"), CaseDocumentKind::PhotoReport);
  EXPECT_FALSE(CaseDocumentKind::parse("Photo_report"));
  EXPECT_FALSE(CaseDocumentKind::parse("photo_report "));
  EXPECT_EQ(CaseDocumentKind(CaseDocumentKind::Handover).label(), "Übergabeprotokoll");
  EXPECT_EQ(DocumentMediaType::parse("image/jpeg"), DocumentMediaType::Jpeg);
  for (const char* other : {"image/jpg", "IMAGE/JPEG", "image/jpeg ", "application/PDF"}) {
    EXPECT_FALSE(DocumentMediaType::parse(other)) << other;
  }
}

TEST(MediaTypeSniff, RecognizesTheThreeImagesAndHeif) {
  using Bytes = std::vector<std::uint8_t>;
  using namespace std::literals;
  // Copies by the length of the view, so zero bytes survive. A plain literal turned into a view
  // ends at its first zero byte, hence the sv suffix on the texts that contain some.
  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  EXPECT_EQ(MediaType::sniff(bytes("\xFF\xD8\xFF\xE0"sv)), MediaType::Jpeg);
  // Two bytes match the start of the JPEG signature but are too few to decide.
  EXPECT_FALSE(MediaType::sniff(bytes("\xFF\xD8")));
  EXPECT_EQ(MediaType::sniff(bytes("\x89PNG\r\n\x1A\n")), MediaType::Png);
  // Four size bytes stand between "RIFF" and the format name. Without the sv suffix the view would
  // end after five bytes, at the first zero.
  EXPECT_EQ(MediaType::sniff(bytes("RIFF\x10\0\0\0WEBP"sv)), MediaType::Webp);
  // WAVE files share the RIFF container, so the name at offset 8 has to decide.
  EXPECT_FALSE(MediaType::sniff(bytes("RIFF\x10\0\0\0WAVE"sv)));
  // The length 8 is given because the text begins with zero bytes and would otherwise be empty.
  // The literal is split because "\x18ftyp" in one piece would take the "f" as a further hex
  // digit.
  const std::string heif_head(
      "\0\0\0\x18"
      "ftyp",
      8);
  // The brand after "ftyp" decides: "heic" and "mif1" count as HEIF, while "avif" and "isom" use
  // the same container layout and do not.
  EXPECT_TRUE(MediaType::is_heif(bytes(heif_head + "heic")));
  EXPECT_TRUE(MediaType::is_heif(bytes(heif_head + "mif1")));
  EXPECT_FALSE(MediaType::is_heif(bytes(heif_head + "avif")));
  EXPECT_FALSE(MediaType::is_heif(bytes(heif_head + "isom")));
}

TEST(DocumentSettingsNormalized, TrimsAndLimitsTheTexts) {
  // A note of blanks becomes absent, the terms lose their outer white space, and the logo
  // reference comes back unchanged.
  DocumentSettings blank{ImageRef{"nicht-vorhanden", MediaType::Png}, "  Bedingungen \n", "   "};
  auto cleaned = blank.normalized();
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->repair_order_terms, "Bedingungen");
  EXPECT_FALSE(cleaned->estimate_note);
  EXPECT_EQ(cleaned->logo, blank.logo);

  // The limits are 8000 characters for the terms and 4000 for the note; 4000 times "ö" is 8000
  // bytes and still fits. One more character in each gives two findings.
  EXPECT_TRUE((DocumentSettings{std::nullopt, repeat("a", 8000), repeat("ö", 4000)}.normalized()));
  auto both = DocumentSettings{std::nullopt, repeat("a", 8001), repeat("a", 4001)}.normalized();
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().text(), "repair_order_terms: too_long, estimate_note: too_long");
}

TEST(DocumentSettingsJson, ReadsObjectsAndArrays) {
  auto none = json::read_text<DocumentSettings>("{}");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, DocumentSettings{});
  // Arrays are read in field order: logo, terms, note. The logo itself may be an array as well.
  auto array = json::read_text<DocumentSettings>(R"([["ab","image/webp"],"T",null])");
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(array->logo, (ImageRef{"ab", MediaType::Webp}));
  EXPECT_EQ(array->repair_order_terms, "T");
  // A repeated key is an error, so neither value silently wins.
  auto twice = json::read_text<DocumentSettings>(R"({"estimate_note":"a","estimate_note":"b"})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message().find("duplicate field `estimate_note`"), std::string::npos);
  // An array must have all three places, even if they are null, whereas an empty object is enough.
  EXPECT_FALSE(json::read_text<DocumentSettings>(R"([null,null])"));
  EXPECT_EQ(*json::to_text(DocumentSettings{}),
            R"({"logo":null,"repair_order_terms":null,"estimate_note":null})");
}

}  // namespace
}  // namespace brenvolta_core
