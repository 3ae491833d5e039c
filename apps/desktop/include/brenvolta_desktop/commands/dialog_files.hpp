#pragma once

// The steps around native file dialogs that the photo and document commands
// share: turning the location a dialog answers into a path, the file name of
// a picked path, and writing a file the user chose.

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

// Creates `path`, or truncates and replaces the file there, and writes all
// of `bytes`; a new file is readable by the owner only, and a symbolic link
// at the path is refused rather than followed. Failure: kind "io", code
// "write_failed", message the system's text.
CommandResult<void> write_file(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes);

// Puts a new file with `bytes` at `path` in one step: they are written to a
// new owner-only (0600) file beside it (created exclusively, no link
// followed), flushed, renamed over `path` and the folder flushed, so the
// path holds either the old file or the whole new one, and a replaced file
// keeps nothing of its former permissions. A symbolic link at the path is
// refused. Failure: kind "io", code "write_failed", message the system's
// text; the temporary file is removed.
CommandResult<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace brenvolta_desktop_lib::commands::dialog_files
