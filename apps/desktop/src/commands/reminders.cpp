/*
 * Serves the payment reminder commands: it lists an invoice's reminders, reads and updates the
 * settings, and previews or issues a letter. Preview and issue share `prepare_reminder`, but only
 * issuing goes on to render a PDF, store it and record the reminder. `command_entries` ties the
 * command names to these functions, reading the arguments from each call and wrapping the result
 * as an answer. The `to_json` functions give the combined results their JSON form.
 */
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/services/documents.hpp>
#include <brenvolta_core/services/reminders.hpp>
#include <brenvolta_desktop/commands/documents.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/reminders.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/render.hpp>
#include <brenvolta_store/queries/documents.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_desktop_lib::commands::reminders {

namespace {

namespace services = brenvolta_core::services::reminders;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::OperationContext;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

}  // namespace

void to_json(nlohmann::ordered_json& out, const InvoiceReminders& value) {
  out = nlohmann::ordered_json::object();
  out["reminders"] = nlohmann::ordered_json::array();
  for (const auto& reminder : value.reminders) {
    out["reminders"].push_back(brenvolta_core::json::to_ordered(reminder));
  }
  // The member is always present: null says that there is no next level, so a reader need not test
  // for a missing key.
  out["next_level"] = nullptr;
  if (value.next_level) out["next_level"] = brenvolta_core::json::to_ordered(*value.next_level);
}

void to_json(nlohmann::ordered_json& out, const VersionedReminderSettings& value) {
  out = nlohmann::ordered_json::object();
  out["settings"] = brenvolta_core::json::to_ordered(value.settings);
  // Null when the settings carry no version. `update_reminder_settings` takes an optional version
  // to match.
  out["version"] = nullptr;
  if (value.version) out["version"] = *value.version;
  // The defaults are sent whatever the current settings are, so a caller can compare the two or go
  // back to them without another command.
  out["defaults"] = brenvolta_core::json::to_ordered(ReminderSettings::defaults());
  out["placeholders"] = nlohmann::ordered_json::array();
  for (const auto& placeholder : brenvolta_core::reminder::kPlaceholders) {
    // As the target is an array, the two strings are added as a pair [token, description]. On an
    // object the same braces would add a member, so the array has to be set first.
    out["placeholders"].push_back(
        {std::string(placeholder.token), std::string(placeholder.description)});
  }
}

// Joins two reads: the reminders already on the invoice, and the level the service names as next.
// If either fails, the command returns that error and no partial answer.
CommandResult<InvoiceReminders> invoice_reminders(state::AppState& state, std::string_view id) {
  const auto invoice_id = BRV_CMD_TRY(parse_id<IssuedDocumentId>(id));
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<InvoiceReminders> {
        InvoiceReminders out;
        out.reminders = BRV_CMD_TRY(converted(brenvolta_store::queries::reminders_for_invoice(
            store, ctx.organization_id, invoice_id)));
        out.next_level = BRV_CMD_TRY(converted(store.read(
            [&](SqliteTx& tx) { return services::next_reminder_level(tx, ctx, invoice_id); })));
        return out;
      });
}

CommandResult<VersionedReminderSettings> get_reminder_settings(state::AppState& state) {
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<VersionedReminderSettings> {
        auto read = BRV_CMD_TRY(converted(
            store.read([&](SqliteTx& tx) { return services::reminder_settings(tx, ctx); })));
        // The service returns a pair, settings first and their optional version second.
        return VersionedReminderSettings{std::move(read.first), read.second};
      });
}

CommandResult<std::uint64_t> update_reminder_settings(state::AppState& state,
                                                      std::string_view op_id,
                                                      std::optional<std::uint64_t> expected_version,
                                                      const ReminderSettings& settings) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::uint64_t> {
        // The expected version is passed on unchanged, absent or not. Whatever the service reads
        // and writes for the update happens in this one transaction, and its number is the
        // command's answer.
        return converted(store.write([&](SqliteTx& tx) {
          return services::update_reminder_settings(tx, ctx, op, expected_version, settings);
        }));
      });
}

