// Issuing invoices, cancelling them and copying them to new drafts, with the
// steps these operations share.
#include <brenvolta_core/invoice/calculation.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/steps.hpp>

#include "record_text.hpp"

namespace brenvolta_core::services::invoicing {

using invoice::CorrectedDocument;
using invoice::DocumentKind;
using invoice::DocumentSnapshot;
using invoice::InvoiceDraft;
using invoice::InvoiceDraftData;
using invoice::InvoicingConfig;
using invoice::IssuedDocument;
using invoice::NumberSeries;
using invoice::Recipient;
using invoice::VehicleSnapshot;

namespace {

// Issues invoices from drafts, cancels them with a negated counterpart, and copies them into new
// drafts. The public operations build the request and run issue_body, cancel_body or copy_body
// under idempotent. Issuing and cancelling share one path: check everything, draw a number, freeze
// all facts in a DocumentSnapshot, hash it through new_document, insert it, record the change and
// sync the job's billing status. Documents are only inserted here, never updated; a correction is
// a further document that points to the first. The order matters, because a number should be drawn
// only once the checks have passed.
constexpr std::size_t kMaxCancellationReason = 500;

// The next number of `series` for a document issued on `date`, drawn from
// the series' counter inside the caller's transaction.
Result<std::string> draw_number(const InvoicingRepositories& repos, const OperationContext& ctx,
                                const NumberSeries& series, const CalendarDate& date) {
  // The date picks the counter through counter_key and also goes into the formatted text, so both
  // calls must be given the same date.
  const auto value =
      BRV_TRY(repos.sequences().next_sequence_value(ctx.organization_id, series.counter_key(date)));
  return series.format(date, value);
}

Result<void> require_issue_content(const InvoiceDraft& draft) {
  ValidationErrors errors;
  // Both findings are collected before returning, so a draft with neither lines nor a service date
  // reports the two together.
  if (draft.data.lines.empty()) errors.add("lines", "required");
  if (!draft.data.service_date) errors.add("service_date", "required");
  return std::move(errors).into_result();
}

bool has_reverse_charge(const std::vector<invoice::TaxGroup>& groups) {
  for (const auto& group : groups) {
    if (group.treatment == invoice::TaxTreatment::reverse_charge) return true;
  }
  return false;
}

VehicleSnapshot vehicle_snapshot(const Vehicle& vehicle) {
  return {vehicle.data.make, vehicle.data.model, vehicle.data.registration_number,
          vehicle.data.vin};
}

// The job facts an invoice freezes: its number and its vehicle. The job must
// be completed ("abgeschlossen", "abgerechnet" or "bezahlt").
struct JobFacts {
  std::optional<std::string> job_number;
  std::optional<VehicleSnapshot> vehicle;
};

Result<JobFacts> job_facts(const InvoicingRepositories& repos, const OperationContext& ctx,
                           const std::optional<JobId>& job_id) {
  // An invoice without a job is allowed and simply freezes neither a job number nor a vehicle.
  if (!job_id) return JobFacts{};
  auto job = BRV_TRY(load_job(repos.jobs(), ctx, *job_id));
  if (job.status != JobStatus::Abgeschlossen && job.status != JobStatus::Abgerechnet &&
      job.status != JobStatus::Bezahlt) {
    return fail(Error::rule("job_not_completed"));
  }
  // The vehicle stays empty when the job has none. If the job names one that cannot be loaded,
  // issuing fails and does not leave the vehicle out.
  JobFacts facts{job.job_number, std::nullopt};
  if (job.data.vehicle_id) {
    auto vehicle = BRV_TRY(load_vehicle(repos.vehicles(), ctx, *job.data.vehicle_id));
    facts.vehicle = vehicle_snapshot(vehicle);
  }
  return facts;
}

Result<IssuedDocument> issue_body(const InvoicingRepositories& repos, const OperationContext& ctx,
                                  const OperationId& operation_id, const InvoiceDraftId& draft_id,
                                  std::uint64_t expected_version, const CalendarDate& issue_date) {
  auto draft = BRV_TRY(load_open_draft(repos, ctx, draft_id, expected_version));
  // Loaded once and used for the calculation, the number series, the issuer and the texts, so the
  // config_version in the snapshot fits all of them.
  auto [config, config_version] = BRV_TRY(invoicing_config(repos.settings(), ctx));
  BRV_TRY(check_issue_date(ctx, issue_date));
  // Must come before the snapshot is built, which reads the optional service date without testing
  // it.
  BRV_TRY(require_issue_content(draft));
  auto calculation = BRV_TRY(invoice::calculation::calculate(draft.data.lines, config));
  // A total of exactly 0.00 is refused as well as a negative one, for example when discounts use
  // up the whole amount.
  if (calculation.totals.gross <= Money::zero()) {
    return fail(Error::rule("invoice_total_not_positive"));
  }
  // Checked anew although saving the draft checked it too, because the customer may have changed
  // in between. The loaded record also supplies the recipient.
  const auto customer =
      BRV_TRY(require_active_customer(repos.customers(), ctx, draft.data.customer_id));
  auto recipient = BRV_TRY(recipient_of(customer));
  // A single reverse charge group among several is enough to demand the recipient's VAT id.
  if (has_reverse_charge(calculation.tax_groups) && !recipient.vat_id) {
    ValidationErrors errors;
    errors.add("recipient.vat_id", "required_for_reverse_charge");
    return fail(Error::validation(std::move(errors)));
  }
  // Has to run before the tax groups are moved into the snapshot, since it still reads them.
  auto tax_notes = invoice::calculation::collect_tax_notes(calculation.tax_groups, config);
  auto facts = BRV_TRY(job_facts(repos, ctx, draft.data.job_id));

  // Drawn after the checks above, so a draft that one of them refuses does not use up a number.
  auto number = BRV_TRY(draw_number(repos, ctx, config.invoice_series, issue_date));
  // The draft's own terms win whenever they are present, even at 0. With 14 days configured and 0
  // in the draft, the invoice is due on its issue date; with no value in the draft it is due 14
  // days later.
  const std::uint16_t terms = draft.data.payment_terms_days.value_or(config.payment_terms_days);

  // Issuer, recipient, job number, vehicle and texts are taken over by value, so later edits to
  // the configuration, customer or job do not reach the issued document.
  DocumentSnapshot snapshot{
      .schema_version = 1,
      .kind = DocumentKind::Invoice,
      .document_number = std::move(number),
      .issue_date = issue_date,
      .service_date = *draft.data.service_date,
      .due_date = issue_date.add_days(terms),
      .currency = "EUR",
      .issuer = config.issuer,
      .recipient = std::move(recipient),
      .job_number = std::move(facts.job_number),
      .vehicle = std::move(facts.vehicle),
      .lines = std::move(calculation.lines),
      .tax_groups = std::move(calculation.tax_groups),
      .totals = calculation.totals,
      .tax_notes = std::move(tax_notes),
      .customer_notes = draft.data.customer_notes,
      .closing_text = config.invoice_text,
      .corrects = std::nullopt,
      .cancellation_reason = std::nullopt,
      .config_version = config_version,
  };
  auto document =
      BRV_TRY(new_document(ctx, std::move(snapshot), draft.data.customer_id, draft.data.job_id));
  // Set afterwards because new_document starts without links. The hash covers the snapshot alone,
  // so this assignment does not affect it.
  document.draft_id = draft.id;

  BRV_TRY(repos.documents().insert_issued_document(document));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, document_change(document)));

