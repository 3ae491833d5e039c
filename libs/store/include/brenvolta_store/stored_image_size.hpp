#pragma once

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/images.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The size of a stored image learnt from its file's header, for choosing the
// edge of a scaled copy without decoding the original.
namespace brenvolta_store {

// The upright size of the stored image `name` (images::upright_size),
// without the pixels decoded and without the digest checked: the first
// 256 KiB are read, the rest of the file only when the header goes on past
// them (or for a WebP without Exif among them). Errors: a name that is no
// digest "attachment_corrupt", a missing file "attachment_file_missing", any
// other failure to read "read attachment: <system text>", a header decode
// refuses "image_unreadable".
brenvolta_core::Result<images::Size> stored_image_size(const FileStore& files,
                                                       std::string_view name);

// The stored image `name` itself, read whole with its digest checked, when
// it is a JPEG that is its own thumbnail at `edge` (images::is_own_copy on
// the first 256 KiB); none when it is not, or cannot be read.
std::optional<std::vector<std::uint8_t>> stored_own_copy(const FileStore& files,
                                                         std::string_view name, std::uint32_t edge);

}  // namespace brenvolta_store
