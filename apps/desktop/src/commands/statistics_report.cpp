// The statistics report of a period: rendered under the store lock, then
// saved where the user chooses and opened.
#include <fmt/format.h>

#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_desktop/commands/dialog_files.hpp>
#include <brenvolta_desktop/commands/documents.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/commands/workspace.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_desktop_lib::commands::documents {

using brenvolta_core::OperationContext;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// A failing step ends the callback with its own error, so a RenderedReport exists only when
// statistics, issuer data, logo and PDF all succeeded. The result is held in memory and nothing is
// written to disk here.
CommandResult<RenderedReport> render_statistics_report(state::AppState& state,
                                                       std::string_view from, std::string_view to) {
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<RenderedReport> {
        // Calls the form that takes store and context because this callback already runs inside
        // with_ctx; workspace::statistics would enter with_ctx a second time.
        const auto statistics = BRV_CMD_TRY(workspace::compute_statistics(store, ctx, from, to));
        const auto config = BRV_CMD_TRY(converted(store.read([&](SqliteTx& tx) {
          return brenvolta_core::services::invoicing::invoicing_config(tx, ctx);
        })));
        const auto settings = BRV_CMD_TRY(current_settings(store, ctx));
        const auto image = BRV_CMD_TRY(logo(store, settings));
        const auto built = brenvolta_documents::build::statistics_report(
            statistics, config.first.issuer, image, ctx.now.date());
        // Rendering needs the built model together with the files it refers to, so both come from
        // the same build result.
        auto pdf = brenvolta_documents::render::render_pdf(built.model, built.files);
        if (!pdf) return fail(render_error(pdf.error()));
        // The dates in the name come from the computed statistics, that is from the parsed period
        // and not from the raw arguments.
        return RenderedReport{std::move(*pdf),
                              fmt::format("Auswertung {} bis {}.pdf", statistics.from.to_string(),
                                          statistics.to.to_string())};
      });
}

CommandResult<std::optional<std::string>> statistics_report(state::AppState& state,
                                                            platform::Platform& app,
                                                            std::string_view from,
                                                            std::string_view to) {
  // with_ctx has returned by the time the dialog opens, so the store is not held while the user
  // picks a place.
  const auto report = BRV_CMD_TRY(render_statistics_report(state, from, to));
  const auto location = app.save_file(platform::DialogOptions{
      "Bericht speichern", report.file_name, platform::FileFilter{"PDF", {"pdf"}}});
  // No chosen location is a normal outcome: the caller gets an empty optional, not an error, and
  // no file is touched.
  if (!location) return std::optional<std::string>();
  const auto path = BRV_CMD_TRY(dialog_files::location_to_path(*location));
  // The PDF is complete before this point, so a rendering error cannot affect a file that already
  // exists at the chosen path.
  BRV_CMD_TRY(
      dialog_files::replace_file(path, report.pdf, dialog_files::ReplacedPermissions::kept));
  const auto shown = text::display(path);
  // The report is already saved here. If opening fails the command answers with open_failed, yet
  // the file stays where it was written.
  auto opened = app.open(shown);
  if (!opened) return fail(CommandError::make("io", "open_failed", std::move(opened).error()));
  return std::optional<std::string>(shown);
}

}  // namespace brenvolta_desktop_lib::commands::documents
