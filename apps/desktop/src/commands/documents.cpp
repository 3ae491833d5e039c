/*
 * Manages the documents of a job, the document settings with their logo, and the commands that
 * expose both. File contents are kept in the store under their SHA-256, while a document record
 * holds the hash, name and kind; so a file is stored first and registered in a write transaction
 * afterwards. Opening and saving share one loading step and then write a copy through
 * dialog_files. Invoice and cancellation PDFs are rendered on first request and found again as
 * registered documents after that. command_entries ties command names and their JSON arguments to
 * these functions.
 */
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/services/documents.hpp>
#include <brenvolta_desktop/commands/dialog_files.hpp>
#include <brenvolta_desktop/commands/documents.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_store/queries/documents.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/queries/photos.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_desktop_lib::commands::documents {

namespace {

namespace services = brenvolta_core::services::documents;
using brenvolta_core::CaseDocumentId;
using brenvolta_core::CaseDocumentKind;
using brenvolta_core::DocumentMediaType;
using brenvolta_core::JobId;
using brenvolta_core::NewCaseDocument;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;
using platform::DialogOptions;
using platform::FileFilter;

// The code serves twice: "image" gives the error code "image" and the message "image not found".
CommandError not_found(std::string_view code) {
  return CommandError::make("not_found", std::string(code), fmt::format("{} not found", code));
}

std::string_view extension_of(DocumentMediaType type) {
  switch (type) {
    case DocumentMediaType::Pdf:
      return "pdf";
    case DocumentMediaType::Jpeg:
      return "jpg";
    case DocumentMediaType::Png:
      return "png";
    case DocumentMediaType::Webp:
      return "webp";
  }
  // Covers a value outside the four enumerators. The switch has no default, so a compiler can warn
  // when a new enumerator is left out.
  return "pdf";
}

// Kept in generated file names: ASCII letters, digits and "-", and every
// non-ASCII letter or number.
bool kept_in_file_name(UChar32 c) {
  // ASCII is decided here alone, so a space, ".", "/" and "_" do not count as kept.
  if (c < 0x80) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  // Digits are not alphabetic in Unicode, so numbers need their own test; without it a character
  // such as "²" would be lost.
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// The title of an uploaded file: its name up to the last ".", or the whole
// name when that leaves nothing (a name such as ".pdf").
std::string upload_title(std::string_view file_name) {
  // Only the last dot counts: "plan.v2.pdf" becomes "plan.v2".
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

// Built on the first call and shared afterwards, so the returned reference stays valid for
// callers.
const DialogOptions& upload_dialog() {
  static const DialogOptions options{
      "Datei zum Auftrag hinzufügen", std::nullopt,
      FileFilter{"PDF und Bilder", {"pdf", "jpg", "jpeg", "png", "webp"}}};
  return options;
}

const DialogOptions& logo_dialog() {
  static const DialogOptions options{"Logo auswählen", std::nullopt,
                                     FileFilter{"Bilder", {"png", "jpg", "jpeg", "webp"}}};
  return options;
}

}  // namespace

// version is set to null first and overwritten when there is one, so the key is present either
// way.
void to_json(nlohmann::ordered_json& out, const VersionedDocumentSettings& value) {
  out = nlohmann::ordered_json::object();
  out["settings"] = brenvolta_core::json::to_ordered(value.settings);
  out["version"] = nullptr;
  if (value.version) out["version"] = *value.version;
}

// Gives the settings to work with, which are the defaults when none are stored. The version is
// dropped; get_document_settings is the variant that keeps it.
CommandResult<DocumentSettings> current_settings(Store& store, const OperationContext& ctx) {
  auto stored = BRV_CMD_TRY(
      converted(store.read([&](SqliteTx& tx) { return services::document_settings(tx, ctx); })));
  if (!stored) return DocumentSettings{};
  return std::move(stored->first);
}

// Having no logo is a normal case and gives an empty optional. A logo that is set but cannot be
// loaded is an error, which also stops the PDF it was meant for.
CommandResult<std::optional<brenvolta_documents::build::Logo>> logo(
    Store& store, const DocumentSettings& settings) {
  using Answer = std::optional<brenvolta_documents::build::Logo>;
  if (!settings.logo) return Answer();
  const auto box = brenvolta_documents::render::logo_print_box();
  // Passes the size of the logo's print box along, so the image can come back scaled for print.
  auto image = BRV_CMD_TRY(converted(brenvolta_store::queries::stored_image_for_print(
      store, settings.logo->sha256, {box.width, box.height})));
  // The media type has to match the bytes: a scaled image is labelled JPEG whatever the original
  // was, and an unscaled one keeps the type from the settings.
  return Answer(brenvolta_documents::build::Logo{
      std::move(image.bytes), image.scaled
                                  ? brenvolta_core::MediaType(brenvolta_core::MediaType::Jpeg)
                                  : settings.logo->media_type});
}

CommandError render_error(const brenvolta_documents::render::RenderError& error) {
  return CommandError::make("internal", "pdf_render_failed", error.message());
}

// Joins label, name and date with "_" and replaces each character that kept_in_file_name refuses
// with another "_". Label "A" and name "7/2" give a name starting with "A_7_2_". The extension is
// added last, as its dot would be replaced as well.
std::string file_name(std::string_view label, std::string_view name,
                      const brenvolta_core::CalendarDate& date) {
  const std::string joined = fmt::format("{}_{}_{}", label, name, date.to_string());
  const auto* s = reinterpret_cast<const uint8_t*>(joined.data());
  const auto length = static_cast<int32_t>(joined.size());
  std::string out;
  int32_t i = 0;
  while (i < length) {
    // U8_NEXT moves `i` past the whole character, so its start has to be remembered to copy its
    // bytes.
    const int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // Ill-formed UTF-8 gives a negative value, which must be ruled out before the ICU lookups; it
    // turns into "_" too.
    if (c >= 0 && kept_in_file_name(c)) {
      // Copies the original bytes from `begin` up to `i`, two of them for "ü". A refused character
      // gives a single "_" however many bytes it has.
      out.append(joined, static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin));
    } else {
      out += '_';
    }
  }
  return out + ".pdf";
}

CommandResult<std::vector<CaseDocument>> list_case_documents(state::AppState& state,
                                                             std::string_view job_id,
                                                             bool include_archived) {
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::vector<CaseDocument>> {
        return converted(brenvolta_store::queries::list_case_documents(store, ctx.organization_id,
                                                                       job, include_archived));
      });
}

