// The job's billing status: the one rule that moves a completed job between
// "abgeschlossen", "abgerechnet" and "bezahlt" as its invoices and payments
// change. Called by the operations that change them, inside their
// transaction and under their operation id.
#include <brenvolta_core/invoice/balance.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/steps.hpp>

namespace brenvolta_core::services::invoicing {

namespace {

bool is_billing_status(JobStatus status) {
  return status == JobStatus::Abgeschlossen || status == JobStatus::Abgerechnet ||
         status == JobStatus::Bezahlt;
}

// "abgeschlossen" without active invoices; "abgerechnet" as soon as one of
// them has money outstanding; "bezahlt" otherwise.
Result<JobStatus> billing_target(const InvoicingRepositories& repos, const OperationContext& ctx,
                                 const JobId& job_id) {
  const auto invoices =
      BRV_TRY(repos.documents().active_invoices_for_job(ctx.organization_id, job_id));
  if (invoices.empty()) return JobStatus(JobStatus::Abgeschlossen);
  for (const auto& id : invoices) {
    const auto invoice = BRV_TRY(repos.documents().get_issued_document(ctx.organization_id, id));
    if (!invoice) return fail(not_found("issued_document", id.to_string()));
    const auto paid = BRV_TRY(repos.payments().payments_total(ctx.organization_id, id));
    const auto cancellation = BRV_TRY(repos.documents().cancellation_of(ctx.organization_id, id));
    const auto balance = BRV_TRY(
        invoice::Balance::compute(invoice->snapshot.totals.gross, paid, cancellation.has_value()));
    if (balance.outstanding > Money::zero()) return JobStatus(JobStatus::Abgerechnet);
  }
  return JobStatus(JobStatus::Bezahlt);
}

}  // namespace

Result<void> sync_job_billing_status(const InvoicingRepositories& repos,
                                     const OperationContext& ctx, const OperationId& operation_id,
                                     const JobId& job_id) {
  auto job = BRV_TRY(load_job(repos.jobs(), ctx, job_id));
  if (!is_billing_status(job.status)) return {};
  const JobStatus target = BRV_TRY(billing_target(repos, ctx, job_id));
  if (target == job.status) return {};

  const JobStatus previous = job.status;
  job.status = target;
  job.meta.version += 1;
  job.meta.updated_at = ctx.now;
  job.meta.updated_by = ctx.actor_id;
  BRV_TRY(repos.jobs().update_job(job));
  nlohmann::json details{{"from", std::string(previous.as_str())},
                         {"reason", "billing"},
                         {"to", std::string(target.as_str())}};
  auto change = BRV_TRY(Change::of_job(job, "status_changed", std::move(details)));
  return record_change(repos.changes(), ctx, operation_id, std::move(change));
}

}  // namespace brenvolta_core::services::invoicing