  // The draft is kept and linked to its document. The new status makes load_open_draft refuse it
  // from now on, which rules out editing, discarding or issuing it again.
  draft.status = invoice::DraftStatus::Issued;
  draft.issued_document_id = document.id;
  draft.meta.version += 1;
  draft.meta.updated_at = ctx.now;
  draft.meta.updated_by = ctx.actor_id;
  BRV_TRY(repos.drafts().update_invoice_draft(draft));
  auto change = BRV_TRY(draft_change(draft, "issued"));
  // One issue leaves at least two changes under the same operation id, first that of the document
  // and then that of the draft.
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, std::move(change)));

  // Runs after the insert, so the new document is already in the repositories when the job's
  // status is worked out.
  if (document.job_id) {
    BRV_TRY(sync_job_billing_status(repos, ctx, operation_id, *document.job_id));
  }
  return document;
}

// Returns the trimmed text, which is what the snapshot stores. The length is taken after trimming
// and in characters as char_count counts them: 500 pass, 501 fail, and blanks at the ends do not
// count. A reason made only of blanks is treated as missing.
Result<std::string> checked_reason(const std::string& reason) {
  auto trimmed = record_text::trim(reason);
  ValidationErrors errors;
  if (trimmed.empty()) errors.add("reason", "required");
  if (record_text::char_count(trimmed) > kMaxCancellationReason)
    errors.add_too_long("reason", kMaxCancellationReason);
  BRV_TRY(std::move(errors).into_result());
  return trimmed;
}