// The version is required here, unlike the optional one for settings, because an existing document
// is being changed.
CommandResult<CaseDocument> set_case_document_archived(state::AppState& state,
                                                       std::string_view op_id, std::string_view id,
                                                       std::uint64_t version, bool archived) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto document = BRV_CMD_TRY(parse_id<CaseDocumentId>(id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<CaseDocument> {
        return converted(store.write([&](SqliteTx& tx) {
          return services::set_case_document_archived(tx, ctx, op, document, version, archived);
        }));
      });
}

// Loads the record and the content together for open_case_document and save_case_document. The
// record is looked up within the organization first, so the content is read only for a document
// found there.
CommandResult<std::pair<CaseDocument, std::vector<std::uint8_t>>> load_case_document_for_saving(
    state::AppState& state, const CaseDocumentId& id) {
  using Loaded = std::pair<CaseDocument, std::vector<std::uint8_t>>;
  return state.with_ctx([&](Store& store, const OperationContext& ctx) -> CommandResult<Loaded> {
    auto document = BRV_CMD_TRY(
        converted(brenvolta_store::queries::case_document(store, ctx.organization_id, id)));
    if (!document) return fail(not_found("case_document"));
    auto bytes = BRV_CMD_TRY(converted(store.files().read(document->file.sha256)));
    return Loaded{std::move(*document), std::move(bytes)};
  });
}

