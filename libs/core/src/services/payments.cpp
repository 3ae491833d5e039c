// Recording payments and reversing them.
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/steps.hpp>

namespace brenvolta_core::services::invoicing {

namespace {

// Every sum of a document's payments must stay an amount: refuses the one
// that would carry the total out of range, before anything is written.
Result<void> check_total_after(const InvoicingRepositories& repos, const OperationContext& ctx,
                               const Payment& payment) {
  // The stored total does not yet hold the new payment. Reversals are stored with negative
  // amounts, so a payment of 5000 cents and its reversal add up to 0 here.
  const Money total =
      BRV_TRY(repos.payments().payments_total(ctx.organization_id, payment.document_id));
  // The sum itself is dropped; only the failure of the addition matters, and it ends the
  // operation.
  BRV_TRY(total.checked_add(payment.amount));
  return {};
}

// Runs as the body of record_payment. Every refusal comes before the insert, and the job is synced
// last.
Result<Payment> record_body(const InvoicingRepositories& repos, const OperationContext& ctx,
                            const OperationId& operation_id, const PaymentInput& input) {
  const auto document = BRV_TRY(load_document(repos, ctx, input.document_id));
  if (document.kind != invoice::DocumentKind::Invoice) {
    return fail(Error::rule("payments_only_on_invoices"));
  }
  // A value here means that a cancellation exists for this invoice, which then takes no further
  // payments.
  if (BRV_TRY(repos.documents().cancellation_of(ctx.organization_id, document.id))) {
    return fail(Error::rule("document_cancelled"));
  }
  auto payment = BRV_TRY(Payment::record(ctx, input));
  BRV_TRY(check_total_after(repos, ctx, payment));
  BRV_TRY(repos.payments().insert_payment(payment));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, payment_change(payment, "recorded")));
  // Has to follow the insert, so that the stored payments already include this one. A document
  // without a job has no status to sync.
  if (document.job_id) {
    BRV_TRY(sync_job_billing_status(repos, ctx, operation_id, *document.job_id));
  }
  return payment;
}

// A reversal is a second payment with the negated amount that points to the original; the original
// row stays as it is. Reversing 5000 cents inserts -5000.
Result<Payment> reverse_body(const InvoicingRepositories& repos, const OperationContext& ctx,
                             const OperationId& operation_id, const PaymentId& payment_id,
                             const CalendarDate& reversed_on, const std::string& reason) {
  auto original = BRV_TRY(repos.payments().get_payment(ctx.organization_id, payment_id));
  if (!original) return fail(not_found("payment", payment_id.to_string()));
  // Keeps the chain one step deep: a payment and at most its reversal.
  if (original->reverses_payment_id) return fail(Error::rule("cannot_reverse_a_reversal"));
  // Without this check a second reversal of 5000 cents would pull the document's total down to
  // -5000.
  if (BRV_TRY(repos.payments().reversal_of(ctx.organization_id, original->id))) {
    return fail(Error::rule("payment_already_reversed"));
  }
  // The amount goes in with the original's sign and is negated only after Payment::record has
  // built the payment. The reason travels as the last field and comes back as the note.
  const PaymentInput input{original->document_id, original->amount,    original->method,
                           reversed_on,           original->reference, reason};
  auto reversal = BRV_TRY(Payment::record(ctx, input));
  // No note means that no usable reason was given. The error names "reason", the argument the
  // caller knows, not the note.
  if (!reversal.note) {
    ValidationErrors errors;
    errors.add("reason", "required");
    return fail(Error::validation(std::move(errors)));
  }
  reversal.amount = BRV_TRY(original->amount.checked_neg());
  reversal.reverses_payment_id = original->id;
  BRV_TRY(check_total_after(repos, ctx, reversal));

  BRV_TRY(repos.payments().insert_payment(reversal));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, payment_change(reversal, "reversed")));
  // Loaded only for its job. The kind and cancellation checks of record_body are not repeated, so
  // they do not stop a reversal.
  const auto document = BRV_TRY(load_document(repos, ctx, reversal.document_id));
  if (document.job_id) {
    BRV_TRY(sync_job_billing_status(repos, ctx, operation_id, *document.job_id));
  }
  return reversal;
}

}  // namespace

Change payment_change(const Payment& payment, std::string action) {
  auto payload = json::canonical(payment);
  // Negative for a reversal, since the amount is taken as stored.
  nlohmann::json details{{"amount", payment.amount.cents()},
                         {"document_id", payment.document_id.to_string()}};
  return Change{EntityType::payment,
                payment.id.to_string(),
                payload ? std::move(*payload) : json::Canonical{},
                std::move(details),
                std::move(action),
                1,
                ChangeOperation::upsert};
}

Result<Payment> record_payment(const InvoicingRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const PaymentInput& input) {
  auto input_value = BRV_TRY(json::to_value(input));
  const nlohmann::json request{{"input", std::move(input_value)}};
  InvoicingRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, "payment.record", request,
                    [&](const InvoicingRepositories& r, const OperationContext& c) {
                      return record_body(r, c, operation_id, input);
                    });
}

Result<Payment> reverse_payment(const InvoicingRepositories& repos, const OperationContext& ctx,
                                const OperationId& operation_id, const PaymentId& payment_id,
                                const CalendarDate& reversed_on, std::string reason) {
  // The reason is copied, not moved, because the body still needs it below.
  const nlohmann::json request{{"payment_id", payment_id.to_string()},
                               {"reason", reason},
                               {"reversed_on", reversed_on.to_string()}};
  InvoicingRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, "payment.reverse", request,
                    [&](const InvoicingRepositories& r, const OperationContext& c) {
                      return reverse_body(r, c, operation_id, payment_id, reversed_on, reason);
                    });
}

}  // namespace brenvolta_core::services::invoicing