Result<IssuedDocument> cancel_body(const InvoicingRepositories& repos, const OperationContext& ctx,
                                   const OperationId& operation_id,
                                   const IssuedDocumentId& document_id,
                                   const CalendarDate& issue_date, const std::string& reason) {
  const auto invoice = BRV_TRY(load_document(repos, ctx, document_id));
  if (invoice.kind != DocumentKind::Invoice) {
    return fail(Error::rule("only_invoices_can_be_cancelled"));
  }
  // The look-up yields a value that tests true when a cancellation exists, so an invoice can be
  // cancelled once. Cancellations themselves were already refused by the kind test above.
  if (BRV_TRY(repos.documents().cancellation_of(ctx.organization_id, invoice.id))) {
    return fail(Error::rule("document_already_cancelled"));
  }
  // Any total other than zero blocks the cancellation, so recorded payments have to balance out to
  // zero first.
  if (BRV_TRY(repos.payments().payments_total(ctx.organization_id, invoice.id)) != Money::zero()) {
    return fail(Error::rule("invoice_has_payments"));
  }
  auto trimmed = BRV_TRY(checked_reason(reason));
  BRV_TRY(check_issue_date(ctx, issue_date));
  const auto& original = invoice.snapshot;
  // The same day is allowed. For an invoice of 10 March, a cancellation dated 10 March passes and
  // one dated 9 March fails, even where check_issue_date would accept that day.
  if (issue_date < original.issue_date) return fail(Error::rule("cancellation_before_original"));
  auto [config, config_version] = BRV_TRY(invoicing_config(repos.settings(), ctx));
  // Amounts come from the frozen snapshot and are not calculated again, so a tax or price setting
  // changed since then cannot make the two documents differ in amount. A failure here still comes
  // before the number is drawn.
  auto negated = BRV_TRY(original.calculation().negated());

  auto number = BRV_TRY(draw_number(repos, ctx, config.cancellation_series, issue_date));
  // Combines two sources: the issuer, number series and config version are those of today, while
  // recipient, job, vehicle, lines and tax notes repeat the invoice. There is no due date, and the
  // invoice's own notes and closing text are left out.
  DocumentSnapshot snapshot{
      .schema_version = 1,
      .kind = DocumentKind::Cancellation,
      .document_number = std::move(number),
      .issue_date = issue_date,
      .service_date = original.service_date,
      .due_date = std::nullopt,
      .currency = original.currency,
      .issuer = std::move(config.issuer),
      .recipient = original.recipient,
      .job_number = original.job_number,
      .vehicle = original.vehicle,
      .lines = std::move(negated.lines),
      .tax_groups = std::move(negated.tax_groups),
      .totals = negated.totals,
      .tax_notes = original.tax_notes,
      .customer_notes = std::nullopt,
      .closing_text = std::nullopt,
      .corrects = CorrectedDocument{invoice.id, invoice.document_number, original.issue_date},
      .cancellation_reason = std::move(trimmed),
      .config_version = config_version,
  };
  auto cancellation =
      BRV_TRY(new_document(ctx, std::move(snapshot), invoice.customer_id, invoice.job_id));
  // The same id stands in the snapshot's corrects entry. That one is part of the hashed text,
  // while this field links the records outside it.
  cancellation.corrects_document_id = invoice.id;

  BRV_TRY(repos.documents().insert_issued_document(cancellation));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, document_change(cancellation)));
  // The job's billing status has to be worked out again, because one of its invoices now has a
  // counterpart.
  if (cancellation.job_id) {
    BRV_TRY(sync_job_billing_status(repos, ctx, operation_id, *cancellation.job_id));
  }
  return cancellation;
}