// Writes a copy into the cache folder and lets the platform open that copy, so the stored file
// itself is not handed to another program.
CommandResult<void> open_case_document(state::AppState& state, platform::Platform& app,
                                       std::string_view id) {
  const auto document_id = BRV_CMD_TRY(parse_id<CaseDocumentId>(id));
  auto [document, bytes] = BRV_CMD_TRY(load_case_document_for_saving(state, document_id));
  auto cache = app.cache_dir();
  if (!cache) return fail(CommandError::make("io", "cache_unavailable", cache.error()));
  const auto folder = *cache / "documents";
  // The folder has to exist first, because replace_file creates its temporary file in it.
  if (auto made = setup::create_private_folders(folder); !made) {
    return fail(CommandError::make("io", "write_failed", made.error()));
  }
  // Named after the document id instead of the original file name, so two documents with the same
  // name do not collide, and opening one again overwrites its earlier copy.
  const auto path = folder / fmt::format("{}.{}", document.id.to_string(),
                                         extension_of(document.file.media_type));
  BRV_CMD_TRY(
      dialog_files::replace_file(path, bytes, dialog_files::ReplacedPermissions::owner_only));
  auto opened = app.open(text::display(path));
  if (!opened) return fail(CommandError::make("io", "open_failed", std::move(opened).error()));
  return {};
}

// Imports the file at `path` and registers it for the job. `file_name` is passed separately from
// the path; it is stored as the file name and also supplies the title.
CommandResult<CaseDocument> register_uploaded_document(state::AppState& state,
                                                       const std::filesystem::path& path,
                                                       std::string_view file_name,
                                                       std::string_view job_id) {
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  return state.with_write_ctx([&](Store& store,
                                  const OperationContext& ctx) -> CommandResult<CaseDocument> {
    // The import comes before the transaction, since the record needs the stored file it returns.
    // If the import fails, nothing is registered.
    auto file = BRV_CMD_TRY(converted(brenvolta_store::queries::import_document_file(store, path)));
    // The empty second field is where issued_document_pdf puts the issued document's id; an upload
    // has none.
    NewCaseDocument input{job,
                          std::nullopt,
                          brenvolta_core::CaseDocumentKind::Upload,
                          upload_title(file_name),
                          std::string(file_name),
                          std::move(file),
                          nlohmann::json::object()};
    return converted(store.write([&](SqliteTx& tx) {
      // The caller supplies no operation id, so each call makes a new one and counts as an
      // operation of its own.
      return services::register_case_document(tx, ctx, OperationId::new_id(), input);
    }));
  });
}

CommandResult<std::optional<CaseDocument>> upload_case_document(state::AppState& state,
                                                                platform::Platform& app,
                                                                std::string_view job_id) {
  // Parsed only to refuse a malformed id before the dialog opens; register_uploaded_document
  // parses the text again for its own use.
  BRV_CMD_TRY(parse_id<JobId>(job_id));
  const auto location = app.pick_file(upload_dialog());
  if (!location) return std::optional<CaseDocument>();
  const auto path = BRV_CMD_TRY(dialog_files::location_to_path(*location));
  return register_uploaded_document(state, path, dialog_files::file_name_of(path), job_id);
}

// Loads the document before showing the dialog, so an unknown id or unreadable content is reported
// before the user picks a place. A cancelled dialog gives an empty optional.
CommandResult<std::optional<std::string>> save_case_document(state::AppState& state,
                                                             platform::Platform& app,
                                                             std::string_view id) {
  const auto document_id = BRV_CMD_TRY(parse_id<CaseDocumentId>(id));
  auto [document, bytes] = BRV_CMD_TRY(load_case_document_for_saving(state, document_id));
  const auto location =
      app.save_file(DialogOptions{std::nullopt, document.file_name, std::nullopt});
  if (!location) return std::optional<std::string>();
  const auto path = BRV_CMD_TRY(dialog_files::location_to_path(*location));
  // A file that is replaced keeps its permissions, whereas the cached copy in open_case_document
  // is limited to the owner.
  BRV_CMD_TRY(dialog_files::replace_file(path, bytes, dialog_files::ReplacedPermissions::kept));
  return std::optional<std::string>(text::display(path));
}

