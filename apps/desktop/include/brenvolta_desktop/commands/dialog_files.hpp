#pragma once

// The steps around native file dialogs that the photo and document commands
// share: turning the location a dialog answers into a path, the file name of
// a picked path, and putting a file where the user chose.

#include <brenvolta_desktop/error.hpp>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::commands::dialog_files {

// A plain path as it is; a "file" URL whose host is empty or "localhost" as
// the (percent-decoded) path it names. Any other location fails with kind
// "io", code "invalid_path", message "URL is not a valid path".
CommandResult<std::filesystem::path> location_to_path(std::string_view location);

// The last component of `path` as text (invalid UTF-8 replaced by U+FFFD);
// empty when it has none.
std::string file_name_of(const std::filesystem::path& path);

// What becomes of the permissions of a file that replace_file replaces.
enum class ReplacedPermissions {
  owner_only,  // the new file is owner-only (0600) like a new one
  kept,        // the new file takes the permission bits (0777) of the old one
};

// Puts a new file with `bytes` at `path` in one step: they are written to a
// new owner-only (0600) file in the same folder (created exclusively, no link
// followed), flushed, renamed over `path` and the folder flushed, so the
// path holds either the old file or the whole new one, also when the disk is
// full or the program stops half-way. A regular file it replaces gives the
// new one its permission bits when `permissions` is `kept`; set-id and sticky
// bits are not carried over. A symbolic link at the path is refused rather
// than followed. Failure: kind "io", code "write_failed", message the
// system's text; the temporary file is removed and `path` is left as it was.
CommandResult<void> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                 ReplacedPermissions permissions);
CommandResult<void> replace_file(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes,
                                 ReplacedPermissions permissions);

}  // namespace brenvolta_desktop_lib::commands::dialog_files