Result<InvoiceDraft> copy_body(const InvoicingRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id,
                               const IssuedDocumentId& document_id) {
  const auto document = BRV_TRY(load_document(repos, ctx, document_id));
  if (document.kind != DocumentKind::Invoice) {
    return fail(Error::rule("only_invoices_can_be_copied"));
  }
  // The payment terms stay empty, so the new invoice takes the terms configured when it is issued,
  // not those of the copied one.
  InvoiceDraftData data{
      .customer_id = document.customer_id,
      .job_id = document.job_id,
      .service_date = document.snapshot.service_date,
      .lines = {},
      .customer_notes = document.snapshot.customer_notes,
      .payment_terms_days = std::nullopt,
  };
  data.lines.reserve(document.snapshot.lines.size());
  // Only what a user enters for a line is copied. The calculated amounts stay behind and are
  // worked out again on issuing, with the configuration valid then.
  for (const auto& line : document.snapshot.lines) {
    data.lines.push_back(invoice::DraftLine{
        .description = line.description,
        .quantity = line.quantity,
        .unit = line.unit,
        .unit_price = line.unit_price,
        .discount_percent = line.discount_percent,
        .tax_code = line.tax_code,
    });
  }
  // The invoice may be old, so its customer and job have to pass the same checks as in a newly
  // entered draft. A job cancelled in the meantime makes the copy fail.
  BRV_TRY(check_draft_references(repos, ctx, data));
  auto draft = BRV_TRY(InvoiceDraft::create(ctx, std::move(data)));
  BRV_TRY(repos.drafts().insert_invoice_draft(draft));
  // Built directly and not through draft_change, which passes no details, so that the change can
  // name the source document.
  auto change =
      BRV_TRY(Change::of_record(EntityType::invoice_draft, draft, "created",
                                nlohmann::json{{"copied_from", document.id.to_string()}}));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, std::move(change)));
  return draft;
}

}  // namespace

// The look-up is bound to the context's organization, so the id of another organization's document
// gives the same not-found error as an unknown id.
Result<IssuedDocument> load_document(const InvoicingRepositories& repos,
                                     const OperationContext& ctx, const IssuedDocumentId& id) {
  auto found = BRV_TRY(repos.documents().get_issued_document(ctx.organization_id, id));
  if (!found) return fail(not_found("issued_document", id.to_string()));
  return std::move(*found);
}

// Accepts the context's date and one day to either side. If that date is 10 June, then 9, 10 and
// 11 June pass, and 8 and 12 June fail. When a neighbouring day cannot be formed, its side of the
// window is not tested.
Result<void> check_issue_date(const OperationContext& ctx, const CalendarDate& issue_date) {
  const auto today = ctx.now.date();
  const auto yesterday = today.add_days(-1);
  const auto tomorrow = today.add_days(1);
  if ((yesterday && issue_date < *yesterday) || (tomorrow && issue_date > *tomorrow)) {
    return fail(Error::rule("issue_date_not_today"));
  }
  return {};
}

// Builds the recipient from the customer's current data. All missing address parts are reported in
// one go, and the optional values are read only after that check has returned any errors.
Result<Recipient> recipient_of(const Customer& customer) {
  const auto& c = customer.data;
  ValidationErrors errors;
  if (!c.street) errors.add("recipient.street", "required_for_invoice");
  if (!c.postal_code) errors.add("recipient.postal_code", "required_for_invoice");
  if (!c.city) errors.add("recipient.city", "required_for_invoice");
  BRV_TRY(std::move(errors).into_result());
  // The customer's version is stored with the copied values, which shows the state they were taken
  // from. The company name is kept only for business customers, even if another kind of customer
  // has one on record.
  return Recipient{
      .customer_id = customer.id,
      .customer_version = customer.meta.version,
      .name = c.display_name(),
      .company_name = c.kind == CustomerKind::Business ? c.company_name : std::nullopt,
      .street = *c.street,
      .postal_code = *c.postal_code,
      .city = *c.city,
      .country_code = c.country_code,
      .vat_id = c.vat_id,
  };
}

