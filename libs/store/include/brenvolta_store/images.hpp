#pragma once

// The store checks and scales images with the one decoder that documents
// also decode with (brenvolta_images), under the name the store's callers use.
#include <brenvolta_images/images.hpp>

namespace brenvolta_store {
namespace images = ::brenvolta_images;
}  // namespace brenvolta_store