// Returns the PDF registered for an issued document, or renders, stores and registers it when
// there is none yet.
CommandResult<CaseDocument> issued_document_pdf(state::AppState& state, std::string_view id) {
  const auto issued_id = BRV_CMD_TRY(parse_id<brenvolta_core::IssuedDocumentId>(id));
  return state.with_ctx([&](Store& store,
                            const OperationContext& ctx) -> CommandResult<CaseDocument> {
    auto existing = BRV_CMD_TRY(converted(
        brenvolta_store::queries::case_document_for_issued(store, ctx.organization_id, issued_id)));
    // Ends the call for a document rendered earlier. Its PDF is not built again, so a later change
    // of logo does not alter it.
    if (existing) return std::move(*existing);
    auto issued = BRV_CMD_TRY(converted(
        brenvolta_store::queries::issued_document(store, ctx.organization_id, issued_id)));
    if (!issued) return fail(not_found("issued_document"));
    // The logo comes from the settings as they are now, while the content comes from the snapshot
    // kept with the issued document.
    const auto settings = BRV_CMD_TRY(current_settings(store, ctx));
    const auto image = BRV_CMD_TRY(logo(store, settings));
    const auto built = brenvolta_documents::build::issued_document(issued->snapshot, image);
    const auto pdf = brenvolta_documents::render::render_pdf(built.model, built.files);
    if (!pdf) return fail(render_error(pdf.error()));
    auto file = BRV_CMD_TRY(converted(brenvolta_store::queries::store_pdf(store, *pdf)));
    // Only a cancellation is told apart; every other kind is filed as an invoice. The label that
    // follows from this goes into both the title and the file name.
    const CaseDocumentKind kind =
        issued->kind == brenvolta_core::invoice::DocumentKind::Cancellation
            ? CaseDocumentKind::Cancellation
            : CaseDocumentKind::Invoice;
    const std::string label(kind.label());
    // The metadata keeps the hash of the snapshot, which ties the PDF to the data it was rendered
    // from.
    NewCaseDocument input{issued->job_id,
                          issued_id,
                          kind,
                          fmt::format("{} {}", label, issued->document_number),
                          file_name(label, issued->document_number, issued->snapshot.issue_date),
                          std::move(file),
                          nlohmann::json{{"snapshot_sha256", issued->snapshot_sha256}}};
    return converted(store.write([&](SqliteTx& tx) {
      return services::register_case_document(tx, ctx, OperationId::new_id(), input);
    }));
  });
}

CommandResult<VersionedDocumentSettings> get_document_settings(state::AppState& state) {
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<VersionedDocumentSettings> {
        auto stored = BRV_CMD_TRY(converted(
            store.read([&](SqliteTx& tx) { return services::document_settings(tx, ctx); })));
        // Without stored settings the answer is a default object, where current_settings would
        // give the bare defaults.
        if (!stored) return VersionedDocumentSettings{};
        return VersionedDocumentSettings{std::move(stored->first), stored->second};
      });
}

CommandResult<std::uint64_t> update_document_settings(state::AppState& state,
                                                      std::string_view op_id,
                                                      std::optional<std::uint64_t> expected_version,
                                                      const DocumentSettings& settings) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return state.with_write_ctx([&](Store& store,
                                  const OperationContext& ctx) -> CommandResult<std::uint64_t> {
    // Looks the logo up only to see that it is in the store; the content is dropped. Settings that
    // name a file the store cannot supply are refused before the transaction starts.
    if (settings.logo) {
      BRV_CMD_TRY(converted(brenvolta_store::queries::stored_file(store, settings.logo->sha256)));
    }
    return converted(store.write([&](SqliteTx& tx) {
      return services::update_document_settings(tx, ctx, op, expected_version, settings);
    }));
  });
}

