/*
 * Resolves virtual paths and serves the files of one rendering from memory. The constructor and
 * the lookup both send their paths through virtual_path, so different spellings of one path meet
 * in the same string. A lookup tries the model's JSON first and then scans the extra files in
 * their given order.
 */
#include "render/world.hpp"

namespace brenvolta_documents::render {

std::optional<std::string> virtual_path(std::string_view text) {
  if (text.find('\\') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return std::string(1, '/');
  std::size_t length = 0;
  for (auto part : parts) length += part.size() + 1;
  // The string starts as slashes alone, and copying a part in one byte past its slash completes
  // it: "img/./a.png" needs 4 + 6 = 10 bytes for "/img/a.png".
  std::string out(length, '/');
  std::size_t at = 0;
  for (auto part : parts) {
    part.copy(out.data() + at + 1, part.size());
    at += part.size() + 1;
  }
  return out;
}

DocumentWorld::DocumentWorld(std::string data_json, const std::vector<ExtraFile>& extra_files)
    : data_(std::move(data_json)) {
  files_.reserve(extra_files.size());
  for (const auto& file : extra_files) {
    files_.push_back(WorldFile{virtual_path(file.path).value_or(std::string(invalid_path)),
                               std::make_shared<const std::vector<std::uint8_t>>(file.bytes)});
  }
}

SharedBytes DocumentWorld::file(std::string_view path) const {
  const auto normalized = virtual_path(path);
  if (!normalized) return nullptr;
  // Tested before files_, so an extra file registered under this path is not reached. The bytes
  // are copied anew on each call.
  if (*normalized == "/data.json") {
    return std::make_shared<const std::vector<std::uint8_t>>(data_.begin(), data_.end());
  }
  for (const auto& file : files_) {
    if (file.path == *normalized) return file.bytes;
  }
  return nullptr;
}

}  // namespace brenvolta_documents::render
