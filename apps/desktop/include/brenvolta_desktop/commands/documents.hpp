#pragma once

// The commands of case documents and the document settings: listing,
// hiding, opening, saving and uploading case documents, reading and writing
// the document settings, choosing a logo and serving it; the statistics
// report; and the support of every command that renders a PDF (the
// settings and logo, the render error, the file name of a generated PDF).

#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/platform.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/render.hpp>
#include <brenvolta_store/store.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvolta_desktop_lib::commands::documents {

using brenvolta_core::CaseDocument;
using brenvolta_core::DocumentSettings;
using brenvolta_core::ImageRef;

// get_document_settings: {"settings", "version"}; the default settings and
// a null version while none were stored.
struct VersionedDocumentSettings {
  DocumentSettings settings;
  std::optional<std::uint64_t> version;
};
void to_json(nlohmann::ordered_json& out, const VersionedDocumentSettings& value);

// ---- Rendering support ------------------------------------------------------

// The document settings as stored, or the default settings while none are.
CommandResult<DocumentSettings> current_settings(brenvolta_store::Store& store,
                                                 const brenvolta_core::OperationContext& ctx);

// The logo the settings name, as the letterhead prints it: the stored file,
// read and checked, when the PDF carries it as it is or it has no more
// pixels than the letterhead's box needs (render::logo_print_box); else its
// JPEG copy scaled to fit that box, made once from the checked file and then
// kept with the report copies (queries::stored_image_for_print). None
// without touching the file store when no logo is set. A missing file, or
// one whose header the decoder refuses, fails (the document is not made
// without it); one damaged after its header fails too, unless its kept
// copy stands in, for then only the header is read.
CommandResult<std::optional<brenvolta_documents::build::Logo>> logo(
    brenvolta_store::Store& store, const DocumentSettings& settings);

// Kind "internal", code "pdf_render_failed", the render error's text; not
// logged.
CommandError render_error(const brenvolta_documents::render::RenderError& error);

// "{label}_{name}_{YYYY-MM-DD}.pdf" with every character other than ASCII
// letters and digits, "-" and non-ASCII letters and numbers (Unicode
// Alphabetic, Nd, Nl, No) replaced by one "_".
std::string file_name(std::string_view label, std::string_view name,
                      const brenvolta_core::CalendarDate& date);

// ---- Case documents ---------------------------------------------------------

CommandResult<std::vector<CaseDocument>> list_case_documents(state::AppState& state,
                                                             std::string_view job_id,
                                                             bool include_archived);
CommandResult<CaseDocument> set_case_document_archived(state::AppState& state,
                                                       std::string_view op_id, std::string_view id,
                                                       std::uint64_t version, bool archived);

// The reading step of opening and saving: the document and its checked
// bytes, read under the store lock, which is released on return.
CommandResult<std::pair<CaseDocument, std::vector<std::uint8_t>>> load_case_document_for_saving(
    state::AppState& state, const brenvolta_core::CaseDocumentId& id);

// Writes a copy into the documents cache folder ("documents" in the
// per-user cache folder of the application, owner-only), named by the
// document's id and the extension of its media type, and hands it to the
// opener. Changes nothing in the database.
CommandResult<void> open_case_document(state::AppState& state, platform::Platform& app,
                                       std::string_view id);

// The body of upload_case_document after its dialog: stores the picked file
// as a document and registers it for the job under a new operation id, with
// kind "upload", the file name as picked and, as title, the name without its
// last "." and what follows (the whole name when that would leave nothing).
CommandResult<CaseDocument> register_uploaded_document(state::AppState& state,
                                                       const std::filesystem::path& path,
                                                       std::string_view file_name,
                                                       std::string_view job_id);

// The asynchronous commands with their dialogs: a cancelled dialog answers
// null (none) and touches nothing.
CommandResult<std::optional<CaseDocument>> upload_case_document(state::AppState& state,
                                                                platform::Platform& app,
                                                                std::string_view job_id);
CommandResult<std::optional<std::string>> save_case_document(state::AppState& state,
                                                             platform::Platform& app,
                                                             std::string_view id);

