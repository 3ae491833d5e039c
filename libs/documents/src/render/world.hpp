#pragma once

#include <brenvolta_documents/render.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The files one rendering can see: the model as "/data.json" and the extra
// files the builder handed over, each under its normalized virtual path.
namespace brenvolta_documents::render {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The normalized form of a virtual path ("img/./a.png" → "/img/a.png"), or
// none when the path is refused: it contains a backslash or climbs above the
// root with "..".
std::optional<std::string> virtual_path(std::string_view text);

// Where a refused path is registered instead.
inline constexpr std::string_view invalid_path = "/invalid";

struct WorldFile {
  std::string path;
  SharedBytes bytes;
};

class DocumentWorld {
 public:
  // Copies the extra files, in order; refused paths are registered as "/invalid".
  DocumentWorld(std::string data_json, const std::vector<ExtraFile>& extra_files);

  // The model's JSON text, served as "/data.json".
  const std::string& data() const { return data_; }

  // The bytes of the first file registered under the normalized form of
  // `path`, or none.
  SharedBytes file(std::string_view path) const;

 private:
  std::string data_;
  std::vector<WorldFile> files_;
};

}  // namespace brenvolta_documents::render
