#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brenvolta_images::codecs {

// Memory for decoded pixels whose pages the system provides only once they
// are written, and provides zeroed: a file whose data ends long before the
// size its header promises costs only the pages of the rows decoded until
// then, and a whole decoding costs no zero-filling beforehand.
class UntouchedPages {
 public:
  explicit UntouchedPages(std::size_t size);
  UntouchedPages(const UntouchedPages&) = delete;
  UntouchedPages& operator=(const UntouchedPages&) = delete;
  ~UntouchedPages();

  std::uint8_t* data() const { return data_; }  // nullptr when none could be had
  std::size_t size() const { return size_; }

  // Copies the bytes into `out`, giving each band back to the system once
  // it is copied, so that the pixels are held about once, not twice.
  void move_into(std::vector<std::uint8_t>& out);

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_;
};

}  // namespace brenvolta_images::codecs