// Imports the image and returns a reference to it, but does not change the settings. The image
// becomes the logo only when the reference is saved through update_document_settings.
CommandResult<std::optional<ImageRef>> choose_logo(state::AppState& state,
                                                   platform::Platform& app) {
  const auto location = app.pick_file(logo_dialog());
  if (!location) return std::optional<ImageRef>();
  const auto path = BRV_CMD_TRY(dialog_files::location_to_path(*location));
  return state.with([&](Store& store) -> CommandResult<std::optional<ImageRef>> {
    auto stored = BRV_CMD_TRY(converted(brenvolta_store::queries::import_photo_file(store, path)));
    return std::optional<ImageRef>(ImageRef{std::move(stored.sha256), stored.media_type});
  });
}

// Serves the current logo and nothing else from the store: a hash that differs from the one in the
// settings gets the same "not found" answer as having no logo at all.
CommandResult<dispatch::Bytes> stored_image(state::AppState& state, std::string_view sha256) {
  return state.with_ctx([&](Store& store,
                            const OperationContext& ctx) -> CommandResult<dispatch::Bytes> {
    const auto settings = BRV_CMD_TRY(current_settings(store, ctx));
    if (!settings.logo || settings.logo->sha256 != sha256) return fail(not_found("image"));
    auto bytes =
        BRV_CMD_TRY(converted(brenvolta_store::queries::stored_file(store, settings.logo->sha256)));
    // The answer carries its content as a string, so the bytes are copied over unchanged; the
    // media type is taken from the settings.
    return dispatch::Bytes{std::string(bytes.begin(), bytes.end()),
                           std::string(settings.logo->media_type.as_str())};
  });
}

// Lists the commands with the way each is run. Command names and argument keys such as "jobId" are
// what callers send, so renaming one here breaks them. The arguments are read into locals before
// the function is called, which lets the functions take views of them. The three commands that
// open a file dialog are among the async ones.
std::vector<dispatch::Command> command_entries() {
  using dispatch::Call;
  using dispatch::Mode;
  using std::optional;
  using std::string;
  using std::uint64_t;
  return {
      generate_command(),
      {"list_case_documents", Mode::sync,
       [](Call& call) {
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         auto include_archived = BRV_ARG(call.required<bool>("includeArchived"));
         return dispatch::answer(list_case_documents(call.state(), job_id, include_archived));
       }},
      {"set_case_document_archived", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         auto archived = BRV_ARG(call.required<bool>("archived"));
         return dispatch::answer(
             set_case_document_archived(call.state(), op_id, id, version, archived));
       }},
      {"open_case_document", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(open_case_document(call.state(), call.app(), id));
       }},
      {"upload_case_document", Mode::async,
       [](Call& call) {
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         return dispatch::answer(upload_case_document(call.state(), call.app(), job_id));
       }},
      {"save_case_document", Mode::async,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(save_case_document(call.state(), call.app(), id));
       }},
      {"issued_document_pdf", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(issued_document_pdf(call.state(), id));
       }},
      {"get_document_settings", Mode::sync,
       [](Call& call) { return dispatch::answer(get_document_settings(call.state())); }},
      {"update_document_settings", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         // The one argument here that may be absent: it then arrives as an empty optional,
         // matching settings that have no version yet.
         auto expected = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         auto settings = BRV_ARG(call.required<DocumentSettings>("settings"));
         return dispatch::answer(update_document_settings(call.state(), op_id, expected, settings));
       }},
      {"choose_logo", Mode::async,
       [](Call& call) { return dispatch::answer(choose_logo(call.state(), call.app())); }},
      {"statistics_report", Mode::async,
       [](Call& call) {
         auto from = BRV_ARG(call.required<string>("from"));
         auto to = BRV_ARG(call.required<string>("to"));
         return dispatch::answer(statistics_report(call.state(), call.app(), from, to));
       }},
      {"stored_image", Mode::sync,
       [](Call& call) {
         auto sha256 = BRV_ARG(call.required<string>("sha256"));
         return dispatch::answer(stored_image(call.state(), sha256));
       }},
  };
}

}  // namespace brenvolta_desktop_lib::commands::documents
