/*
 * Runs the photo commands against a real test workspace and checks what they answer, store and
 * write to disk. Test files go into the harness's folder, their paths are queued as the answer of
 * the next dialog, and the command then takes its files from that dialog instead of from its
 * arguments. So a dialog answer has to be queued before the command that opens the dialog. Every
 * change to a photo passes the version it expects and raises it by one, which ties the later steps
 * of a test to the earlier ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <brenvolta_core/hashing.hpp>
#include <fstream>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/peak_memory.hpp>
#include <string>
#include <vector>

#include "command_harness.hpp"

using brenvolta_desktop_lib::dispatch::Answer;
using brenvolta_desktop_lib::platform::DialogAnswer;
using brenvolta_desktop_lib::platform::DialogKind;
using kestrulan_testing::ImageBytes;
using nlohmann::json;

namespace {

// A new id on each call, so that no write in a test can pass for a repeat of an earlier one.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// Binary mode keeps the image bytes unchanged, and truncating drops whatever a file of the same
// name held before.
void write_file(const std::filesystem::path& path, const ImageBytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answer bodies and read_file give strings, so image bytes are converted before the two are
// compared byte by byte.
std::string text_of(const ImageBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test its own workspace with one customer and one job, the default target of import
// and list.
class PhotoCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    // The customer comes first because the job refers to it by id.
    auto customer = h.json(
        "create_customer",
        json{{"opId", op()},
             {"data", {{"kind", "individual"}, {"last_name", "Huber"}, {"country_code", "DE"}}}}
            .dump());
    auto job = h.json("create_job",
                      json{{"opId", op()}, {"data", {{"customer_id", customer["id"]}}}}.dump());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // job_id.
    ASSERT_TRUE(job.contains("id")) << job.dump();
    job_id = job["id"].get<std::string>();
  }

  // A file in the test folder, as the dialog would hand it over.
  std::string picked(const std::string& name, const ImageBytes& content) {
    // The name alone decides the path: a second call with the same name overwrites the first file.
    const auto path = h.dir.file(name);
    write_file(path, content);
    return path.string();
  }

  // Queues `locations` as the dialog's answer and then runs the command. An empty `job` stands for
  // the fixture's job, and without a `panel` the argument is sent as null.
  json import(const std::vector<std::string>& locations, const json& panel = nullptr,
              const std::string& job = "") {
    h.platform.queue_dialog(DialogAnswer{locations});
    return h.json("import_photos",
                  json{{"jobId", job.empty() ? job_id : job}, {"panel", panel}}.dump());
  }

  json list(bool include_archived) {
    return h.json("list_photos",
                  json{{"jobId", job_id}, {"includeArchived", include_archived}}.dump());
  }

  // Returns the raw answer, because a successful thumbnail is image bytes and not JSON.
  Answer thumbnail(const std::string& id, std::uint32_t size) {
    return h.call("photo_thumbnail", json{{"id", id}, {"size", size}}.dump());
  }

  CommandHarness h;
  std::string job_id;
};

// One dialog hands over ten locations: three are added and seven are refused, each with its own
// code. One bad file does not stop the ones after it, and both result lists keep the order of
// picking.
TEST_F(PhotoCommands, ImportAddsEachFileOrNamesWhyNot) {
  const auto jpeg = kestrulan_testing::jpeg_file(40, 30);
  // Exactly the size limit: a JPEG followed by padding after its end.
  ImageBytes at_limit = kestrulan_testing::jpeg_file(20, 20);
  // 41'943'040 bytes are 40 × 1024 × 1024. This size is still accepted, while gross.jpg below has
  // one byte more and is refused as file_too_large.
  at_limit.resize(41'943'040, 0);
  const auto too_large = h.dir.file("gross.jpg");
  write_file(too_large, jpeg);
  // Growing a small file on disk reaches the size without building that many bytes in memory.
  std::filesystem::resize_file(too_large, 41'943'041);
  const auto fifo = h.dir.file("leitung.jpg");
  // Nobody ever writes to this pipe, so an import that simply opened it and waited for data would
  // hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = h.dir.file("ordner.jpg");
  std::filesystem::create_directory(folder);

  auto result = import(
      {picked("delle.jpg", jpeg), picked("foto.heic", kestrulan_testing::iso_media_head("heic")),
       "https://example.com/fremd.jpg", picked("kaputt.jpg", {0xFF, 0xD8, 0xFF, 'x'}),
       picked("leer.png", {}), too_large.string(), fifo.string(), folder.string(),
       "file://" + picked("seite.png", kestrulan_testing::png_file(12, 8)),
       picked("grenze.jpg", at_limit)},
      "motorhaube");
  ASSERT_TRUE(result.contains("added")) << result.dump();
  ASSERT_EQ(result["added"].size(), 3u) << result.dump();
  const std::vector<std::string> added_names = {"delle.jpg", "seite.png", "grenze.jpg"};
  for (std::size_t i = 0; i < added_names.size(); ++i) {
    const auto& photo = result["added"][i];
    EXPECT_EQ(photo["original_name"], added_names[i]);
    EXPECT_EQ(photo["panel"], "motorhaube");
    EXPECT_EQ(photo["caption"], nullptr);
    EXPECT_EQ(photo["version"], 1);
  }
  EXPECT_EQ(result["added"][1]["media_type"], "image/png");
  EXPECT_EQ(result["added"][2]["size_bytes"], 41'943'040);
  EXPECT_EQ(result["rejected"], json::parse(R"([{"name":"foto.heic","code":"heic_not_supported"},
                            {"name":"fremd.jpg","code":"invalid_path"},
                            {"name":"kaputt.jpg","code":"image_unreadable"},
                            {"name":"leer.png","code":"file_empty"},
                            {"name":"gross.jpg","code":"file_too_large"},
                            {"name":"leitung.jpg","code":"internal"},
                            {"name":"ordner.jpg","code":"internal"}])"));
  // The list must return the same photos as the import answer, in the same order and with the same
  // fields.
  EXPECT_EQ(list(false), result["added"]);

  const auto shown = h.platform.shown_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, DialogKind::pick_files);
  EXPECT_EQ(shown[0].options.title, "Fotos hinzufügen");
  ASSERT_TRUE(shown[0].options.filter);
  EXPECT_EQ(shown[0].options.filter->name, "Bilder");
  // The filter offers heic files although the import refuses them, so a user can pick one and is
  // told heic_not_supported.
  EXPECT_EQ(shown[0].options.filter->extensions,
            (std::vector<std::string>{"jpg", "jpeg", "png", "webp", "heic", "heif"}));
}

// Files of a few bytes whose headers promise hundreds of megabytes of
// pixels are refused without memory being taken for those pixels: PNGs
// whose image data cannot inflate to them, and WebPs whose short bitstream
// Exif data or junk chunks pad to megabytes.
TEST_F(PhotoCommands, PromisesTheImageDataCannotKeepAreRefusedCheaply) {
  std::vector<std::string> files = {
      picked("versprochen.png", kestrulan_testing::png_declaring(14000, 14000)),
      picked("breit.png", kestrulan_testing::png_declaring(16000, 12000)),
      picked("gepolstert.webp", kestrulan_testing::webp_declaring(14326, 14776, 3'400'000))};
  json rejected = json::parse(R"([{"name":"versprochen.png","code":"image_unreadable"},
                                  {"name":"breit.png","code":"image_unreadable"},
                                  {"name":"gepolstert.webp","code":"image_unreadable"}])");
  for (const auto& junk : kestrulan_testing::webps_promising_beside_junk()) {
    files.push_back(picked(junk.name + ".webp", junk.content));
    rejected.push_back({{"name", junk.name + ".webp"}, {"code", "image_unreadable"}});
  }
  // Measuring starts after the files are written, so building them does not count. At three bytes
  // a pixel, 14000 × 14000 pixels would take 588 million bytes, far above the 64 MiB allowed here.
  const kestrulan_testing::PeakMemory peak;
  const auto result = import(files);
  EXPECT_LT(peak.grown_mib(), 64);
  EXPECT_EQ(result, (json{{"added", json::array()}, {"rejected", rejected}}));
}

TEST_F(PhotoCommands, CancelledUnknownJobAndRepeatedImports) {
  h.platform.queue_dialog(DialogAnswer::cancel());
  // Cancelling is an empty result and no error. The panel is left out entirely here, whereas
  // import() sends it as null.
  EXPECT_EQ(h.json("import_photos", json{{"jobId", job_id}}.dump()),
            json::parse(R"({"added":[],"rejected":[]})"));
  const auto jpeg = picked("delle.jpg", kestrulan_testing::jpeg_file(40, 30));
  // The id is well formed but belongs to no job, so the dialog still opens and each picked file is
  // refused on its own, a repeated one twice.
  auto unknown = import({jpeg, jpeg}, nullptr, brenvolta_core::JobId::new_id().to_string());
  EXPECT_EQ(unknown, json::parse(R"({"added":[],"rejected":[{"name":"delle.jpg","code":"job"},
                                                             {"name":"delle.jpg","code":"job"}]})"));
  auto invalid = h.json("import_photos", json{{"jobId", "keine-id"}}.dump());
  EXPECT_EQ(invalid["code"], "invalid_id");
  // The two dialogs are the cancelled one and the one for the unknown job.
  EXPECT_EQ(h.platform.shown_dialogs().size(), 2u) << "an invalid id opens no dialog";

  // Picking the same file twice stores two photos: the ids differ while the hash of the content is
  // the same.
  auto twice = import({jpeg, jpeg});
  ASSERT_EQ(twice["added"].size(), 2u) << twice.dump();
  EXPECT_NE(twice["added"][0]["id"], twice["added"][1]["id"]);
  EXPECT_EQ(twice["added"][0]["sha256"], twice["added"][1]["sha256"]);
  EXPECT_EQ(twice["added"][0]["panel"], nullptr);
}

TEST_F(PhotoCommands, ThumbnailsImagesDetailsAndArchive) {
  const auto png = kestrulan_testing::png_file(40, 20);
  auto added = import({picked("seite.png", png)});
  ASSERT_EQ(added["added"].size(), 1u) << added.dump();
  const std::string id = added["added"][0]["id"];

  const auto small = thumbnail(id, 10);
  ASSERT_EQ(small.kind, Answer::Kind::bytes) << small.body;
  EXPECT_EQ(small.media_type, "image/jpeg");
  // Size 10 must give the same bytes as 64, and 5000 the same as 2048, so requests outside 64 to
  // 2048 behave like the nearer end.
  EXPECT_EQ(thumbnail(id, 64).body, small.body);
  EXPECT_EQ(thumbnail(id, 5000).body, thumbnail(id, 2048).body);
  EXPECT_NE(thumbnail(id, 480).body, small.body);

  auto updated =
      h.json("update_photo", json{{"opId", op()},
                                  {"id", id},
                                  {"version", 1},
                                  {"details", {{"panel", "dach"}, {"caption", " Hagel "}}}}
                                 .dump());
  // The change was made against version 1 and answers version 2; the caption comes back without
  // its outer spaces.
  EXPECT_EQ(updated["version"], 2);
  EXPECT_EQ(updated["panel"], "dach");
  EXPECT_EQ(updated["caption"], "Hagel");
  auto stale = h.json("update_photo", json{{"opId", op()},
                                           {"id", id},
                                           {"version", 1},
                                           {"details", {{"panel", nullptr}, {"caption", "alt"}}}}
                                          .dump());
  // Version 1 is outdated by now, so the change is refused and the caption stays "Hagel".
  EXPECT_EQ(stale["kind"], "conflict");
  EXPECT_EQ(stale["code"], "attachment");
  EXPECT_EQ(list(false)[0]["caption"], "Hagel");
  auto too_long = h.json("update_photo", json{{"opId", op()},
                                              {"id", id},
                                              {"version", 2},
                                              {"details", {{"caption", std::string(501, 'x')}}}}
                                             .dump());
  // A caption of 501 characters is refused without raising the version, which is why the archiving
  // below still passes 2.
  EXPECT_EQ(too_long["code"], "validation_failed");

  auto archived =
      h.json("set_photo_archived",
             json{{"opId", op()}, {"id", id}, {"version", 2}, {"archived", true}}.dump());
  EXPECT_TRUE(archived["archived_at"].is_string()) << archived.dump();
  EXPECT_EQ(list(false), json::array());
  EXPECT_EQ(list(true).size(), 1u);
  const auto image = h.call("photo_image", json{{"id", id}}.dump());
  ASSERT_EQ(image.kind, Answer::Kind::bytes) << image.body;
  EXPECT_EQ(image.media_type, "image/png");
  // The image command returns the imported PNG byte for byte, unlike the thumbnail, which was a
  // JPEG for the same photo.
  EXPECT_EQ(image.body, text_of(png));
  EXPECT_EQ(thumbnail(id, 64).kind, Answer::Kind::bytes) << "archived photos are still served";
  auto restored =
      h.json("set_photo_archived",
             json{{"opId", op()}, {"id", id}, {"version", 3}, {"archived", false}}.dump());
  EXPECT_EQ(restored["archived_at"], nullptr);

  const auto unknown = brenvolta_core::AttachmentId::new_id().to_string();
  // Both commands are called raw, because a missing photo must be an error answer and not bytes.
  for (const auto& missing :
       {h.call("photo_image", json{{"id", unknown}}.dump()), thumbnail(unknown, 64)}) {
    ASSERT_EQ(missing.kind, Answer::Kind::error);
    EXPECT_EQ(json::parse(missing.body)["code"], "attachment");
  }
  auto bad_id = h.json("photo_image", json{{"id", "x"}}.dump());
  EXPECT_EQ(bad_id["code"], "invalid_id");
}

TEST_F(PhotoCommands, SavingWritesTheFileAsImported) {
  const auto jpeg = kestrulan_testing::jpeg_file(40, 30);
  auto added = import({picked("IMG_0001.JPG", jpeg)});
  ASSERT_EQ(added["added"].size(), 1u) << added.dump();
  const std::string id = added["added"][0]["id"];

  const auto target = h.dir.file("kopie.jpg");
  // The target already holds other bytes, so the comparison below also proves that saving replaces
  // an existing file completely.
  write_file(target, {'a', 'l', 't'});
  h.platform.queue_dialog(DialogAnswer{{"file://" + target.string()}});
  EXPECT_EQ(h.json("save_photo", json{{"id", id}}.dump()), target.string());
  EXPECT_EQ(read_file(target), text_of(jpeg));
  const auto shown = h.platform.shown_dialogs();
  EXPECT_EQ(shown.back().kind, DialogKind::save_file);
  EXPECT_EQ(shown.back().options.file_name, "IMG_0001.JPG");
  EXPECT_FALSE(shown.back().options.title);
  EXPECT_FALSE(shown.back().options.filter);

  h.platform.queue_dialog(DialogAnswer::cancel());
  EXPECT_EQ(h.json("save_photo", json{{"id", id}}.dump()), nullptr);
  // The folders of this path do not exist and are not created, so the write fails.
  h.platform.queue_dialog(DialogAnswer{{h.dir.file("fehlt/ordner/kopie.jpg").string()}});
  EXPECT_EQ(h.json("save_photo", json{{"id", id}}.dump())["code"], "write_failed");

  // Earlier imports and saves have already shown dialogs, so the check compares the count before
  // and after the call.
  const auto dialogs = h.platform.shown_dialogs().size();
  auto missing =
      h.json("save_photo", json{{"id", brenvolta_core::AttachmentId::new_id().to_string()}}.dump());
  EXPECT_EQ(missing["kind"], "not_found");
  EXPECT_EQ(missing["code"], "attachment");
  EXPECT_EQ(missing["message"], "attachment not found");
  EXPECT_EQ(h.platform.shown_dialogs().size(), dialogs) << "no dialog for a missing photo";
}

}  // namespace
