// Payment reminders: the settings, the next level, preparing a letter,
// issuing it and saving the settings.
#include <brenvolta_core/invoice/balance.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/documents.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/reminders.hpp>
#include <brenvolta_core/services/steps.hpp>
#include <string>

#include "record_text.hpp"

namespace brenvolta_core::services::reminders {

namespace {

using reminder::kReminderSettingsKey;
using reminder::TextValues;

// The name goes into the request hash and is compared with the stored operation's command.
// issue_payment_reminder and issued_under have to use the same one, or a reminder already issued
// would be answered as a mismatch.
constexpr std::string_view kIssueOperation = "payment_reminder.issue";

// Collects the values the letter text is rendered with. `data` may still lack its text, as
// prepare_reminder calls this before rendering. `fees` is the sum of earlier fees and the new one,
// which `data` holds only as two separate amounts.
TextValues text_values(const invoice::DocumentSnapshot& snapshot, const ReminderData& data,
                       Money fees) {
  TextValues values;
  values.customer = snapshot.recipient.name;
  values.invoice_number = data.invoice_number;
  values.invoice_date = reminder::date_text(data.invoice_date);
  // An invoice without a due date leaves this value at its default.
  if (data.invoice_due_date) values.due_date = reminder::date_text(*data.invoice_due_date);
  values.outstanding = data.outstanding.format_de();
  values.fees = fees.format_de();
  values.total = data.total.format_de();
  values.deadline = reminder::date_text(data.deadline);
  // Without bank details these four values keep their defaults; with them, a missing BIC or bank
  // name becomes an empty text.
  if (const auto& bank = snapshot.issuer.bank) {
    values.account_holder = bank->account_holder;
    values.iban = bank->iban;
    values.bic = bank->bic.value_or("");
    values.bank_name = bank->bank_name.value_or("");
  }
  values.company_name = snapshot.issuer.name;
  return values;
}

// The request object of "payment_reminder.issue".
Result<nlohmann::json> issue_request(const ReminderRequest& request, const ReminderData& printed,
                                     const DocumentFile& file) {
  // The file is part of the request, so the same reminder with another file hashes differently.
  // issued_under rebuilds this object from stored data, so a change to its keys changes the hash
  // of reminders already issued.
  return nlohmann::json{{"file", BRV_TRY(json::to_value(file))},
                        {"printed", BRV_TRY(json::to_value(printed))},
                        {"request", BRV_TRY(json::to_value(request))}};
}

// The body that idempotent runs: it checks that the printed data still holds, then stores the
// letter as a case document, then the reminder that refers to it. Each of the two records gets its
// own change under the same operation id.
Result<PaymentReminder> issue_body(const ReminderRepositories& repos, const OperationContext& ctx,
                                   const OperationId& operation_id, const ReminderRequest& request,
                                   const ReminderData& printed, const DocumentFile& file) {
  auto prepared = BRV_TRY(prepare_reminder(repos, ctx, request));
  // The letter was made before this call, so its data is computed again and compared. If a payment
  // of 5000 cents was recorded after printing, paid, outstanding and total differ and nothing is
  // written.
  if (prepared != printed) return fail(Error::rule("reminder_stale"));
  // The prepared data carries no invoice or job id, so the invoice is loaded again for them.
  const auto invoice = BRV_TRY(load_invoice(repos, ctx, request.invoice_id));

  NewCaseDocument input{
      .job_id = invoice.job_id,
      .issued_document_id = invoice.id,
      .kind = CaseDocumentKind::Reminder,
      .title = reminder::letter_title(prepared.level, prepared.invoice_number),
      .file_name = reminder::letter_file_name(prepared.level, prepared.invoice_number,
                                              prepared.reminder_date),
      .file = file,
      .source = {{"invoice_id", invoice.id.to_string()},
                 {"level", std::string(prepared.level.as_str())}},
  };
  auto document = CaseDocument::create(ctx, std::move(input));
  if (!document) return fail(Error::validation(std::move(document).error()));
  BRV_TRY(repos.case_documents().insert_case_document(*document));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id,
                        BRV_TRY(documents::document_change(*document, "added"))));

  // Needs the id of the document created above. `prepared` is moved from here, so title and file
  // name have to be built before this step.
  auto reminder =
      PaymentReminder::create(ctx, invoice.id, invoice.job_id, document->id, std::move(prepared));
  BRV_TRY(repos.reminders().insert_payment_reminder(reminder));
  // Amounts are in cents. The fee is this reminder's own, while the total includes the earlier
  // fees: 10000 outstanding, 500 from before and 500 now give fee 500 and total 11000.
  const nlohmann::json details{{"fee", reminder.data.fee.cents()},
                               {"invoice", reminder.data.invoice_number},
                               {"level", std::string(reminder.data.level.as_str())},
                               {"total", reminder.data.total.cents()}};
  // The reminder has just been inserted, so its change carries version 1.
  auto change = BRV_TRY(Change::upsert(EntityType::payment_reminder, reminder.id.to_string(), 1,
                                       reminder, "issued", details));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, std::move(change)));
  return reminder;
}

}  // namespace

