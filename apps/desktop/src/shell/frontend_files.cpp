/*
 * Answers requests for frontend files out of a table of Brotli-compressed entries. serve looks the
 * path up, decompresses the entry and picks the media type from the file extension. For the page
 * itself it also builds the content security policy and delivers it twice, as a meta element
 * inside the HTML and as a separate field of the result. No state is kept between calls, and a
 * missing or damaged entry becomes a 404 or 500 answer with plain text.
 */
#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <brenvolta_desktop/frontend_files.hpp>
#include <utility>

namespace brenvolta_desktop_lib::frontend {

namespace {

// The script-src directive must stay last and without a semicolon, because content_security_policy
// appends the script hashes directly to it.
constexpr std::string_view kPolicyBase =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'";

bool ends_with_ci(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  // `suffix` is lower case.
  return std::equal(
      suffix.begin(), suffix.end(), text.end() - suffix.size(),
      [](char lower, char c) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == lower; });
}

// The policy stands between double quotes in the meta element, so a raw double quote would end the
// attribute early. Single quotes, as in 'self', need no escaping there.
std::string attribute_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Changes ASCII letters only, byte for byte. The length stays the same, so offsets found in the
// copy also hold in the original text.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The end of the tag that starts with `name` ("<head", "<meta") at or after
// `from`, the tag's name ending there; npos when there is none.
std::size_t end_of_tag(const std::string& page, std::string_view name, std::size_t from,
                       std::size_t* tag_start = nullptr) {
  for (std::size_t at = page.find(name, from); at != std::string::npos;
       at = page.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    // A longer tag name is skipped: searching for "<head" also hits "<header>", where the next
    // character is 'e'.
    if (after < page.size() && page[after] != '>' && page[after] != '/' && page[after] != ' ' &&
        page[after] != '\t' && page[after] != '\n' && page[after] != '\r') {
      continue;
    }
    const std::size_t close = page.find('>', at);
    if (close == std::string::npos) return std::string::npos;
    // Written only on success, so the caller's value is untouched when npos is returned.
    if (tag_start) *tag_start = at;
    return close + 1;
  }
  return std::string::npos;
}

// Where the policy element goes: after the page's <meta charset> element
// when it is the first element of <head> (the character set must stay near
// the start), else just after the <head> tag, else at the very start.
std::size_t policy_position(std::string_view text) {
  const std::string page = lowered(text);
  const std::size_t head = end_of_tag(page, "<head", 0);
  if (head == std::string::npos) return 0;
  std::size_t meta_start = 0;
  const std::size_t meta = end_of_tag(page, "<meta", head, &meta_start);
  if (meta == std::string::npos) return head;
  // Any '<' between the two tags means that something else comes before the meta element. For
  // `<head><meta charset="utf-8">`, head is 6, meta_start is 6 and meta is 28; the text between is
  // empty, so 28 is returned.
  const auto between = std::string_view(page).substr(head, meta_start - head);
  const bool first = between.find('<') == std::string_view::npos;
  const bool charset =
      std::string_view(page).substr(meta_start, meta - meta_start).find("charset") !=
      std::string_view::npos;
  return first && charset ? meta : head;
}

}  // namespace

const EmbeddedFile* find(const FileTable& table, std::string_view path) {
  // Binary search, so table.files must be sorted by path in ascending byte order.
  const auto found = std::lower_bound(
      table.files.begin(), table.files.end(), path,
      [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
  // lower_bound gives the first entry that is not less than the key, which may be a different,
  // greater path.
  if (found == table.files.end() || found->path != path) return nullptr;
  return &*found;
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.plain_size, '\0');
  // Goes in as the room available in the buffer and comes back as the number of bytes written.
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(
      file.compressed.size(), reinterpret_cast<const std::uint8_t*>(file.compressed.data()), &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  // A result shorter than plain_size counts as damaged too, since the rest of the buffer would
  // still be zero bytes.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.plain_size) {
    return std::unexpected(fmt::format("{} cannot be decompressed", file.path));
  }
  return out;
}

std::string_view media_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The order of the table does not matter: no extension is a suffix of another, and ".mjs" does
  // not end with ".js" because of its dot.
  for (const auto& [extension, type] : kTypes) {
    if (ends_with_ci(path, extension)) return type;
  }
  return "application/octet-stream";
}

std::string content_security_policy(std::string_view ipc_origin,
                                    std::span<const std::string_view> script_hashes) {
  std::string policy(kPolicyBase);
  // Each hash is added as it is, so it must bring its own single quotes. One hash 'sha256-x' gives
  // "script-src 'self' 'sha256-x'; connect-src ipc: " followed by the origin.
  for (const auto hash : script_hashes) {
    policy += ' ';
    policy += hash;
  }
  policy += "; connect-src ipc: ";
  policy += ipc_origin;
  return policy;
}

std::string with_policy_element(std::string_view page, std::string_view policy) {
  const std::string element = fmt::format(
      "<meta http-equiv=\"Content-Security-Policy\" content=\"{}\">", attribute_escaped(policy));
  const std::size_t at = policy_position(page);
  std::string out;
  out.reserve(page.size() + element.size());
  out.append(page.substr(0, at));
  out.append(element);
  out.append(page.substr(at));
  return out;
}

ServedFile serve(const FileTable& table, std::string_view path, std::string_view ipc_origin) {
  // Replaced before the lookup, so that "/" also passes the comparison with kPagePath below and
  // gets the policy.
  if (path == "/") path = kPagePath;
  const EmbeddedFile* file = find(table, path);
  if (!file) return {404, "text/plain; charset=utf-8", "not found", std::nullopt};
  auto bytes = decompress(*file);
  if (!bytes) return {500, "text/plain; charset=utf-8", std::move(bytes).error(), std::nullopt};
  ServedFile served{200, std::string(media_type_for(path)), std::move(bytes).value(), std::nullopt};
  if (path == kPagePath) {
    auto policy = content_security_policy(ipc_origin, table.script_hashes);
    // The element is inserted before the policy is moved into the result, so both carry the same
    // text.
    served.body = with_policy_element(served.body, policy);
    served.policy = std::move(policy);
  }
  return served;
}

}  // namespace brenvolta_desktop_lib::frontend
