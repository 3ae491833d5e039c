// libFuzzer target of image decoding: any bytes through decode and the
// reduced decoding of thumbnails, and the scaling of what decodes.
#include <brenvolta_store/images.hpp>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto image = brenvolta_store::images::decode(bytes);
  auto reduced = brenvolta_store::images::decode_for_edge(bytes, 64);
  if (image && reduced) {
    const auto& full = reduced->full_size;
    if (full.width != image->width || full.height != image->height) __builtin_trap();
    const auto size64 = brenvolta_store::images::thumbnail_size(full.width, full.height, 64);
    const auto scaled = brenvolta_store::images::resize(reduced->image, size64);
    (void)brenvolta_store::images::flatten_on_white(scaled);
  }
  return 0;
}
