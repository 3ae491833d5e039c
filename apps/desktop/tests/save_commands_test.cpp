// The commands that save a file where the user chose (a photo, a case
// document, a bookkeeping export, the statistics report) put it there in one
// step: an existing file is replaced whole and keeps its permissions, a link
// at the chosen path is refused, and a save that fails on a full file system
// leaves the old file as it was and nothing beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <brenvolta_core/hashing.hpp>
#include <fstream>
#include <iterator>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/small_file_system.hpp>
#include <string>
#include <vector>

#include "command_harness.hpp"

namespace {

namespace fs = std::filesystem;
using brenvolta_desktop_lib::platform::DialogAnswer;
using nlohmann::json;

std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

std::string today() {
  return brenvolta_core::Timestamp::now().date().to_string();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// One save command: its name and arguments, and the bytes it writes.
struct Save {
  std::string command;
  json args;
  std::string bytes;
};

class SaveCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.initialize();
    h.configure_invoicing();
    const auto customer = h.create_customer();
    const auto job =
        ok("create_job", {{"opId", op()}, {"data", {{"customer_id", customer["id"]}}}});

    const auto jpeg = kestrulan_testing::jpeg_file(40, 30);
    const std::string photo_bytes(jpeg.begin(), jpeg.end());
    write_file(h.dir.file("delle.jpg"), photo_bytes);
    h.platform.queue_dialog({{h.dir.file("delle.jpg").string()}});
    const auto photos = ok("import_photos", {{"jobId", job["id"]}, {"panel", nullptr}});
    ASSERT_EQ(photos["added"].size(), 1u) << photos;

    const std::string pdf = "%PDF-1.7\n1 0 obj << >> endobj\n%%EOF\n";
    write_file(h.dir.file("Angebot.pdf"), pdf);
    h.platform.queue_dialog({{h.dir.file("Angebot.pdf").string()}});
    const auto document = ok("upload_case_document", {{"jobId", job["id"]}});

    const auto invoice = h.issue_invoice(customer["id"]);
    ASSERT_TRUE(invoice.contains("document_number")) << invoice;
    const auto manifest = ok("execute_export", {{"opId", op()},
                                                {"request",
                                                 {{"period_from", today()},
                                                  {"period_to", today()},
                                                  {"include_payments", true},
                                                  {"confirm_reexport", false}}}});

    saves = {{"save_photo", {{"id", photos["added"][0]["id"]}}, photo_bytes},
             {"save_case_document", {{"id", document["id"]}}, pdf},
             {"save_export", {{"id", manifest["id"]}}, ""},
             {"statistics_report", {{"from", today()}, {"to", today()}}, ""}};
    // The export and the report are known by a first save to a new file.
    for (auto& save : saves) {
      if (!save.bytes.empty()) continue;
      const auto fresh = h.dir.file("neu-" + save.command);
      ASSERT_EQ(saved(save, fresh), fresh.string());
      save.bytes = read_file(fresh);
    }
    ASSERT_EQ(brenvolta_core::hashing::sha256_hex(saves[2].bytes), manifest["content_sha256"]);
    ASSERT_TRUE(saves[3].bytes.starts_with("%PDF-")) << saves[3].bytes.substr(0, 16);
  }

  json ok(const std::string& command, const json& args) {
    const auto answer = h.call(command, args.dump());
    EXPECT_EQ(answer.kind, brenvolta_desktop_lib::dispatch::Answer::Kind::json)
        << command << ": " << answer.body;
    return json::parse(answer.body);
  }

  // The answer of `save` with the dialog answering `target`.
  json saved(const Save& save, const fs::path& target) {
    h.platform.queue_dialog(DialogAnswer{{target.string()}});
    return h.json(save.command, save.args.dump());
  }

  CommandHarness h;
  std::vector<Save> saves;
};

TEST_F(SaveCommands, NewFileIsOwnerOnlyAndAReplacedOneKeepsItsPermissions) {
  const std::vector<fs::perms> modes = {fs::perms(0644), fs::perms(0640), fs::perms(0664),
                                        fs::perms(0604)};
  for (std::size_t i = 0; i < saves.size(); ++i) {
    const auto& save = saves[i];
    SCOPED_TRACE(save.command);
    const auto folder = h.dir.file("ziel-" + save.command);
    fs::create_directory(folder);

    const auto fresh = folder / "neu";
    EXPECT_EQ(saved(save, fresh), fresh.string());
    EXPECT_EQ(read_file(fresh), save.bytes);
    EXPECT_EQ(status_of(fresh).st_mode & 07777, 0600u);

    const auto old = folder / "alt";
    write_file(old, std::string(8192, 'a'));
    fs::permissions(old, modes[i]);
    const auto before = status_of(old);
    EXPECT_EQ(saved(save, old), old.string());
    EXPECT_EQ(read_file(old), save.bytes);
    const auto after = status_of(old);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, static_cast<unsigned>(modes[i]));
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"alt", "neu"}));
  }
}

TEST_F(SaveCommands, ALinkAtTheChosenPathIsRefusedAndNotFollowed) {
  const auto elsewhere = h.dir.file("anderswo.pdf");
  write_file(elsewhere, "bleibt");
  const auto link = h.dir.file("verweis.pdf");
  fs::create_symlink(elsewhere, link);
  const auto before = names_in(h.dir.path());
  for (const auto& save : saves) {
    SCOPED_TRACE(save.command);
    const auto refused = saved(save, link);
    EXPECT_EQ(refused["kind"], "io");
    EXPECT_EQ(refused["code"], "write_failed");
    EXPECT_EQ(refused["message"], "Too many levels of symbolic links");
    EXPECT_EQ(read_file(elsewhere), "bleibt");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(names_in(h.dir.path()), before);
  }
}

// Needs the right to mount a tmpfs (root here and on the build machines); a
// refused mount fails the test rather than skipping it.
TEST_F(SaveCommands, AFullFileSystemLeavesTheOldFileAsItWas) {
  SmallFileSystem small(h.dir.file("klein"), 256);
  ASSERT_TRUE(small.mounted()) << "cannot mount a tmpfs: " << small.error();
  std::string old_bytes(4032, '\0');
  for (std::size_t i = 0; i < old_bytes.size(); ++i) old_bytes[i] = static_cast<char>(i * 7);
  std::vector<fs::path> olds;
  for (const auto& save : saves) {
    olds.push_back(small.folder() / (save.command + ".alt"));
    write_file(olds.back(), old_bytes);
    fs::permissions(olds.back(), fs::perms(0644));
  }
  small.fill();
  const auto before = names_in(small.folder());
  const auto opened = h.platform.opened();
  for (std::size_t i = 0; i < saves.size(); ++i) {
    SCOPED_TRACE(saves[i].command);
    const auto failed = saved(saves[i], olds[i]);
    EXPECT_EQ(failed["kind"], "io");
    EXPECT_EQ(failed["code"], "write_failed");
    EXPECT_EQ(failed["message"], "No space left on device");
    EXPECT_EQ(read_file(olds[i]), old_bytes);
    EXPECT_EQ(status_of(olds[i]).st_mode & 07777, 0644u);
    EXPECT_EQ(names_in(small.folder()), before);
  }
  EXPECT_EQ(h.platform.opened(), opened);  // a report not written is not opened
}

}  // namespace
