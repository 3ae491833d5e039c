/*
 * Keeps pixels in a private anonymous mapping, which move_into empties band by band and the
 * destructor unmaps.
 */
#include "untouched_pages.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace brenvolta_images::codecs {

UntouchedPages::UntouchedPages(std::size_t size) : size_(size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A failed mapping, as for size zero, leaves data_ null.
  if (mapped != MAP_FAILED) data_ = static_cast<std::uint8_t*>(mapped);
}

UntouchedPages::~UntouchedPages() {
  if (data_) ::munmap(data_, size_);
}

void UntouchedPages::move_into(std::vector<std::uint8_t>& out) {
  constexpr std::size_t kBand = std::size_t{16} << 20;  // a multiple of the page size
  // Reserving the whole size first keeps the inserts from reallocating; 40 MiB goes as 16, 16 and
  // 8.
  out.reserve(size_);
  for (std::size_t at = 0; at < size_; at += kBand) {
    const std::size_t n = std::min(kBand, size_ - at);
    out.insert(out.end(), data_ + at, data_ + at + n);
    ::madvise(data_ + at, n, MADV_DONTNEED);
  }
}

}  // namespace brenvolta_images::codecs
