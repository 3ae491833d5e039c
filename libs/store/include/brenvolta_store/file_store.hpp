#pragma once

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The content-addressed file folder beside the database: photos, uploaded
// files, generated PDFs and the logo, each stored once under the SHA-256 of
// its content at "attachments/<first two hex digits>/<sha256>" and never
// changed afterwards. Every read checks the digest again. It holds only its
// root, the folder that contains the database file; it owns no open handles
// and takes no lock (its callers hold the store's lock). Folders are made
// for the owner only (0700), files likewise (0600): they hold customers'
// data.
namespace brenvolta_store {

// The largest file an import accepts: 40 MiB, that size included.
inline constexpr std::uint64_t kImportLimitBytes = 41'943'040;

// Writes `bytes` so that `target` holds either its old content or all of the
// new one, also across a crash: a temporary sibling named like the target
// with the extension "partial" is created fresh (a leftover one is removed
// first; never opened through a symbolic link), written, flushed to stable
// storage, renamed over the target, and the folder is flushed so the rename
// lasts. Missing folders are created (0700), each followed by a flush of its
// parent. Failures are Error::Storage "<step>: <system text>" with the step
// "create directory", "write file", "sync file" or "finalize file"; a target
// without folder is "invalid path". A failed write may leave the temporary
// file behind; the next write replaces it.
brenvolta_core::Result<void> write_atomic(const std::filesystem::path& target,
                                          std::span<const std::uint8_t> bytes);

// Whether `name` is a digest as the store names files: exactly 64 of
// "0"-"9" and "a"-"f". Every name is checked with it before it reaches a
// path; upper-case digits are refused.
bool is_file_name(std::string_view name);

class FileStore {
 public:
  // The store rooted at the folder that holds `database`; "." when the path
  // has no folder part. Touches no file and cannot fail.
  static FileStore for_database(const std::filesystem::path& database);

  const std::filesystem::path& root() const { return root_; }
  // The folder of the stored files, "<root>/attachments".
  std::filesystem::path attachments_folder() const { return root_ / "attachments"; }
  // The path of a stored file. Only for names that passed is_file_name.
  std::filesystem::path attachment_path(std::string_view name) const;
  // The folder of the thumbnail cache, "<root>/thumbnails": derived files
  // only, left out of backups, any of them may be deleted at any time.
  std::filesystem::path thumbnails_folder() const { return root_ / "thumbnails"; }
  // The cache file of a thumbnail, "<name>-<edge>.jpg". Only for names that
  // passed is_file_name.
  std::filesystem::path thumbnail_path(std::string_view name, std::uint32_t edge) const;

  // A photo: refused when empty ("file_empty"), over the limit
  // ("file_too_large"), not JPEG, PNG or WebP by its first bytes
  // ("heic_not_supported" for HEIF, else "unsupported_file_type") or not
  // decodable ("image_unreadable"), all Error::Rule. The bytes are kept
  // unchanged; content already stored intact is not written again, a damaged
  // copy is replaced.
  brenvolta_core::Result<brenvolta_core::StoredFile> import_bytes(
      std::span<const std::uint8_t> bytes) const;
  // import_bytes of a file the user chose (see read_chosen_file).
  brenvolta_core::Result<brenvolta_core::StoredFile> import_file(
      const std::filesystem::path& path) const;

  // A document: a PDF (header "%PDF-" and the end-of-file marker "%%EOF"
  // within its last 2,048 bytes, else "pdf_unreadable") is stored with
  // store_pdf, anything else imported as a photo; over the limit is
  // "file_too_large".
  brenvolta_core::Result<brenvolta_core::DocumentFile> import_document_bytes(
      std::span<const std::uint8_t> bytes) const;
  brenvolta_core::Result<brenvolta_core::DocumentFile> import_document_file(
      const std::filesystem::path& path) const;

  // A generated or uploaded PDF, without size limit: refused with
  // "unsupported_file_type" unless it begins with "%PDF-".
  brenvolta_core::Result<brenvolta_core::DocumentFile> store_pdf(
      std::span<const std::uint8_t> bytes) const;

  // The stored bytes of `name`, checked against it: a name that is no
  // digest, or content that no longer hashes to it, is Error::Rule
  // "attachment_corrupt"; a missing file "attachment_file_missing"; any other
  // failure Error::Storage "read attachment: <system text>".
  brenvolta_core::Result<std::vector<std::uint8_t>> read(std::string_view name) const;

  // A JPEG of the stored image `name` scaled to fit an edge × edge square
  // (images::thumbnail), for any edge of at least 1. A name that is no
  // digest is "attachment_corrupt" before any path is built. A cached
  // thumbnail is answered as it is, unchecked; otherwise the stored file is
  // read (read's errors), decoded ("image_unreadable", also for a PDF) and
  // scaled, and the result kept in the cache; a cache that cannot be
  // written is ignored.
  brenvolta_core::Result<std::vector<std::uint8_t>> thumbnail(std::string_view name,
                                                              std::uint32_t edge) const;
  // The thumbnail made from the stored file whatever the cache holds, and
  // kept in the cache in place of what it held: for a cached copy its
  // reader cannot take. The errors of thumbnail.
  brenvolta_core::Result<std::vector<std::uint8_t>> make_thumbnail(std::string_view name,
                                                                   std::uint32_t edge) const;
  // The thumbnail's cached copy, when there is one (none for a name that is
  // no digest); makes nothing.
  std::optional<std::vector<std::uint8_t>> cached_thumbnail(std::string_view name,
                                                            std::uint32_t edge) const;

 private:
  explicit FileStore(std::filesystem::path root) : root_(std::move(root)) {}

  // Stores `bytes` under `name` unless an intact copy is there already.
  brenvolta_core::Result<void> keep(const std::string& name,
                                    std::span<const std::uint8_t> bytes) const;

  std::filesystem::path root_;
};

// The content of a file the user chose, read safely: opened without
// blocking (a FIFO cannot hang the program), required to be a regular file,
// refused with Error::Rule "file_too_large" when its size is above the
// limit before anything is read, and read for at most the limit + 1 bytes
// (a file that grows meanwhile is refused the same way). Other failures are
// Error::Storage "read file: <system text>".
brenvolta_core::Result<std::vector<std::uint8_t>> read_chosen_file(
    const std::filesystem::path& path);

}  // namespace brenvolta_store
