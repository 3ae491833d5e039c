/*
 * Tests a content-addressed file store on a temporary folder, from import through the stored path
 * to reading back. Imports are judged by their bytes, stored under the SHA-256 of their content
 * and checked against that name when read, so most tests compare a result with a digest or a rule
 * code. The same refusals are expected whether content arrives as bytes or from a path on disk.
 * The last two tests turn to write_atomic itself: its temporary name, its path errors, and what
 * remains when the writing process is killed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_store/file_store.hpp>
#include <chrono>
#include <fstream>
#include <kestrulan_testing/images.hpp>
#include <kestrulan_testing/temp_dir.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brenvolta_store {
namespace {

using brenvolta_core::DocumentMediaType;
using brenvolta_core::MediaType;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string digest(const Bytes& bytes) {
  return brenvolta_core::hashing::sha256_hex(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Gives the rule code if the error is a rule violation and the full message otherwise, so one
// string comparison covers both kinds and a wrong kind shows up readably in the failure output.
std::string rule_of(const brenvolta_core::Error& error) {
  const auto* rule = error.get_if<brenvolta_core::Error::Rule>();
  return rule ? rule->code : error.message();
}

// A file that cannot be opened gives an empty vector, which then fails the comparison with the
// expected content.
Bytes file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type bits and leaves the permissions alone.
  return st.st_mode & 0777;
}

// Builds a minimal PDF whose end marker is followed by `after_marker`, so a test can choose how
// far the marker lies from the end of the file.
Bytes pdf(std::string_view after_marker = "\n") {
  std::string text = "%PDF-1.7\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF";
  text += after_marker;
  return bytes_of(text);
}

class FileStoreTest : public ::testing::Test {
 protected:
  // Must stay ahead of `files`: members are initialised in declaration order, and the store takes
  // its path from this folder.
  TempDir dir;
  FileStore files = FileStore::for_database(dir.file("kestrulan.db"));
};

TEST_F(FileStoreTest, PhotoImportsByContent) {
  // The explicit length of 8 keeps the leading zero bytes, at which a plain C string would end.
  // The literal is split because the f of ftyp is a hex digit and would otherwise join the \x18
  // escape.
  const std::string heif_head(
      "\0\0\0\x18"
      "ftyp",
      8);
  const Bytes png = kestrulan_testing::png_file(20, 20);
  struct Case {
    const char* name;
    Bytes content;
    std::optional<MediaType> stored;  // none: refused with `code`
    const char* code;
  };
  // The refusals fall into two stages. An unknown signature gives unsupported_file_type, even for
  // a WAVE file that shares the RIFF container with WebP. A known signature over unusable data,
  // such as the PNG cut to 60 bytes, gives image_unreadable.
  const std::vector<Case> cases = {
      {"jpeg", kestrulan_testing::jpeg_file(40, 30), MediaType::Jpeg, ""},
      {"png", kestrulan_testing::png_file(20, 20), MediaType::Png, ""},
      {"webp", kestrulan_testing::webp_file(16, 12), MediaType::Webp, ""},
      {"empty", {}, std::nullopt, "file_empty"},
      {"heic", bytes_of(heif_head + "heic0000"), std::nullopt, "heic_not_supported"},
      {"mp4", bytes_of(heif_head + "isom0000"), std::nullopt, "unsupported_file_type"},
      {"wave", bytes_of(std::string("RIFF\x10\0\0\0WAVEfmt ", 16)), std::nullopt,
       "unsupported_file_type"},
      {"jpeg signature and text", bytes_of("\xFF\xD8\xFFnur ein Text"), std::nullopt,
       "image_unreadable"},
      {"truncated png", Bytes(png.begin(), png.begin() + 60), std::nullopt, "image_unreadable"},
  };
  for (const auto& c : cases) {
    auto imported = files.import_bytes(c.content);
    if (c.stored) {
      ASSERT_TRUE(imported) << c.name << ": " << imported.error().message();
      EXPECT_EQ(imported->media_type, *c.stored) << c.name;
      EXPECT_EQ(imported->sha256, digest(c.content)) << c.name;
      EXPECT_EQ(imported->size_bytes, c.content.size()) << c.name;
      EXPECT_EQ(file_bytes(files.attachment_path(imported->sha256)), c.content) << c.name;
    } else {
      ASSERT_FALSE(imported) << c.name;
      EXPECT_EQ(rule_of(imported.error()), c.code) << c.name;
      // A refused import must leave nothing at the path its digest would have had.
      EXPECT_FALSE(std::filesystem::exists(files.attachment_path(digest(c.content)))) << c.name;
    }
  }
}

TEST_F(FileStoreTest, StoredFilesAreOwnerOnlyAndWrittenOnce) {
  const auto jpeg = kestrulan_testing::jpeg_file(8, 8);
  auto first = files.import_bytes(jpeg);
  ASSERT_TRUE(first);
  const auto path = files.attachment_path(first->sha256);
  EXPECT_EQ(path, dir.path() / "attachments" / first->sha256.substr(0, 2) / first->sha256);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);

  struct stat before {};
  ::stat(path.c_str(), &before);
  auto second = files.import_bytes(jpeg);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  struct stat after {};
  ::stat(path.c_str(), &after);
  // Replacing the file by renaming a new one over it would change the inode, so an equal inode
  // shows that the second import kept the existing file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an intact file is not written again";
}

TEST_F(FileStoreTest, ReadChecksNameAndContent) {
  const auto png = kestrulan_testing::png_file(4, 4);
  auto stored = files.import_bytes(png);
  ASSERT_TRUE(stored);
  auto read = files.read(stored->sha256);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, png);

  std::string upper = stored->sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // The third name is again 64 characters long, as three are cut and "../" is put in front. A
  // check of the length alone would let it through and leave the attachments folder.
  for (const std::string& bad :
       {upper, stored->sha256.substr(1), std::string("../") + stored->sha256.substr(3)}) {
    auto refused = files.read(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(rule_of(refused.error()), "attachment_corrupt") << bad;
  }
  // A well-formed digest with no file behind it is told apart from a malformed name by its code.
  auto missing = files.read(std::string(64, '0'));
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_of(missing.error()), "attachment_file_missing");

  // A damaged copy is reported, then replaced by the next import of the content.
  write_bytes(files.attachment_path(stored->sha256), bytes_of("verändert"));
  auto damaged = files.read(stored->sha256);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(rule_of(damaged.error()), "attachment_corrupt");
  ASSERT_TRUE(files.import_bytes(png));
  EXPECT_TRUE(files.read(stored->sha256));
}

TEST_F(FileStoreTest, DocumentImportsPdfsAndImages) {
  auto stored = files.import_document_bytes(pdf("\n"));
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->media_type, DocumentMediaType::Pdf);

  // The five bytes of the marker plus 2,044 spaces make 2,049 and are refused, while 2,043 spaces
  // make 2,048 and pass below. The marker thus has to lie wholly within the last 2,048 bytes.
  const auto tail = std::string(2044, ' ');
  for (const Bytes& refused : {pdf(tail), bytes_of("%PDF-1.7\nkein Ende\n")}) {
    auto result = files.import_document_bytes(refused);
    ASSERT_FALSE(result);
    EXPECT_EQ(rule_of(result.error()), "pdf_unreadable");
  }
  EXPECT_TRUE(files.import_document_bytes(pdf(std::string(2043, ' '))));

  auto png = files.import_document_bytes(kestrulan_testing::png_file(3, 3));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->media_type, DocumentMediaType::Png);
  auto empty = files.import_document_bytes({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(rule_of(empty.error()), "file_empty");

  // store_pdf looks at the start only: three of the signature's characters are too few, but a text
  // without an end marker is stored, which import_document_bytes would refuse.
  auto not_pdf = files.store_pdf(bytes_of("%PD"));
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(rule_of(not_pdf.error()), "unsupported_file_type");
  EXPECT_TRUE(files.store_pdf(bytes_of("%PDF-ohne Ende")));
}

TEST_F(FileStoreTest, ChosenFilesAreReadSafelyWithinTheLimit) {
  // A JPEG padded to exactly the limit still decodes.
  Bytes at_limit = kestrulan_testing::jpeg_file(8, 8);
  at_limit.resize(kImportLimitBytes, 0);
  write_bytes(dir.file("limit.jpg"), at_limit);
  // One byte more, as a sparse file: refused from its size before any byte is read.
  {
    const int fd = ::open(dir.file("over.jpg").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kImportLimitBytes + 1)), 0);
    ::close(fd);
  }
  // Nobody writes to this FIFO, so an import that opened it with a plain blocking open would hang
  // the test here.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder"));

  struct Case {
    std::filesystem::path path;
    const char* outcome;  // "ok", a rule code, or the start of a storage message
  };
  // /dev/zero never reaches an end, so the import has to turn it down for its file type and not
  // read until the data stops.
  const std::vector<Case> cases = {
      {dir.file("limit.jpg"), "ok"},
      {dir.file("over.jpg"), "file_too_large"},
      {dir.file("fifo"), "storage error: read file: "},
      {dir.file("folder"), "storage error: read file: "},
      {"/dev/zero", "storage error: read file: "},
      {dir.file("missing.jpg"), "storage error: read file: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto imported = files.import_file(c.path);
    if (std::string_view(c.outcome) == "ok") {
      EXPECT_TRUE(imported) << c.path << ": " << imported.error().message();
      continue;
    }
    ASSERT_FALSE(imported) << c.path;
    // Only the start of the message is compared with the table, since the rest depends on the
    // system. The document import must then give exactly the same text.
    const std::string got = rule_of(imported.error());
    EXPECT_EQ(got.substr(0, std::string_view(c.outcome).size()), c.outcome) << c.path;
    auto document = files.import_document_file(c.path);
    ASSERT_FALSE(document) << c.path;
    EXPECT_EQ(rule_of(document.error()), got) << c.path;
  }
}

TEST_F(FileStoreTest, RootOfABareDatabaseNameIsTheWorkingFolder) {
  EXPECT_EQ(FileStore::for_database("kestrulan.db").root(), std::filesystem::path("."));
  EXPECT_EQ(files.root(), dir.path());
}

TEST(WriteAtomic, ReplacesLeftoversAndRefusesBarePaths) {
  TempDir dir;
  const auto target = dir.path() / "a" / "b" / "datei";
  std::filesystem::create_directories(target.parent_path());
  write_bytes(dir.path() / "a" / "b" / "datei.partial", bytes_of("halb"));
  // The half-written datei.partial left above stands for an earlier interrupted write. It must
  // neither block the new one nor survive it.
  ASSERT_TRUE(write_atomic(target, bytes_of("ganz")));
  EXPECT_EQ(file_bytes(target), bytes_of("ganz"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "b" / "datei.partial"));

  // A symbolic link planted at the temporary name is replaced, not followed.
  std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "a" / "b" / "datei.partial");
  ASSERT_TRUE(write_atomic(target, bytes_of("neu")));
  // Writing through the link would have created this file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "victim"));
  EXPECT_EQ(file_bytes(target), bytes_of("neu"));

  auto bare = write_atomic("datei", bytes_of("x"));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "storage error: invalid path");

  // A regular file stands where a folder is needed, so creating the folders below it fails with
  // the system's "Not a directory".
  write_bytes(dir.path() / "blocker", bytes_of("x"));
  auto blocked = write_atomic(dir.path() / "blocker" / "sub" / "datei", bytes_of("x"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "storage error: create directory: Not a directory");
}

// A writer killed at any moment leaves the old or the new content, never a mix.
TEST(WriteAtomic, KilledWriterLeavesOldOrNewContent) {
  TempDir dir;
  const auto target = dir.path() / "files" / "datei";
  // Both the letter and the length differ between the two contents, so a mixture and a truncated
  // file are each recognised.
  const Bytes first(2 * 1024 * 1024, 'a');
  const Bytes second(3 * 1024 * 1024, 'b');
  // Puts complete content in place before the first child starts, so a kill during the very first
  // write still has an old version to fall back on.
  ASSERT_TRUE(write_atomic(target, first));
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child writes without end and leaves only by the kill or by _exit, which skips the exit
      // handlers and stdio buffers it inherited from the test process.
      for (int i = 0;; ++i) {
        if (!write_atomic(target, i % 2 == 0 ? second : first)) ::_exit(3);
      }
    }
    // The wait grows from 5 ms to 5 + 7 × 11 = 82 ms, so the kill lands at different points of the
    // write.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that left through _exit(3) was not ended by a signal, so a failing write is reported
    // here and not mistaken for the kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
    const Bytes now = file_bytes(target);
    EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size();
  }
}

}  // namespace
}  // namespace brenvolta_store
