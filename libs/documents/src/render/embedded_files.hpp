#pragma once

#include <cstddef>

// Files compiled into the program at build time.
namespace brenvolta_documents::render::embedded {

struct EmbeddedFile {
  const unsigned char* data;
  std::size_t size;
};

// The font files of "Source Sans 3": Regular, SemiBold, Bold and Italic, in this order.
extern const EmbeddedFile embedded_files[4];

}  // namespace brenvolta_documents::render::embedded