// Returns the document only if it exists, is an invoice and has no cancellation, checked in that
// order, so the first unmet condition decides the error. Preparing and issuing both go through
// here and refuse the same documents.
Result<invoice::IssuedDocument> load_invoice(const ReminderRepositories& repos,
                                             const OperationContext& ctx,
                                             const IssuedDocumentId& invoice_id) {
  auto document = BRV_TRY(repos.documents().get_issued_document(ctx.organization_id, invoice_id));
  if (!document) return fail(not_found("issued_document", invoice_id.to_string()));
  if (document->kind != invoice::DocumentKind::Invoice) {
    return fail(Error::rule("reminder_needs_invoice"));
  }
  // A failed lookup is passed on as an error; a lookup that finds a cancellation refuses the
  // invoice.
  if (BRV_TRY(repos.documents().cancellation_of(ctx.organization_id, invoice_id))) {
    return fail(Error::rule("invoice_cancelled"));
  }
  return std::move(*document);
}

// An empty optional inside a successful result means that no level is left, which prepare_reminder
// turns into its own rule error. A failed result means that the lookup itself failed.
Result<std::optional<ReminderLevel>> next_reminder_level(
    ports::PaymentReminderRepository& reminders, const OperationContext& ctx,
    const IssuedDocumentId& invoice_id) {
  const auto issued = BRV_TRY(reminders.reminders_for_invoice(ctx.organization_id, invoice_id));
  if (issued.empty()) return std::optional<ReminderLevel>(ReminderLevel::Reminder);
  // The highest level is searched for, so the answer does not depend on the order in which the
  // repository lists the reminders.
  ReminderLevel highest = issued.front().data.level;
  for (const auto& r : issued) {
    if (r.data.level > highest) highest = r.data.level;
  }
  return highest.next();
}

// The second part is the version of the stored setting. It is empty when the defaults are returned
// because nothing is stored yet.
Result<std::pair<ReminderSettings, std::optional<std::uint64_t>>> reminder_settings(
    ports::SettingsRepository& settings, const OperationContext& ctx) {
  auto stored = BRV_TRY(settings.get_setting(ctx.organization_id, kReminderSettingsKey));
  if (!stored) return std::pair{ReminderSettings::defaults(), std::optional<std::uint64_t>()};
  // A stored value that cannot be read fails the call; the defaults stand in only for a missing
  // setting.
  auto read = BRV_TRY(json::read_value<ReminderSettings>(stored->value));
  return std::pair{std::move(read), std::optional<std::uint64_t>(stored->version)};
}

// Computes everything the letter shows and writes nothing. issue_body runs it a second time and
// expects an equal result, so it must depend only on the request and stored data; a value taken
// from the current time would make every printed letter stale.
Result<ReminderData> prepare_reminder(const ReminderRepositories& repos,
                                      const OperationContext& ctx, const ReminderRequest& request) {
  BRV_TRY(request.validate());
  const auto invoice = BRV_TRY(load_invoice(repos, ctx, request.invoice_id));
  const auto& snapshot = invoice.snapshot;
  const Money paid = BRV_TRY(repos.payments().payments_total(ctx.organization_id, invoice.id));
  const auto balance = BRV_TRY(invoice::Balance::compute(snapshot.totals.gross, paid, false));
  // Zero counts as settled too, so at least one cent has to be outstanding.
  if (balance.outstanding <= Money::from_cents(0)) return fail(Error::rule("invoice_settled"));

  const auto next = BRV_TRY(next_reminder_level(repos.reminders(), ctx, invoice.id));
  if (!next) return fail(Error::rule("reminder_levels_exhausted"));
  // Levels can be neither skipped nor repeated: the requested one must be exactly the next.
  if (request.level != *next) return fail(Error::rule("reminder_level_order"));
  // Without a due date the issue date takes its place. The reference day itself is not yet
  // overdue: with 10 March as reference, a reminder dated 10 March is refused and one dated 11
  // March passes.
  const CalendarDate reference = snapshot.due_date.value_or(snapshot.issue_date);
  if (request.reminder_date <= reference) return fail(Error::rule("invoice_not_overdue"));

  const auto issued =
      BRV_TRY(repos.reminders().reminders_for_invoice(ctx.organization_id, invoice.id));
  // With 10000 cents outstanding, two earlier fees of 500 and a new fee of 500, previous_fees is
  // 1000, fees 1500 and total 11500. Each sum is checked and a failure ends the preparation.
  Money previous_fees = Money::from_cents(0);
  for (const auto& r : issued) previous_fees = BRV_TRY(previous_fees.checked_add(r.data.fee));
  const Money fees = BRV_TRY(previous_fees.checked_add(request.fee));
  const Money total = BRV_TRY(balance.outstanding.checked_add(fees));

  ReminderData data{
      .level = request.level,
      .reminder_date = request.reminder_date,
      .deadline = request.deadline,
      .invoice_number = snapshot.document_number,
      .invoice_date = snapshot.issue_date,
      .invoice_due_date = snapshot.due_date,
      .recipient_name = snapshot.recipient.name,
      .invoice_gross = snapshot.totals.gross,
      .paid = paid,
      .outstanding = balance.outstanding,
      .previous_fees = previous_fees,
      .fee = request.fee,
      .total = total,
      .text = {},
  };
  // Rendered last, because text_values reads the amounts and dates from the filled `data`.
  data.text = reminder::render(record_text::trim(request.text), text_values(snapshot, data, fees));
  return data;
}

