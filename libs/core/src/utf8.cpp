/*
 * Checks for well-formed UTF-8 and repairs text that is not: lossy walks the bytes with
 * sequence_length, which returns 0 for an empty, cut-off or malformed start, and puts in U+FFFD
 * for each byte it cannot place.
 */
#include <brenvolta_core/utf8.hpp>

namespace brenvolta_core::utf8 {

std::size_t sequence_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only encode values below 0x80, which would be
  // overlong.
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    // Each run of well-formed sequences is copied at once.
    std::size_t valid = 0;
    for (std::size_t n; valid < bytes.size(); valid += n) {
      if (static_cast<unsigned char>(bytes[valid]) < 0x80) {
        n = 1;
      } else if ((n = sequence_length(bytes.substr(valid))) == 0) {
        break;
      }
    }
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (!bytes.empty()) {
      out += "\xEF\xBF\xBD";
      // Only one byte is dropped per replacement, so E2 82 41 becomes two replacement characters
      // and then "A".
      bytes.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace brenvolta_core::utf8
