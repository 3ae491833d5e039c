#pragma once

// The commands of a job's photos: listing them, their thumbnails and full
// images as raw bytes, changing their details, archiving and restoring them,
// importing picked image files and saving a photo's file where the user
// chooses.

#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/pdr/panel.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/platform.hpp>
#include <brenvolta_desktop/state.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvolta_desktop_lib::commands::photos {

using brenvolta_core::Attachment;
using brenvolta_core::AttachmentDetails;

// A picked file that was not registered: its file name and the code of the
// command error its failure converts to.
struct Rejected {
  std::string name;
  std::string code;

  friend bool operator==(const Rejected&, const Rejected&) = default;
};

// The answer of import_photos: {"added", "rejected"}, each in the order of
// the picked files.
struct ImportResult {
  std::vector<Attachment> added;
  std::vector<Rejected> rejected;
};

void to_json(nlohmann::ordered_json& out, const Rejected& rejected);
void to_json(nlohmann::ordered_json& out, const ImportResult& result);

// The edge the page asks thumbnails for.
inline constexpr std::uint32_t kPageThumbnailEdge = 480;

CommandResult<std::vector<Attachment>> list_photos(state::AppState& state, std::string_view job_id,
                                                   bool include_archived);
// JPEG bytes, the size clamped to 64 … 2,048.
CommandResult<dispatch::Bytes> photo_thumbnail(state::AppState& state, std::string_view id,
                                               std::uint32_t size);
// The stored file as imported, with the photo's media type.
CommandResult<dispatch::Bytes> photo_image(state::AppState& state, std::string_view id);
CommandResult<Attachment> update_photo(state::AppState& state, std::string_view op_id,
                                       std::string_view id, std::uint64_t version,
                                       const AttachmentDetails& details);
CommandResult<Attachment> set_photo_archived(state::AppState& state, std::string_view op_id,
                                             std::string_view id, std::uint64_t version,
                                             bool archived);

// The step of import_photos after its dialog, under the store lock for the
// whole list: each location in turn is made a path, imported into the file
// store and registered to the job in a write transaction of its own, under
// an operation id made for that file, with the panel and no caption. A file
// that fails any of these becomes a Rejected entry (a location that names no
// local file with "invalid_path") and the next file follows; what was
// registered stays.
CommandResult<ImportResult> import_photo_files(state::AppState& state,
                                               const std::vector<std::string>& locations,
                                               std::optional<brenvolta_core::pdr::Panel> panel,
                                               const brenvolta_core::JobId& job_id);

// The reading step of save_photo: the photo's original name and its checked
// bytes, read under the store lock, which is released on return; kind
// "not_found", code "attachment" when there is no such photo.
CommandResult<std::pair<std::string, std::vector<std::uint8_t>>> load_photo_for_saving(
    state::AppState& state, const brenvolta_core::AttachmentId& id);

// The asynchronous commands with their dialogs. A cancelled pick answers two
// empty lists, a cancelled save null; neither touches anything.
CommandResult<ImportResult> import_photos(state::AppState& state, platform::Platform& app,
                                          std::string_view job_id,
                                          std::optional<brenvolta_core::pdr::Panel> panel);
CommandResult<std::optional<std::string>> save_photo(state::AppState& state,
                                                     platform::Platform& app, std::string_view id);

// The command table's entries of these commands.
std::vector<dispatch::Command> command_entries();

}  // namespace brenvolta_desktop_lib::commands::photos