// Finds the reminder an operation id has already produced. The result is empty if the id is
// unknown, the reminder if the same request was issued under it, and a mismatch error if the id
// belongs to something else.
Result<std::optional<PaymentReminder>> issued_under(const ReminderRepositories& repos,
                                                    const OperationContext& ctx,
                                                    const OperationId& operation_id,
                                                    const ReminderRequest& request) {
  auto stored = BRV_TRY(repos.operations().find_operation(operation_id));
  if (!stored) return std::optional<PaymentReminder>();
  const auto mismatch = [&] { return fail(Error::idempotency_mismatch(operation_id.to_string())); };
  // Checked before the stored result is read, since the result of another command need not be a
  // reminder at all.
  if (stored->command != kIssueOperation || stored->organization_id != ctx.organization_id) {
    return mismatch();
  }
  // The stored reminder holds the data its letter was printed from, and its
  // case document the letter's file: with them the request hashes as it did
  // when the reminder was issued, if it is the same request.
  auto reminder = BRV_TRY(json::read_text<PaymentReminder>(stored->result));
  const auto letter = BRV_TRY(
      repos.case_documents().get_case_document(ctx.organization_id, reminder.case_document_id));
  if (!letter) return fail(not_found("case_document", reminder.case_document_id.to_string()));
  const auto request_object = BRV_TRY(issue_request(request, reminder.data, letter->file));
  if (BRV_TRY(hash_request(kIssueOperation, request_object)) != stored->request_hash) {
    return mismatch();
  }
  return std::optional<PaymentReminder>(std::move(reminder));
}

// The request is hashed with the printed data as the caller passed it, not with freshly prepared
// data. A repeated call therefore hashes the same even if payments have changed since.
Result<PaymentReminder> issue_payment_reminder(
    const ReminderRepositories& repos, const OperationContext& ctx, const OperationId& operation_id,
    const ReminderRequest& request, const ReminderData& printed, const DocumentFile& file) {
  const auto request_object = BRV_TRY(issue_request(request, printed, file));
  // idempotent takes this copy and hands repositories and a context to the body, which works with
  // those and not with `repos` and `ctx`.
  ReminderRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, kIssueOperation, request_object,
                    [&](const ReminderRepositories& r, const OperationContext& c) {
                      return issue_body(r, c, operation_id, request, printed, file);
                    });
}

// Returns the version of the setting after the write.
Result<std::uint64_t> update_reminder_settings(const ReminderRepositories& repos,
                                               const OperationContext& ctx,
                                               const OperationId& operation_id,
                                               std::optional<std::uint64_t> expected_version,
                                               const ReminderSettings& settings) {
  // Holds the settings as received, before normalization, so two spellings that normalize alike
  // still count as different requests. A missing expected version is written as null.
  const nlohmann::json request{
      {"expected_version",
       expected_version ? nlohmann::json(*expected_version) : nlohmann::json(nullptr)},
      {"settings", BRV_TRY(json::to_value(settings))}};
  ReminderRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "reminder_settings.update", request,
      [&](const ReminderRepositories& r, const OperationContext& c) -> Result<std::uint64_t> {
        // Only the normalized settings are stored; settings that fail here end as a validation
        // error before the write.
        auto normalized = settings.normalized();
        if (!normalized) return fail(Error::validation(std::move(normalized).error()));
        return put_config_setting(r, c, operation_id, kReminderSettingsKey, expected_version,
                                  *normalized);
      });
}

}  // namespace brenvolta_core::services::reminders
