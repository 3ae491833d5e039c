#pragma once

// Writing a file's bytes and flushing files and folders to stable storage,
// for the code that puts files on disk. Errors are std::error_code values.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace brenvolta_store::file_io {

// Writes all of `bytes` to `fd`, going on after a partial or interrupted
// write.
std::error_code write_all(int fd, std::string_view bytes);

// fsync(2), repeated while interrupted.
std::error_code sync_fd(int fd);

// Flushes the folder itself (its entries) to stable storage: opens it
// (the current folder for an empty path), flushes it with `flush` and closes
// it.
std::error_code sync_folder(const std::filesystem::path& folder,
                            std::error_code (*flush)(int fd) = sync_fd);

}  // namespace brenvolta_store::file_io
