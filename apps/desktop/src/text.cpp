#include <brenvolta_core/utf8.hpp>
#include <brenvolta_desktop/text.hpp>

namespace brenvolta_desktop_lib::text {

std::string lossy_utf8(std::string_view bytes) {
  return brenvolta_core::utf8::lossy(bytes);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < count; ++chars) {
    const std::size_t n = brenvolta_core::utf8::sequence_length(text.substr(at));
    at += n == 0 ? 1 : n;
  }
  return text.substr(0, at);
}

}  // namespace brenvolta_desktop_lib::text
