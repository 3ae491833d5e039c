#pragma once

// The operating-system calls of the backup and restore code: owner-only
// files and folders, flushes of files and folders, renames and removals that
// survive a crash, and opening files of a backup without following links.
// Errors are std::error_code values; callers name the step.

#include <fcntl.h>

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/backup.hpp>
#include <brenvolta_store/file_io.hpp>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace brenvolta_store::backup::io {

// An open file descriptor, closed when destroyed.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and answers the error of close(2), if any.
  std::error_code close();

 private:
  int fd_ = -1;
};

// The error of the last failed call.
std::error_code last_error();

// Creates `path` and every missing folder above it, each new one owner-only
// (0700) and flushed into its parent folder. An existing folder is kept as
// it is.
std::error_code create_private_folders(const std::filesystem::path& path);

// Creates a new file for writing, owner-only (0600); fails when the name
// exists (also as a symbolic link).
std::expected<Fd, std::error_code> create_private_file(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`.
using file_io::write_all;
// fsync(2), repeated while interrupted; the flush observer sees it first.
std::error_code sync_fd(int fd);
// Starts writing the file's changed pages to the device and returns without
// waiting for them (sync_file_range(2)), so that a flush later finds less
// left to write. It flushes nothing itself: the data is on stable storage
// only after sync_fd. A failure is left to that flush.
void start_writeback(int fd);
void start_writeback(const std::filesystem::path& path);
// Flushes the folder itself (its entries) to stable storage.
std::error_code sync_folder(const std::filesystem::path& folder);
// Flushes the folder that holds `path`.
std::error_code sync_parent(const std::filesystem::path& path);

// Renames and then flushes the folder (both folders when they differ).
std::error_code rename_durably(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file and flushes its folder; a missing file is no error.
std::error_code remove_durably(const std::filesystem::path& path);
// Removes a folder with everything in it (links themselves, never followed);
// failures are ignored.
void remove_tree_quietly(const std::filesystem::path& path);

// The folder the user chose, as the operating system reaches it: every
// symbolic link on the way resolved once (realpath(3)), so that the files of
// a backup can then be opened without following any link. Folders still to
// be created are appended as named to their deepest existing ancestor; with
// `must_exist` the whole path must exist.
std::expected<std::filesystem::path, std::error_code> resolve_chosen(
    const std::filesystem::path& path, bool must_exist);

// Whether anything (a link included) exists under `path`; a failed look-up
// counts as absent.
bool exists(const std::filesystem::path& path);

// Opens a file named by a manifest entry inside a backup folder for reading.
// `name` must be one of the two forms verification allows ("kestrulan.db" or
// "attachments/<64 hex>"); no component is followed as a symbolic link and
// the file must be a regular file (else ELOOP / EINVAL-like errors).
std::expected<Fd, std::error_code> open_member(const std::filesystem::path& folder,
                                               std::string_view name);
// Opens an existing regular file without following a link, for reading or
// (`access` O_WRONLY) for writing; nothing is created or truncated.
std::expected<Fd, std::error_code> open_regular(const std::filesystem::path& path,
                                                int access = O_RDONLY);

// Reads `fd` to its end in pieces of 64 KiB, hashing on the way; each piece
// is also handed to `sink` (when given), whose error ends the read. A read
// failure is the step error `read_step`, a sink failure `sink_step`.
struct Sink {
  virtual ~Sink() = default;
  virtual std::error_code write(std::string_view piece) = 0;
};
brenvolta_core::Result<FileDigest> digest_fd(int fd, Sink* sink = nullptr,
                                             std::string_view read_step = "read",
                                             std::string_view sink_step = "write");

// Reads `fd` whole into memory and hashes it; a failure is `step`'s error.
struct ReadFile {
  std::string bytes;
  FileDigest digest;
};
brenvolta_core::Result<ReadFile> read_all(int fd, std::string_view step);

// The JSON reader's own text of a failed read (without "serialization
// error: "), for the messages that quote it.
std::string reader_message(const brenvolta_core::Error& error);

}  // namespace brenvolta_store::backup::io
