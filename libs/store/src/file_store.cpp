/*
 * Keeps attachments as files named by the SHA-256 of their content, and thumbnails made from them
 * as a cache. An import checks size and type, hashes the bytes and hands them to keep, which
 * writes through write_atomic unless a good copy is there. Reading goes through open_stored, which
 * checks the name and the kind of file, and then read_descriptor; read and stored_own_copy also
 * compare the hash with the name. Thumbnails are looked up in the cache first and otherwise made
 * from the stored file.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_store/file_io.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/images.hpp>
#include <brenvolta_store/stored_image_size.hpp>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace brenvolta_store {

using brenvolta_core::DocumentFile;
using brenvolta_core::DocumentMediaType;
using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::MediaType;
using brenvolta_core::Result;
using brenvolta_core::StoredFile;

namespace {

constexpr std::size_t kSniffBytes = 16;
// What stored_image_size reads first: phones write Exif, XMP and colour profiles of
// up to 64 KiB each before the frame header.
constexpr std::uint64_t kHeaderBytes = 256 * 1024;
// The end marker of a PDF is searched for in this many last bytes, not only at the very end, so
// some data after it is tolerated.
constexpr std::size_t kTrailerWindow = 2048;
constexpr std::string_view kPdfHeader = "%PDF-";
constexpr std::string_view kPdfEnd = "%%EOF";

Error step_error(std::string_view step, int error) {
  return Error::storage(fmt::format("{}: {}", step, std::strerror(error)));
}

// Closes the descriptor when it goes out of scope.
struct Descriptor {
  // A negative value means there is nothing to close: the open failed or the descriptor was handed
  // on.
  int fd = -1;
  explicit Descriptor(int fd) : fd(fd) {}
  // A copy would close the same number twice, perhaps hitting a file opened in between.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates `folder` and its missing parents for the owner only, flushing the
// parent of every folder made.
Result<void> create_folders(const std::filesystem::path& folder) {
  // Trying mkdir first keeps the usual case to one call. Parents are made only when it reports
  // ENOENT, and then this folder is tried again.
  if (::mkdir(folder.c_str(), 0700) == 0) {
    if (const auto synced = file_io::sync_folder(folder.parent_path())) {
      return fail(step_error("create directory", synced.value()));
    }
    return {};
  }
  // Saved at once, since the stat below may overwrite errno.
  int error = errno;
  struct stat st {};
  // An existing folder counts as success, also when the path is a symbolic link to one, because
  // stat follows links. An existing file does not.
  if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  const auto parent = folder.parent_path();
  // The recursion ends at a path without a parent or at the root, whose parent is the root itself.
  if (error == ENOENT && !parent.empty() && parent != folder) {
    BRV_TRY(create_folders(parent));
    return create_folders(folder);
  }
  return fail(step_error("create directory", error));
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads the whole of an open regular file, at most `limit` bytes; sets
// `over` when there was more. `expected` (the size fstat gave) sizes the
// buffer once: a large file is read straight into it, not copied and
// faulted in again at every growth.
Result<std::vector<std::uint8_t>> read_descriptor(int fd, std::uint64_t limit, bool& over,
                                                  std::string_view step, std::uint64_t expected) {
  // Reset here because callers pass the same flag again for a second read of the same descriptor.
  over = false;
  // One byte more than expected shows a file that grew meanwhile.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min(expected, limit) + 1));
  std::size_t used = 0;
  for (;;) {
    // The buffer doubles when full but never passes limit + 1 bytes. With a limit of 100 and 60
    // expected it starts at 61 and grows to 101, not 122.
    if (used == out.size()) {
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, out.size() * 2 - 1) + 1));
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(step_error(step, errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    // Only the extra byte can take the count past the limit. It stays in the result, which then
    // holds limit + 1 bytes, and the file position is behind it, so a following read continues
    // without a gap.
    if (used > limit) {
      over = true;
      break;
    }
  }
  out.resize(used);
  return out;
}

// The content of a cached file, when it can be read as a regular file.
std::optional<std::vector<std::uint8_t>> read_cached(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting on a named pipe, which the S_ISREG test then turns
  // away. O_NOFOLLOW refuses a symbolic link as the last part of the path.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  bool over = false;
  auto bytes = read_descriptor(file.fd, static_cast<std::uint64_t>(-1), over, "read file",
                               static_cast<std::uint64_t>(st.st_size));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The descriptor of the stored file `name`, opened for reading, and its
// size in `size`.
Result<int> open_stored(const FileStore& files, std::string_view name, std::uint64_t& size) {
  // The name is checked before it becomes part of a path.
  if (!is_file_name(name)) return fail(Error::rule("attachment_corrupt"));
  const auto path = files.attachment_path(name);
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ENOENT) return fail(Error::rule("attachment_file_missing"));
    return fail(step_error("read attachment", errno));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(step_error("read attachment", errno));
  if (!S_ISREG(st.st_mode)) return fail(step_error("read attachment", EINVAL));
  size = static_cast<std::uint64_t>(st.st_size);
  // Ownership passes to the caller, who must close the descriptor. Setting the member to -1 keeps
  // the destructor from closing it here; on the error paths above it still does.
  return std::exchange(file.fd, -1);
}

}  // namespace

// Readers of the target see either the old content or the whole new one, because the bytes go to a
// temporary file that is then renamed over it. The temporary file lies in the same folder, since
// rename cannot cross file systems.
Result<void> write_atomic(const std::filesystem::path& target,
                          std::span<const std::uint8_t> bytes) {
  const auto folder = target.parent_path();
  if (folder.empty() || !target.has_filename()) return fail(Error::storage("invalid path"));
  BRV_TRY(create_folders(folder));

  auto temporary = target;
  temporary.replace_extension("partial");
  // Removes what an interrupted or failed write left behind; otherwise O_EXCL below would make
  // every later write to this target fail.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
    return fail(step_error("write file", errno));
  }
  Descriptor file(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.fd < 0) return fail(step_error("write file", errno));
  if (const auto written = file_io::write_all(file.fd, as_text(bytes))) {
    return fail(step_error("write file", written.value()));
  }
  // The content must reach the disk before the rename, or a crash could leave the target name on a
  // file with missing data.
  if (const auto synced = file_io::sync_fd(file.fd)) {
    return fail(step_error("sync file", synced.value()));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail(step_error("finalize file", errno));
  }
  // The new name is an entry of the folder, so the folder is flushed too. If this fails an error
  // is returned, although the target already has the new content.
  if (const auto synced = file_io::sync_folder(folder)) {
    return fail(step_error("sync file", synced.value()));
  }
  return {};
}

// Accepts just the form of a SHA-256 in lowercase hex. Slashes and dots are ruled out, so a name
// cannot lead to another folder.
bool is_file_name(std::string_view name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

FileStore FileStore::for_database(const std::filesystem::path& database) {
  std::filesystem::path parent = database.parent_path();
  // A bare file name such as data.db has an empty parent and stands for the current folder.
  if (parent.empty()) parent = ".";
  return FileStore(std::move(parent));
}

// Files are spread over subfolders by the first two digits of the name: ab12... lies in the folder
// ab.
std::filesystem::path FileStore::attachment_path(std::string_view name) const {
  return attachments_folder() / std::string(name.substr(0, 2)) / std::string(name);
}

Result<void> FileStore::keep(const std::string& name, std::span<const std::uint8_t> bytes) const {
  const auto path = attachment_path(name);
  struct stat st {};
  // An existing file is kept only if read finds that its hash matches the name. A damaged one
  // falls through and is replaced by the given bytes, so importing the same content again repairs
  // it.
  if (::lstat(path.c_str(), &st) == 0 && read(name)) return {};
  return write_atomic(path, bytes);
}

Result<StoredFile> FileStore::import_bytes(std::span<const std::uint8_t> bytes) const {
  if (bytes.empty()) return fail(Error::rule("file_empty"));
  if (bytes.size() > kImportLimitBytes) return fail(Error::rule("file_too_large"));
  // The span must not be asked for more than it has: a file of 3 bytes is sniffed by those 3.
  const auto head = bytes.first(std::min(bytes.size(), kSniffBytes));
  const auto type = MediaType::sniff(head);
  if (!type) {
    return fail(
        Error::rule(MediaType::is_heif(head) ? "heic_not_supported" : "unsupported_file_type"));
  }
  // Only a check: the smallest decoding still reads and checks all data.
  BRV_TRY(images::decode_for_edge(bytes, 1));
  // Equal content gets an equal name, so importing a file twice stores it once.
  std::string name = brenvolta_core::hashing::sha256_hex(as_text(bytes));
  BRV_TRY(keep(name, bytes));
  return StoredFile{std::move(name), bytes.size(), *type};
}

Result<StoredFile> FileStore::import_file(const std::filesystem::path& path) const {
  auto bytes = BRV_TRY(read_chosen_file(path));
  return import_bytes(bytes);
}

Result<DocumentFile> FileStore::import_document_bytes(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() > kImportLimitBytes) return fail(Error::rule("file_too_large"));
  // Bytes with the PDF header are never tried as a photo. All others, empty input included, go to
  // import_bytes, which gives the fitting error.
  if (starts_with(bytes, kPdfHeader)) {
    // Of a PDF of 5000 bytes, the part from offset 2952 on is searched; a shorter one than the
    // window is searched whole.
    const auto tail = as_text(bytes.last(std::min(bytes.size(), kTrailerWindow)));
    if (tail.find(kPdfEnd) == std::string_view::npos) return fail(Error::rule("pdf_unreadable"));
    return store_pdf(bytes);
  }
  auto photo = BRV_TRY(import_bytes(bytes));
  return DocumentFile{std::move(photo.sha256), photo.size_bytes,
                      DocumentMediaType::of(photo.media_type)};
}

Result<DocumentFile> FileStore::import_document_file(const std::filesystem::path& path) const {
  auto bytes = BRV_TRY(read_chosen_file(path));
  return import_document_bytes(bytes);
}

Result<DocumentFile> FileStore::store_pdf(std::span<const std::uint8_t> bytes) const {
  if (!starts_with(bytes, kPdfHeader)) return fail(Error::rule("unsupported_file_type"));
  std::string name = brenvolta_core::hashing::sha256_hex(as_text(bytes));
  BRV_TRY(keep(name, bytes));
  return DocumentFile{std::move(name), bytes.size(), DocumentMediaType::Pdf};
}

Result<std::vector<std::uint8_t>> FileStore::read(std::string_view name) const {
  std::uint64_t size = 0;
  const Descriptor file(BRV_TRY(open_stored(*this, name, size)));
  bool over = false;
  auto bytes = BRV_TRY(
      read_descriptor(file.fd, static_cast<std::uint64_t>(-1), over, "read attachment", size));
  if (brenvolta_core::hashing::sha256_hex(as_text(bytes)) != name) {
    return fail(Error::rule("attachment_corrupt"));
  }
  return bytes;
}

Result<images::Size> stored_image_size(const FileStore& files, std::string_view name) {
  std::uint64_t size = 0;
  const Descriptor file(BRV_TRY(open_stored(files, name, size)));
  bool over = false;
  auto bytes = BRV_TRY(read_descriptor(file.fd, kHeaderBytes, over, "read attachment", size));
  // Without more to read the buffer holds the whole file, so this answer is final. Otherwise the
  // start may be enough, and the rest is read only when it is not.
  if (!over) return images::upright_size(bytes);
  if (auto known = images::upright_size_of_start(bytes)) return *known;
  // Reading goes on where the first call stopped. Of 300000 bytes, 262145 are already here, so
  // 37855 are expected.
  const auto rest =
      BRV_TRY(read_descriptor(file.fd, static_cast<std::uint64_t>(-1), over, "read attachment",
                              size - std::min<std::uint64_t>(size, bytes.size())));
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return images::upright_size(bytes);
}

std::optional<std::vector<std::uint8_t>> stored_own_copy(const FileStore& files,
                                                         std::string_view name,
                                                         std::uint32_t edge) {
  std::uint64_t size = 0;
  auto opened = open_stored(files, name, size);
  if (!opened) return std::nullopt;
  const Descriptor file(*opened);
  bool over = false;
  auto bytes = read_descriptor(file.fd, kHeaderBytes, over, "read attachment", size);
  // The start is judged first, so a large file that is not such a copy is given up without reading
  // the rest.
  if (!bytes || !images::is_own_copy(*bytes, edge)) return std::nullopt;
  if (over) {
    auto rest = read_descriptor(file.fd, static_cast<std::uint64_t>(-1), over, "read attachment",
                                size - std::min<std::uint64_t>(size, bytes->size()));
    if (!rest) return std::nullopt;
    bytes->insert(bytes->end(), rest->begin(), rest->end());
  }
  // The hash covers the whole file, so it can be compared only after the rest is joined on.
  if (brenvolta_core::hashing::sha256_hex(as_text(*bytes)) != name) return std::nullopt;
  return std::move(*bytes);
}

// The edge is part of the name, so each size of the same picture has its own cache file.
std::filesystem::path FileStore::thumbnail_path(std::string_view name, std::uint32_t edge) const {
  return thumbnails_folder() / fmt::format("{}-{}.jpg", name, edge);
}

Result<std::vector<std::uint8_t>> FileStore::thumbnail(std::string_view name,
                                                       std::uint32_t edge) const {
  if (!is_file_name(name)) return fail(Error::rule("attachment_corrupt"));
  if (auto bytes = cached_thumbnail(name, edge)) return std::move(*bytes);
  return make_thumbnail(name, edge);
}

Result<std::vector<std::uint8_t>> FileStore::make_thumbnail(std::string_view name,
                                                            std::uint32_t edge) const {
  if (!is_file_name(name)) return fail(Error::rule("attachment_corrupt"));
  // read compares the hash, so no thumbnail is made from a damaged attachment.
  const auto stored = BRV_TRY(read(name));
  auto jpeg = BRV_TRY(images::thumbnail(stored, edge));
  // The cache is only an aid: a thumbnail that cannot be kept is made again.
  (void)write_atomic(thumbnail_path(name, edge), jpeg);
  return jpeg;
}

std::optional<std::vector<std::uint8_t>> FileStore::cached_thumbnail(std::string_view name,
                                                                     std::uint32_t edge) const {
  if (!is_file_name(name)) return std::nullopt;
  return read_cached(thumbnail_path(name, edge));
}

Result<std::vector<std::uint8_t>> read_chosen_file(const std::filesystem::path& path) {
  // Symbolic links are followed here, unlike in the store's own folders, since the path comes from
  // the caller.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) return fail(step_error("read file", errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(step_error("read file", errno));
  // Opening a folder for reading succeeds, so it has to be told apart here to get its own error.
  if (S_ISDIR(st.st_mode)) return fail(step_error("read file", EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(step_error("read file", EINVAL));
  // Refuses a large file before any of it is read. The limit given to read_descriptor covers a
  // file that grows after this test.
  if (static_cast<std::uint64_t>(st.st_size) > kImportLimitBytes) {
    return fail(Error::rule("file_too_large"));
  }
  bool over = false;
  auto bytes = BRV_TRY(read_descriptor(file.fd, kImportLimitBytes, over, "read file",
                                       static_cast<std::uint64_t>(st.st_size)));
  if (over) return fail(Error::rule("file_too_large"));
  return bytes;
}

}  // namespace brenvolta_store
