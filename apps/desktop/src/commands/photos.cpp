/*
 * Imports, lists, shows, edits, archives and saves photos attached to jobs. Commands parse their
 * ids first and then work in a store context, where image bytes come from the file store or a
 * thumbnail query. Importing and saving also involve a file dialog, which is opened outside the
 * store context so that the store is not held while the user chooses. An import treats its files
 * one by one and reports accepted and rejected ones together, so one bad file does not stop the
 * others.
 */
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/services/attachments.hpp>
#include <brenvolta_desktop/commands/dialog_files.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/photos.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_store/queries/documents.hpp>
#include <brenvolta_store/queries/photos.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_desktop_lib::commands::photos {

namespace {

namespace services = brenvolta_core::services::attachments;
using brenvolta_core::AttachmentId;
using brenvolta_core::JobId;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;
using platform::DialogOptions;
using platform::FileFilter;

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The filter only guides the dialog; whether a file is accepted is decided during the
// import.
const DialogOptions& import_dialog() {
  static const DialogOptions options{
      "Fotos hinzufügen", std::nullopt,
      FileFilter{"Bilder", {"jpg", "jpeg", "png", "webp", "heic", "heif"}}};
  return options;
}

// The string serves as a byte container. Building it from iterators keeps the full length, so zero
// bytes inside an image do not cut it short.
dispatch::Bytes bytes_answer(const std::vector<std::uint8_t>& bytes, std::string_view media_type) {
  return dispatch::Bytes{std::string(bytes.begin(), bytes.end()), std::string(media_type)};
}

// One picked file: imported, then registered under its own operation id.
CommandResult<Attachment> import_one(Store& store, const OperationContext& ctx,
                                     const std::filesystem::path& path, std::string_view name,
                                     const AttachmentDetails& details, const JobId& job_id) {
  // The file is imported before the transaction starts, because registering needs the resulting
  // `file` value. If the import fails, no transaction is opened. A fresh operation id is made for
  // each file, as one import command can register many photos and receives no operation id from
  // its caller.
  auto file = BRV_CMD_TRY(converted(brenvolta_store::queries::import_photo_file(store, path)));
  return converted(store.write([&](SqliteTx& tx) {
    return services::register_photo(tx, ctx, OperationId::new_id(), job_id, name, file, details);
  }));
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const Rejected& rejected) {
  out = nlohmann::ordered_json::object();
  out["name"] = rejected.name;
  out["code"] = rejected.code;
}

// Both lists are always written, so a partly successful import shows what was added and what was
// refused in a single answer.
void to_json(nlohmann::ordered_json& out, const ImportResult& result) {
  out = nlohmann::ordered_json::object();
  out["added"] = result.added;
  out["rejected"] = result.rejected;
}

CommandResult<std::vector<Attachment>> list_photos(state::AppState& state, std::string_view job_id,
                                                   bool include_archived) {
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::vector<Attachment>> {
        return converted(brenvolta_store::queries::list_attachments(store, ctx.organization_id, job,
                                                                    include_archived));
      });
}

// The answer is labelled as JPEG whatever the format of the original photo, because the thumbnail
// query delivers JPEG data. `size` is passed on unchanged.
CommandResult<dispatch::Bytes> photo_thumbnail(state::AppState& state, std::string_view id,
                                               std::uint32_t size) {
  const auto photo = BRV_CMD_TRY(parse_id<AttachmentId>(id));
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<dispatch::Bytes> {
        auto jpeg = BRV_CMD_TRY(converted(brenvolta_store::queries::attachment_thumbnail(
            store, ctx.organization_id, photo, size)));
        return bytes_answer(jpeg, "image/jpeg");
      });
}

// Returns the stored file as it is, labelled with its recorded media type, in contrast to
// photo_thumbnail.
CommandResult<dispatch::Bytes> photo_image(state::AppState& state, std::string_view id) {
  const auto photo_id = BRV_CMD_TRY(parse_id<AttachmentId>(id));
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<dispatch::Bytes> {
        // The record has to be read first: it holds the SHA-256 value under which the file store
        // finds the bytes, and the media type for the answer.
        const auto photo = BRV_CMD_TRY(converted(
            brenvolta_store::queries::require_attachment(store, ctx.organization_id, photo_id)));
        auto bytes = BRV_CMD_TRY(converted(store.files().read(photo.file.sha256)));
        return bytes_answer(bytes, photo.file.media_type.as_str());
      });
}

CommandResult<Attachment> update_photo(state::AppState& state, std::string_view op_id,
                                       std::string_view id, std::uint64_t version,
                                       const AttachmentDetails& details) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto photo = BRV_CMD_TRY(parse_id<AttachmentId>(id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<Attachment> {
        return converted(store.write([&](SqliteTx& tx) {
          return services::update_photo(tx, ctx, op, photo, version, details);
        }));
      });
}

// Handles both directions: true archives the photo and false brings it back. The version goes
// along just as it does in update_photo.
CommandResult<Attachment> set_photo_archived(state::AppState& state, std::string_view op_id,
                                             std::string_view id, std::uint64_t version,
                                             bool archived) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto photo = BRV_CMD_TRY(parse_id<AttachmentId>(id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<Attachment> {
        return converted(store.write([&](SqliteTx& tx) {
          return services::set_photo_archived(tx, ctx, op, photo, version, archived);
        }));
      });
}