// Runs in a read transaction and takes no operation id, as it issues nothing. It prepares the data
// with the same call that issuing uses, so the preview shows what the letter would be built from.
CommandResult<ReminderData> preview_payment_reminder(state::AppState& state,
                                                     const ReminderRequest& request) {
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<ReminderData> {
        return converted(
            store.read([&](SqliteTx& tx) { return services::prepare_reminder(tx, ctx, request); }));
      });
}

CommandResult<PaymentReminder> issue_payment_reminder(state::AppState& state,
                                                      std::string_view op_id,
                                                      const ReminderRequest& request) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return state.with_write_ctx([&](Store& store,
                                  const OperationContext& ctx) -> CommandResult<PaymentReminder> {
    // A retry after a lost answer: its level is taken by now, so preparing
    // the letter again would refuse it as out of order.
    auto earlier = BRV_CMD_TRY(converted(
        store.read([&](SqliteTx& tx) { return services::issued_under(tx, ctx, op, request); })));
    // A repeated request gets the reminder issued the first time, without a second PDF or record.
    if (earlier) return std::move(*earlier);

    // Prepared once and used twice, for the PDF and for the record below, so the letter and the
    // stored reminder hold the same data.
    const auto printed = BRV_CMD_TRY(converted(
        store.read([&](SqliteTx& tx) { return services::prepare_reminder(tx, ctx, request); })));
    const auto invoice = BRV_CMD_TRY(converted(
        brenvolta_store::queries::issued_document(store, ctx.organization_id, request.invoice_id)));
    if (!invoice) {
      return fail(CommandError::make("not_found", "issued_document", "issued_document not found"));
    }
    const auto stored = BRV_CMD_TRY(converted(store.read([&](SqliteTx& tx) {
      return brenvolta_core::services::documents::document_settings(tx, ctx);
    })));
    // Without stored document settings the logo is looked up with default ones, so missing
    // settings alone do not stop the letter.
    const auto image = BRV_CMD_TRY(
        documents::logo(store, stored ? stored->first : brenvolta_core::DocumentSettings{}));
    // The letter is built from the invoice's stored snapshot, together with the prepared reminder
    // data and the logo.
    const auto built =
        brenvolta_documents::build::payment_reminder(invoice->snapshot, printed, image);
    // Rendering is done before the write transaction opens, so a failure here leaves no reminder
    // recorded and the transaction stays short.
    const auto pdf = brenvolta_documents::render::render_pdf(built.model, built.files);
    if (!pdf) return fail(documents::render_error(pdf.error()));
    // The file has to be stored first, because the record written next takes the result as its
    // reference to the PDF.
    const auto file = BRV_CMD_TRY(converted(brenvolta_store::queries::store_pdf(store, *pdf)));
    return converted(store.write([&](SqliteTx& tx) {
      return services::issue_payment_reminder(tx, ctx, op, request, printed, file);
    }));
  });
}

// The command names and argument keys here are the interface callers use, so renaming one breaks
// them. Argument keys are in camel case, such as "opId" for `op_id`.
std::vector<dispatch::Command> command_entries() {
  using dispatch::Call;
  using dispatch::Mode;
  using std::string;
  return {
      {"invoice_reminders", Mode::sync,
       [](Call& call) {
         // Kept as a local string because `invoice_reminders` takes only a view of it, which must
         // stay valid during the call.
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(invoice_reminders(call.state(), id));
       }},
      {"get_reminder_settings", Mode::sync,
       [](Call& call) { return dispatch::answer(get_reminder_settings(call.state())); }},
      {"update_reminder_settings", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         // May be left out, unlike the other two arguments; the absent value then reaches the
         // service as no expected version.
         auto expected = BRV_ARG(call.optional<std::uint64_t>("expectedVersion"));
         auto settings = BRV_ARG(call.required<ReminderSettings>("settings"));
         return dispatch::answer(update_reminder_settings(call.state(), op_id, expected, settings));
       }},
      {"preview_payment_reminder", Mode::sync,
       [](Call& call) {
         auto request = BRV_ARG(call.required<ReminderRequest>("request"));
         return dispatch::answer(preview_payment_reminder(call.state(), request));
       }},
      {"issue_payment_reminder", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto request = BRV_ARG(call.required<ReminderRequest>("request"));
         return dispatch::answer(issue_payment_reminder(call.state(), op_id, request));
       }},
  };
}

}  // namespace brenvolta_desktop_lib::commands::reminders
