// libFuzzer target of the Exif reader: any bytes as Exif data and as the
// JPEG, PNG and WebP files it is found in.
#include <brenvolta_core/exif.hpp>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  namespace exif = brenvolta_core::exif;
  (void)exif::orientation(bytes);
  (void)exif::orientation(exif::in_jpeg(bytes));
  (void)exif::orientation(exif::in_png(bytes));
  (void)exif::orientation(exif::in_webp(bytes));
  return 0;
}
