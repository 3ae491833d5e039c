#pragma once

#include <brenvolta_core/result.hpp>
#include <brenvolta_store/file_store.hpp>
#include <brenvolta_store/images.hpp>
#include <string_view>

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

}  // namespace brenvolta_store