// Works through the files in one write context, but each file is registered in its own
// transaction, so a later failure does not undo earlier photos. With three files and an unusable
// second one, the result has two entries in `added` and one in `rejected`.
CommandResult<ImportResult> import_photo_files(state::AppState& state,
                                               const std::vector<std::string>& locations,
                                               std::optional<brenvolta_core::pdr::Panel> panel,
                                               const JobId& job_id) {
  // One set of details is shared by all files of the import: the same panel, if given, and an
  // empty second field.
  const AttachmentDetails details{panel, std::nullopt};
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<ImportResult> {
        ImportResult result;
        for (const auto& location : locations) {
          auto path = dialog_files::location_to_path(location);
          if (!path) {
            // No usable path exists in this branch, so the name to report is taken from the raw
            // location text.
            result.rejected.push_back(Rejected{
                dialog_files::file_name_of(std::filesystem::path(location)), path.error().code});
            continue;
          }
          const std::string name = dialog_files::file_name_of(*path);
          auto added = import_one(store, ctx, *path, name, details, job_id);
          if (added) {
            result.added.push_back(std::move(*added));
          } else {
            // Any error from import_one ends up here, whether from reading the file or from the
            // transaction. Only its code is kept, and the loop goes on with the next file.
            result.rejected.push_back(Rejected{name, added.error().code});
          }
        }
        return result;
      });
}

// Copies the name and the bytes out of the store, so that save_photo can open its dialog and write
// the file after the store context has ended.
CommandResult<std::pair<std::string, std::vector<std::uint8_t>>> load_photo_for_saving(
    state::AppState& state, const AttachmentId& id) {
  using Loaded = std::pair<std::string, std::vector<std::uint8_t>>;
  return state.with_ctx([&](Store& store, const OperationContext& ctx) -> CommandResult<Loaded> {
    auto photo = BRV_CMD_TRY(
        converted(brenvolta_store::queries::attachment(store, ctx.organization_id, id)));
    // The lookup can succeed without finding a record, and that case must be turned into an error
    // before `photo` is dereferenced below.
    if (!photo) return fail(CommandError::make("not_found", "attachment", "attachment not found"));
    auto bytes = BRV_CMD_TRY(converted(store.files().read(photo->file.sha256)));
    return Loaded{std::move(photo->original_name), std::move(bytes)};
  });
}

// The job id is parsed before the dialog opens, so the user is not asked to pick files for a
// malformed id. The write context is entered only after the choice is made.
CommandResult<ImportResult> import_photos(state::AppState& state, platform::Platform& app,
                                          std::string_view job_id,
                                          std::optional<brenvolta_core::pdr::Panel> panel) {
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  const auto locations = app.pick_files(import_dialog());
  // A cancelled dialog and an empty selection both count as success with nothing added or
  // rejected.
  if (!locations || locations->empty()) return ImportResult{};
  return import_photo_files(state, *locations, panel, job);
}

// Loads the photo before showing the dialog, because its original name is the suggested file name.
// A missing photo therefore fails without a dialog appearing.
CommandResult<std::optional<std::string>> save_photo(state::AppState& state,
                                                     platform::Platform& app, std::string_view id) {
  const auto photo_id = BRV_CMD_TRY(parse_id<AttachmentId>(id));
  auto [name, bytes] = BRV_CMD_TRY(load_photo_for_saving(state, photo_id));
  const auto location = app.save_file(DialogOptions{std::nullopt, name, std::nullopt});
  // An empty optional means the user cancelled, which is not an error; a filled one holds the path
  // that was written.
  if (!location) return std::optional<std::string>();
  const auto path = BRV_CMD_TRY(dialog_files::location_to_path(*location));
  // Runs after the store context has ended, using the bytes already in memory. An error here is
  // returned, so a path is reported only after the write succeeded.
  BRV_CMD_TRY(dialog_files::replace_file(path, bytes, dialog_files::ReplacedPermissions::kept));
  return std::optional<std::string>(text::display(path));
}

// The two commands that open a file dialog are registered as async and the rest as sync, so a new
// command that waits for the user belongs with the async ones.
std::vector<dispatch::Command> command_entries() {
  using brenvolta_core::pdr::Panel;
  using dispatch::Call;
  using dispatch::Mode;
  using std::string;
  using std::uint64_t;
  return {
      {"list_photos", Mode::sync,
       [](Call& call) {
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         auto include_archived = BRV_ARG(call.required<bool>("includeArchived"));
         return dispatch::answer(list_photos(call.state(), job_id, include_archived));
       }},
      {"import_photos", Mode::async,
       [](Call& call) {
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         // Photos can be imported without naming a panel; when one is given, it applies to every
         // picked file.
         auto panel = BRV_ARG(call.optional<Panel>("panel"));
         return dispatch::answer(import_photos(call.state(), call.app(), job_id, panel));
       }},
      {"photo_thumbnail", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         auto size = BRV_ARG(call.required<std::uint32_t>("size"));
         return dispatch::answer(photo_thumbnail(call.state(), id, size));
       }},
      {"photo_image", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(photo_image(call.state(), id));
       }},
      {"update_photo", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         auto details = BRV_ARG(call.required<AttachmentDetails>("details"));
         return dispatch::answer(update_photo(call.state(), op_id, id, version, details));
       }},
      {"set_photo_archived", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         // The caller states the wanted end state instead of asking for a toggle.
         auto archived = BRV_ARG(call.required<bool>("archived"));
         return dispatch::answer(set_photo_archived(call.state(), op_id, id, version, archived));
       }},
      {"save_photo", Mode::async,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(save_photo(call.state(), call.app(), id));
       }},
  };
}

}  // namespace brenvolta_desktop_lib::commands::photos