// Wraps a finished snapshot in a record with a new id and the context's time, actor and device.
// Both links start empty, and the caller fills in the one that applies.
Result<IssuedDocument> new_document(const OperationContext& ctx, DocumentSnapshot snapshot,
                                    const CustomerId& customer_id,
                                    const std::optional<JobId>& job_id) {
  // The text is produced first because the snapshot is moved into the document below, and the hash
  // has to describe exactly that content.
  const auto text = BRV_TRY(snapshot.canonical_json());
  // Braced initializers run in order, so kind and number are read from the snapshot before it is
  // moved. Placing the snapshot field ahead of them would read from a moved-from object.
  IssuedDocument document{
      .id = IssuedDocumentId::new_id(),
      .organization_id = ctx.organization_id,
      .kind = snapshot.kind,
      .document_number = snapshot.document_number,
      .customer_id = customer_id,
      .job_id = job_id,
      .draft_id = std::nullopt,
      .corrects_document_id = std::nullopt,
      .snapshot = std::move(snapshot),
      .snapshot_sha256 = DocumentSnapshot::sha256_of(text),
      .issued_at = ctx.now,
      .issued_by = ctx.actor_id,
      .device_id = ctx.device_id,
  };
  return document;
}

Change document_change(const IssuedDocument& document) {
  auto payload = json::canonical(document);
  // The gross amount is written as whole cents, so 119.00 appears as 11900 and its cancellation as
  // -11900. The corrects key is present on every document and is null unless the link is set.
  nlohmann::json details{
      {"corrects", document.corrects_document_id
                       ? nlohmann::json(document.corrects_document_id->to_string())
                       : nlohmann::json(nullptr)},
      {"document_number", document.document_number},
      {"gross", document.snapshot.totals.gross.cents()},
      {"kind", std::string(document.kind.as_str())},
  };
  // The version is fixed at 1, since an issued document is recorded once and has no later edits.
  return Change{EntityType::issued_document,
                document.id.to_string(),
                payload ? std::move(*payload) : json::Canonical{},
                std::move(details),
                "issued",
                1,
                ChangeOperation::upsert};
}

Result<IssuedDocument> issue_invoice(const InvoicingRepositories& repos,
                                     const OperationContext& ctx, const OperationId& operation_id,
                                     const InvoiceDraftId& draft_id, std::uint64_t expected_version,
                                     const CalendarDate& issue_date) {
  // Holds the call's arguments and nothing about the draft's content. After the first run the
  // draft is already Issued, so a repeat has to be recognised by this request and would fail if
  // issue_body ran again.
  const nlohmann::json request{{"draft_id", draft_id.to_string()},
                               {"expected_version", expected_version},
                               {"issue_date", issue_date.to_string()}};
  InvoicingRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, "invoice.issue", request,
                    [&](const InvoicingRepositories& r, const OperationContext& c) {
                      return issue_body(r, c, operation_id, draft_id, expected_version, issue_date);
                    });
}

Result<IssuedDocument> cancel_invoice(const InvoicingRepositories& repos,
                                      const OperationContext& ctx, const OperationId& operation_id,
                                      const IssuedDocumentId& document_id,
                                      const CalendarDate& issue_date, std::string reason) {
  // The reason goes in as sent, before trimming. A repeat that differs only by a trailing blank is
  // therefore another request.
  const nlohmann::json request{{"document_id", document_id.to_string()},
                               {"issue_date", issue_date.to_string()},
                               {"reason", reason}};
  InvoicingRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, "invoice.cancel", request,
                    [&](const InvoicingRepositories& r, const OperationContext& c) {
                      return cancel_body(r, c, operation_id, document_id, issue_date, reason);
                    });
}

Result<InvoiceDraft> copy_document_to_draft(const InvoicingRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            const IssuedDocumentId& document_id) {
  // The document id is the only input, so the operation id alone separates a repeat from a wish
  // for a second copy: a new operation id creates another draft.
  const nlohmann::json request{{"document_id", document_id.to_string()}};
  InvoicingRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, "invoice.copy_to_draft", request,
                    [&](const InvoicingRepositories& r, const OperationContext& c) {
                      return copy_body(r, c, operation_id, document_id);
                    });
}

}  // namespace brenvolta_core::services::invoicing