// The PDF of an issued invoice or cancellation invoice as its case document:
// the one registered before when there is one (nothing is rendered again);
// otherwise built from the stored snapshot and the current logo, rendered,
// stored and registered under a new operation id, with the issued
// document's kind and job, the title "{label} {number}", the file name of
// the label, the number and the snapshot's issue date, and the source
// {"snapshot_sha256"}. Kind "not_found", code "issued_document" when there
// is no such document.
CommandResult<CaseDocument> issued_document_pdf(state::AppState& state, std::string_view id);

// ---- Generated case documents -----------------------------------------------

// The options of generate_case_document; only the estimate reads them.
// Read from {"tax_code", "note"} (null or missing for none) or a pair.
struct GenerateOptions {
  std::optional<std::string> tax_code;
  std::optional<std::string> note;
};
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, GenerateOptions& out);

// Loads the job, its customer and vehicle (a vehicle not found counts as
// none), the invoicing configuration (kind "rule", code
// "invoicing_not_configured" while none is stored), the document settings,
// the logo and the saved calculation; builds the document of `kind`, renders
// it, stores the PDF and registers it as a case document under `op`. The PDF
// is the same for the same records and day, so a retry with the same `op` is
// answered with the first document. Titles "{label} {job number}", for the
// estimate followed by " (Kalkulation V{version})"; file name of the label,
// the job number and the day. The estimate needs a saved calculation (rule
// "calculation_missing") and a tax code (validation "tax_code_required");
// its note is the options' note when it holds more than white space, else
// the settings' estimate note. The photo report embeds the job's visible
// photos as JPEGs scaled to fit 1,400 pixels. Invoice, cancellation,
// reminder and upload are refused (rule "document_source_mismatch", "not
// generated here").
CommandResult<CaseDocument> generate(brenvolta_store::Store& store,
                                     const brenvolta_core::OperationContext& ctx,
                                     const brenvolta_core::OperationId& op,
                                     const brenvolta_core::JobId& job_id,
                                     brenvolta_core::CaseDocumentKind kind,
                                     const GenerateOptions& options);
// Parses the ids ("invalid_id") before running generate under the write lock.
CommandResult<CaseDocument> generate_case_document(state::AppState& state, std::string_view op_id,
                                                   std::string_view job_id,
                                                   brenvolta_core::CaseDocumentKind kind,
                                                   const GenerateOptions& options);
// The command table's entry of generate_case_document.
dispatch::Command generate_command();

// ---- Document settings and logo -------------------------------------------

CommandResult<VersionedDocumentSettings> get_document_settings(state::AppState& state);
// A named logo must be in the file store, intact, before anything is written.
CommandResult<std::uint64_t> update_document_settings(state::AppState& state,
                                                      std::string_view op_id,
                                                      std::optional<std::uint64_t> expected_version,
                                                      const DocumentSettings& settings);
// Stores a picked image as a logo candidate; the settings stay as they are.
CommandResult<std::optional<ImageRef>> choose_logo(state::AppState& state, platform::Platform& app);
// The bytes of the current logo; kind "not_found", code "image" unless the
// settings name a logo with exactly this digest.
CommandResult<dispatch::Bytes> stored_image(state::AppState& state, std::string_view sha256);

// ---- Statistics report ------------------------------------------------------

// A rendered report with the file name proposed for it.
struct RenderedReport {
  std::vector<std::uint8_t> pdf;
  std::string file_name;  // "Auswertung {from} bis {to}.pdf", dates as YYYY-MM-DD
};

// Under the store lock: the statistics of the period as the statistics
// command computes them, the issuer of the invoicing configuration (kind
// "rule", code "invoicing_not_configured" while none is stored), the logo of
// the document settings and today's UTC date as creation date, rendered.
// Nothing is written.
CommandResult<RenderedReport> render_statistics_report(state::AppState& state,
                                                       std::string_view from, std::string_view to);

// Renders the report, then, outside the lock, asks where to save it ("Bericht
// speichern", filter "PDF"), writes it there and hands it to the opener
// (kind "io", code "open_failed" when that fails; the file stays). Answers
// the path, or none when the dialog is cancelled, in which case nothing is
// written.
CommandResult<std::optional<std::string>> statistics_report(state::AppState& state,
                                                            platform::Platform& app,
                                                            std::string_view from,
                                                            std::string_view to);

// The command table's entries of these commands.
std::vector<dispatch::Command> command_entries();

}  // namespace brenvolta_desktop_lib::commands::documents
