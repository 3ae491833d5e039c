#pragma once

// The front-end files built into the program: each file of the front-end
// build, Brotli-compressed, under its absolute path ("/index.html",
// "/assets/…"), together with the source hashes of its scripts. The window's
// scheme handler and the headless driver's HTTP server both serve them from
// here: the bytes decompressed, the media type of the extension, and for the
// page file the security policy with the script hashes, as a response header
// and as a <meta> element in the page itself.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvolta_desktop_lib::frontend {

// One embedded file.
struct EmbeddedFile {
  std::string_view path;        // absolute, e.g. "/assets/index-1a2b.js"
  std::string_view compressed;  // the Brotli stream
  std::size_t plain_size = 0;   // bytes after decompression
};

// The files of one front-end build, sorted by path (byte order), and the
// source expressions "'sha256-<Base64>'" of its script files.
struct FileTable {
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> script_hashes;
};

// The table this program was built with; defined by the build's generated
// embedding (an empty table when the front-end was not built).
const FileTable& embedded_frontend();

// The page file and the address the main window opens.
inline constexpr std::string_view kPagePath = "/index.html";

// The file of `path`, or nullptr.
const EmbeddedFile* find(const FileTable& table, std::string_view path);

// The plain bytes of `file`; the error says why the stream is unreadable.
std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

// The media type served for `path`, from its extension ("text/javascript",
// "text/css", "text/html; charset=utf-8", "image/svg+xml", …;
// "application/octet-stream" for any other).
std::string_view media_type_for(std::string_view path);

// The page's security policy for a command transport reachable at
// `ipc_origin` (e.g. "kestrulan://localhost", "http://127.0.0.1:8123"), with
// `script_hashes` added to the script sources.
std::string content_security_policy(std::string_view ipc_origin,
                                    std::span<const std::string_view> script_hashes);

// `page` with a <meta http-equiv="Content-Security-Policy"> element carrying
// `policy` placed first in its <head> (at the very start when it has none).
std::string with_policy_element(std::string_view page, std::string_view policy);

// A file as it is served.
struct ServedFile {
  int status = 200;  // 200, or 404 for an unknown path, 500 for a broken stream
  std::string media_type;
  std::string body;
  // The Content-Security-Policy header value (the page file only).
  std::optional<std::string> policy;
};

// Serves `path` (without query or fragment) from `table`. "/" is the page
// file. The page file carries the policy for `ipc_origin` in its header and
// its <meta> element.
ServedFile serve(const FileTable& table, std::string_view path, std::string_view ipc_origin);

}  // namespace brenvolta_desktop_lib::frontend
