// The images a generated document decodes, whichever way their files came:
// a logo restored from a backup made elsewhere, and the cached copies of the
// photo report. Each is judged by the import's one decoder; what it refuses
// costs no memory for the pixels its header promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/images.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/jpeg_kinds.hpp>
#include <kestrulan_testing/peak_memory.hpp>
#include <kestrulan_testing/shell_run.hpp>
#include <string>
#include <vector>

#include "command_harness.hpp"

namespace {

using brenvolta_desktop_lib::platform::DialogAnswer;
using kestrulan_testing::ImageBytes;
using nlohmann::json;
namespace fs = std::filesystem;

std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

void write_file(const fs::path& path, const ImageBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

ImageBytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ImageBytes(std::istreambuf_iterator<char>(in), {});
}

std::string sha256_of(const ImageBytes& bytes) {
  return brenvolta_core::hashing::sha256_hex(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A baseline JPEG of 632 bytes or so whose frame promises 14,000 × 14,000
// pixels, with two stray bytes before its quantisation table: libjpeg reads
// past them, and cairo does not embed the file, so it must be decoded.
ImageBytes jpeg_promising_beyond_its_data() {
  return kestrulan_testing::inserted_before_tables(kestrulan_testing::jpeg_declaring(14000, 14000),
                                                   {0x00, 0x00});
}

class DocumentImages : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    h.configure_invoicing();
    auto customer =
        ok("create_customer",
           {{"opId", op()},
            {"data", {{"kind", "individual"}, {"last_name", "Huber"}, {"country_code", "DE"}}}});
    job_id = ok("create_job", {{"opId", op()}, {"data", {{"customer_id", customer["id"]}}}})["id"];
  }

  json ok(const std::string& command, const json& args) {
    auto answer = h.json(command, args.dump());
    EXPECT_FALSE(answer.is_object() && answer.contains("kind") && answer.contains("code"))
        << command << ": " << answer.dump();
    return answer;
  }

  json generate(const std::string& kind) {
    return h.json("generate_case_document",
                  json{{"opId", op()},
                       {"jobId", job_id},
                       {"kind", kind},
                       {"options", {{"tax_code", nullptr}, {"note", nullptr}}}}
                      .dump());
  }

  // The logo chosen from a file holding `bytes` and put into the settings.
  json set_logo(const std::string& name, const ImageBytes& bytes) {
    const auto path = h.dir.file(name);
    write_file(path, bytes);
    h.platform.queue_dialog(DialogAnswer{{path.string()}});
    const auto logo = ok("choose_logo", json::object());
    const auto settings = h.json("get_document_settings");
    ok("update_document_settings",
       {{"opId", op()}, {"expectedVersion", settings["version"]}, {"settings", {{"logo", logo}}}});
    return logo;
  }

  json import_photo(const std::string& name, const ImageBytes& bytes) {
    const auto path = h.dir.file(name);
    write_file(path, bytes);
    h.platform.queue_dialog(DialogAnswer{{path.string()}});
    return ok("import_photos", {{"jobId", job_id}, {"panel", nullptr}})["added"].at(0);
  }

  brenvolta_store::FileStore files() const {
    return brenvolta_store::FileStore::for_database(h.dir.file("kestrulan.db"));
  }

  fs::path stored_path(const json& document) const {
    return files().attachment_path(document["sha256"].get<std::string>());
  }

  CommandHarness h;
  std::string job_id;
};

// The backup's logo replaced by `bytes`, as someone with the folder could:
// the file under its own digest, the settings pointing to it, and the
// manifest's sizes and digests made to match, so the backup verifies.
void replace_logo_in_backup(const fs::path& folder, const std::string& old_sha,
                            const ImageBytes& bytes) {
  const std::string sha = sha256_of(bytes);
  fs::remove(folder / "attachments" / old_sha);
  write_file(folder / "attachments" / sha, bytes);
  const auto database = folder / "kestrulan.db";
  {
    auto conn = brenvolta_store::sqlite::Connection::open(
                    database, brenvolta_store::sqlite::kOpenReadWriteCreateNoMutex)
                    .value();
    auto changed = conn.execute_batch(
        "UPDATE organization_setting SET value = json_set(value, '$.logo.sha256', '" + sha +
        "') WHERE key = 'documents.settings'");
    ASSERT_TRUE(changed) << changed.error().message;
  }
  const auto manifest_path = folder / "manifest.json";
  auto manifest = nlohmann::ordered_json::parse(read_file(manifest_path));
  for (auto& file : manifest["files"]) {
    if (file["name"] == "kestrulan.db") {
      const auto digest = brenvolta_store::backup::file_digest(database).value();
      file["size"] = digest.size;
      file["sha256"] = digest.sha256;
    } else if (file["name"] == "attachments/" + old_sha) {
      file["name"] = "attachments/" + sha;
      file["size"] = bytes.size();
      file["sha256"] = sha;
    }
  }
  std::ofstream(manifest_path, std::ios::trunc) << manifest.dump(2);
}

// A restore never refuses a backup for a picture the decoder would refuse,
// nor drops a record for it; the documents that would draw that picture
// fail with the decoder's reason, without memory for its promised pixels.
TEST_F(DocumentImages, ALogoFromABackupThatTheDecoderRefusesFailsEachDocumentCheaply) {
  const auto logo = set_logo("logo.png", kestrulan_testing::png_file(400, 150));
  import_photo("delle.jpg", kestrulan_testing::jpeg_file(40, 30));
  h.platform.queue_dialog({{h.dir.file("target").string()}});
  const auto made = ok("create_backup", json::object());
  const fs::path folder = made["directory"].get<std::string>();
  const auto crafted = jpeg_promising_beyond_its_data();
  ASSERT_LT(crafted.size(), 1000u);
  replace_logo_in_backup(folder, logo["sha256"], crafted);

  ok("create_customer",
     {{"opId", op()},
      {"data", {{"kind", "individual"}, {"last_name", "Danach"}, {"country_code", "DE"}}}});
  h.platform.queue_dialog({{folder.string()}});
  const auto chosen = ok("choose_backup_for_restore", json::object());
  ASSERT_TRUE(chosen.contains("manifest")) << chosen.dump();
  const auto restored = ok("confirm_restore", json::object());
  ASSERT_TRUE(restored["previous_database"].is_string()) << restored.dump();
  EXPECT_EQ(h.json("list_customers", R"({"includeArchived":true})").size(), 1u);
  EXPECT_EQ(h.json("list_photos", json{{"jobId", job_id}, {"includeArchived", true}}.dump()).size(),
            1u);
  EXPECT_EQ(h.json("get_document_settings")["settings"]["logo"]["sha256"], sha256_of(crafted));
  EXPECT_EQ(files().read(sha256_of(crafted)).value(), crafted);

  for (const char* kind : {"handover", "photo_report"}) {
    SCOPED_TRACE(kind);
    const kestrulan_testing::PeakMemory peak;
    const auto refused = generate(kind);
    EXPECT_LT(peak.grown_mib(), 64);
    EXPECT_EQ(refused["code"], "image_unreadable") << refused.dump();
    EXPECT_EQ(refused["message"], "business rule violated: image_unreadable");
  }
  EXPECT_EQ(
      h.json("list_case_documents", json{{"jobId", job_id}, {"includeArchived", true}}.dump()),
      json::array());
}

// The report's copies may be deleted or replaced by anyone: one the report
// could not embed as it is is made again from the verified stored photo, so
// the report costs what its copies cost and gives the same PDF.
TEST_F(DocumentImages, ABrokenCachedCopyIsMadeAgainFromTheStoredPhoto) {
  std::vector<std::string> shas;
  for (int i = 0; i < 4; ++i) {
    const auto photo = import_photo("foto" + std::to_string(i) + ".png",
                                    kestrulan_testing::png_file(600 + i, 400));
    shas.push_back(photo["sha256"]);
  }
  const auto first = generate("photo_report");
  ASSERT_TRUE(first.contains("sha256")) << first.dump();
  const auto store = files();
  std::vector<ImageBytes> copies;
  for (int i = 0; i < 4; ++i) {
    const auto path = store.thumbnail_path(shas[i], 600 + i);
    copies.push_back(read_file(path));
    ASSERT_FALSE(copies.back().empty()) << path;
  }

  const auto crafted = jpeg_promising_beyond_its_data();
  for (int i = 0; i < 4; ++i) write_file(store.thumbnail_path(shas[i], 600 + i), crafted);
  {
    const kestrulan_testing::PeakMemory peak;
    const auto later = generate("photo_report");
    EXPECT_LT(peak.grown_mib(), 64);
    ASSERT_TRUE(later.contains("sha256")) << later.dump();
    EXPECT_EQ(later["sha256"], first["sha256"]);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(read_file(store.thumbnail_path(shas[i], 600 + i)), copies[i]) << i;
  }
}

// The letterhead prints the logo 18 mm high, at most half the text width
// (82.5 mm) wide: at 600 dpi 426 × 1,949 pixels. A logo with more is drawn
// from a JPEG copy that fits that box, made on the first document and kept
// with the report copies, so every later document takes the same bytes
// without decoding the logo again, and carries no more pixels than print
// shows.
TEST_F(DocumentImages, ALargeLogoIsDrawnFromACopyOfThePixelsItsPrintNeeds) {
  const struct {
    const char* name;
    ImageBytes content;
    std::string printed;
    std::uint32_t edge;  // of the copy; 0 for none
  } cases[] = {
      {"klein.png", kestrulan_testing::png_file(400, 150), "400x150 image", 0},
      {"gross.png", kestrulan_testing::png_file(4000, 3000), "568x426 jpeg", 568},
      {"breit.png", kestrulan_testing::png_file(6000, 1000), "1949x325 jpeg", 1949},
      {"gross.webp", kestrulan_testing::webp_file(2400, 3000), "341x426 jpeg", 426},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto logo = set_logo(c.name, c.content);
    const std::string sha = logo["sha256"];
    const auto first = generate("handover");
    ASSERT_TRUE(first.contains("sha256")) << first.dump();
    EXPECT_EQ(pdf_file_images(stored_path(first)), std::vector<std::string>{c.printed});
    if (c.edge == 0) continue;
    const auto copy_path = files().thumbnail_path(sha, c.edge);
    const auto copy = read_file(copy_path);
    EXPECT_EQ(copy, brenvolta_store::images::thumbnail(c.content, c.edge).value());

    // The stored logo damaged after its header can be neither decoded nor
    // read whole: a later document takes the kept copy as it is.
    {
      std::fstream stored(files().attachment_path(sha),
                          std::ios::in | std::ios::out | std::ios::binary);
      stored.seekp(-8, std::ios::end);
      stored.write("damaged!", 8);
    }
    const auto later = generate("handover");
    ASSERT_TRUE(later.contains("sha256")) << later.dump();
    EXPECT_EQ(later["sha256"], first["sha256"]);
    EXPECT_EQ(read_file(copy_path), copy);
  }
}

// The logo's kept copy may be deleted or replaced by anyone, as the report's
// copies may: one the letterhead could not embed as it is is made again from
// the verified stored logo, and a replaced logo gets a copy of its own.
TEST_F(DocumentImages, ALogosKeptCopyIsMadeAgainWhenBrokenOrGone) {
  const auto logo = set_logo("gross.png", kestrulan_testing::png_file(4000, 3000));
  const std::string sha = logo["sha256"];
  const auto first = generate("handover");
  ASSERT_TRUE(first.contains("sha256")) << first.dump();
  const auto copy_path = files().thumbnail_path(sha, 568);
  const auto copy = read_file(copy_path);
  ASSERT_FALSE(copy.empty());

  write_file(copy_path, jpeg_promising_beyond_its_data());
  {
    const kestrulan_testing::PeakMemory peak;
    const auto later = generate("handover");
    EXPECT_LT(peak.grown_mib(), 64);
    ASSERT_TRUE(later.contains("sha256")) << later.dump();
    EXPECT_EQ(later["sha256"], first["sha256"]);
  }
  EXPECT_EQ(read_file(copy_path), copy);

  fs::remove_all(files().thumbnails_folder());
  const auto without_copies = generate("handover");
  ASSERT_TRUE(without_copies.contains("sha256")) << without_copies.dump();
  EXPECT_EQ(without_copies["sha256"], first["sha256"]);
  EXPECT_EQ(read_file(copy_path), copy);

  const auto other = kestrulan_testing::png_file(3000, 4000);
  const std::string other_sha = set_logo("hoch.png", other)["sha256"];
  const auto replaced = generate("handover");
  ASSERT_TRUE(replaced.contains("sha256")) << replaced.dump();
  EXPECT_EQ(pdf_file_images(stored_path(replaced)), std::vector<std::string>{"320x426 jpeg"});
  EXPECT_EQ(read_file(files().thumbnail_path(other_sha, 426)),
            brenvolta_store::images::thumbnail(other, 426).value());
}

}  // namespace
