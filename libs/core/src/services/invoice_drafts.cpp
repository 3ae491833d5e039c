// The invoice draft operations and the steps issuing shares with them.
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/steps.hpp>

namespace brenvolta_core::services::invoicing {

using invoice::InvoiceDraft;
using invoice::InvoiceDraftData;

namespace {

// Creates, edits and discards invoice drafts, and holds the loading, reference checks and change
// building that issuing and copying use too. Each operation builds a JSON request from its
// arguments and runs its steps in a lambda under idempotent. Inside it, an existing draft is
// loaded through load_open_draft before anything is written, and the change is recorded after the
// write. Drafts stay editable only until their status becomes Issued.
constexpr std::string_view kEntity = "invoice_draft";

}  // namespace

Result<InvoiceDraft> load_open_draft(const InvoicingRepositories& repos,
                                     const OperationContext& ctx, const InvoiceDraftId& id,
                                     std::uint64_t expected_version) {
  auto found = BRV_TRY(repos.drafts().get_invoice_draft(ctx.organization_id, id));
  if (!found) return fail(not_found(kEntity, id.to_string()));
  // Tested before the version on purpose of the answer: issuing raises the version, so a caller
  // who still holds version 3 of a draft issued as version 4 learns that it is issued, not that
  // the version is old.
  if (found->status == invoice::DraftStatus::Issued) {
    return fail(Error::rule("draft_already_issued"));
  }
  BRV_TRY(check_version(kEntity, id.to_string(), expected_version, found->meta.version));
  return std::move(*found);
}

Result<void> check_draft_references(const InvoicingRepositories& repos, const OperationContext& ctx,
                                    const InvoiceDraftData& data) {
  // Only success matters here, and the returned customer is dropped. Issuing runs the same check
  // again, since the customer can change after the draft is saved.
  BRV_TRY(require_active_customer(repos.customers(), ctx, data.customer_id));
  // A draft without a job is valid. With one, the job must be found and must not be in status
  // Storniert; other statuses pass here, and issuing is stricter.
  if (data.job_id) {
    auto job = BRV_TRY(load_job(repos.jobs(), ctx, *data.job_id));
    if (job.status == JobStatus::Storniert) return fail(Error::rule("job_cancelled"));
  }
  return {};
}

Result<Change> draft_change(const InvoiceDraft& draft, std::string action) {
  return Change::of_record(EntityType::invoice_draft, draft, std::move(action), nullptr);
}

Result<InvoiceDraft> create_invoice_draft(const InvoicingRepositories& repos,
                                          const OperationContext& ctx,
                                          const OperationId& operation_id,
                                          const InvoiceDraftData& data) {
  auto data_value = BRV_TRY(json::to_value(data));
  const nlohmann::json request{{"data", std::move(data_value)}};
  InvoicingRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "invoice_draft.create", request,
      [&](const InvoicingRepositories& r, const OperationContext& c) -> Result<InvoiceDraft> {
        BRV_TRY(check_draft_references(r, c, data));
        // Built only after the references have passed. Unlike the create functions of some other
        // records, its error goes straight through BRV_TRY.
        auto draft = BRV_TRY(InvoiceDraft::create(c, data));
        BRV_TRY(r.drafts().insert_invoice_draft(draft));
        auto change = BRV_TRY(draft_change(draft, "created"));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return draft;
      });
}

Result<InvoiceDraft> update_invoice_draft(const InvoicingRepositories& repos,
                                          const OperationContext& ctx,
                                          const OperationId& operation_id, const InvoiceDraftId& id,
                                          std::uint64_t expected_version,
                                          const InvoiceDraftData& data) {
  auto data_value = BRV_TRY(json::to_value(data));
  // Id and expected version belong to the request, so using the same operation id with another
  // version is a different request.
  const nlohmann::json request{{"data", std::move(data_value)},
                               {"expected_version", expected_version},
                               {"id", id.to_string()}};
  InvoicingRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "invoice_draft.update", request,
      [&](const InvoicingRepositories& r, const OperationContext& c) -> Result<InvoiceDraft> {
        auto draft = BRV_TRY(load_open_draft(r, c, id, expected_version));
        // References are checked again only when the customer or the job changes. A draft whose
        // customer no longer passes the check can thus still have its lines or notes edited.
        if (data.customer_id != draft.data.customer_id || data.job_id != draft.data.job_id) {
          BRV_TRY(check_draft_references(r, c, data));
        }
        // Replaces the data as a whole without merging, so an optional field left out of the input
        // is gone from the draft afterwards.
        draft.data = BRV_TRY(data.normalized());
        // The version is raised before the update, so the repository receives the new number: a
        // draft loaded as version 3 is handed over as 4.
        draft.meta.version += 1;
        draft.meta.updated_at = c.now;
        draft.meta.updated_by = c.actor_id;
        BRV_TRY(r.drafts().update_invoice_draft(draft));
        auto change = BRV_TRY(draft_change(draft, "updated"));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return draft;
      });
}

Result<void> discard_invoice_draft(const InvoicingRepositories& repos, const OperationContext& ctx,
                                   const OperationId& operation_id, const InvoiceDraftId& id,
                                   std::uint64_t expected_version) {
  const nlohmann::json request{{"expected_version", expected_version}, {"id", id.to_string()}};
  InvoicingRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, "invoice_draft.discard", request,
                    [&](const InvoicingRepositories& r, const OperationContext& c) -> Result<void> {
                      auto draft = BRV_TRY(load_open_draft(r, c, id, expected_version));
                      // The draft is passed as loaded, with its version not raised.
                      BRV_TRY(r.drafts().delete_invoice_draft(draft));
                      // The record is gone, so the change carries only its id as payload and no
                      // details. Its version is one above the last stored one: discarding a draft
                      // at version 5 records version 6, which places the removal after all earlier
                      // changes of that draft.
                      Change change{EntityType::invoice_draft,
                                    id.to_string(),
                                    nlohmann::json{{"id", id.to_string()}},
                                    nullptr,
                                    "deleted",
                                    draft.meta.version + 1,
                                    ChangeOperation::remove};
                      return record_change(r.changes(), c, operation_id, std::move(change));
                    });
}

}  // namespace brenvolta_core::services::invoicing
