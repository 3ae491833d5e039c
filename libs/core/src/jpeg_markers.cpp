#include <algorithm>
#include <brenvolta_core/jpeg_markers.hpp>

namespace brenvolta_core::jpeg_markers {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kFill = 0xFF;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;

bool stands_alone(std::uint8_t marker) {
  return marker == kTem || marker == kSoi || marker == kEoi || (marker >= 0xD0 && marker <= 0xD7);
}

// Where the code of the next marker stands on cairo's walk from `at`, where
// its 0xFF must stand; none for a byte out of place.
std::optional<std::size_t> cairo_code(Bytes bytes, std::size_t at) {
  while (at + 1 < bytes.size()) {
    if (bytes[at] != kFill) return std::nullopt;
    if (bytes[at + 1] != kFill) return at + 1;
    at += 2;  // a fill byte, after which a marker must begin again
  }
  return std::nullopt;
}

// Where the code of the next marker stands on libjpeg's walk from `at`.
std::optional<std::size_t> libjpeg_code(Bytes bytes, std::size_t at) {
  while (true) {
    while (at < bytes.size() && bytes[at] != kFill) ++at;
    while (at < bytes.size() && bytes[at] == kFill) ++at;
    if (at >= bytes.size()) return std::nullopt;
    if (bytes[at] != 0x00) return at;
    ++at;  // a stuffed 0xFF, passed over with the stray bytes
  }
}

}  // namespace

std::span<const std::uint8_t> contents(const Segment& segment) {
  const Bytes after = segment.after;
  if (after.size() < 2) return {};
  const std::size_t length = std::size_t{after[0]} << 8 | after[1];
  if (length < 2) return {};
  return after.subspan(2, std::min(length - 2, after.size() - 2));
}

std::optional<Segment> find(std::span<const std::uint8_t> bytes, Walk walk,
                            const std::function<bool(const Segment&)>& wanted) {
  const bool cairo = walk == Walk::cairo;
  std::size_t at = 0;
  if (!cairo) {
    if (bytes.size() < 2 || bytes[0] != kFill || bytes[1] != kSoi) return std::nullopt;
    at = 2;
  }
  while (true) {
    const auto code = cairo ? cairo_code(bytes, at) : libjpeg_code(bytes, at);
    if (!code) return std::nullopt;
    const std::uint8_t marker = bytes[*code];
    if (!cairo && (marker == kSos || marker == kEoi || marker == kSoi)) return std::nullopt;
    const Segment segment{marker, bytes.subspan(*code + 1)};
    if (wanted(segment)) return segment;
    if (stands_alone(marker)) {
      at = *code + 1;
      continue;
    }
    // Past the segment, by its length.
    if (*code + 2 >= bytes.size()) return std::nullopt;
    at = *code + 1 + (std::size_t{bytes[*code + 1]} << 8 | bytes[*code + 2]);
  }
}

}  // namespace brenvolta_core::jpeg_markers
