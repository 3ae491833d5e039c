// The job operations: creation with its gap-free number, detail updates and
// status changes.
#include <fmt/format.h>

#include <brenvolta_core/services/jobs.hpp>

#include "record_operations.hpp"

namespace brenvolta_core::services::records {
namespace {

// The counter the job numbers are taken from.
constexpr std::string_view kJobSeries = "job";

// The stored prefix when the setting holds a JSON string (taken exactly as
// stored, an empty one too), else the default.
Result<std::string> job_number_prefix(ports::SettingsRepository& settings,
                                      const OperationContext& ctx) {
  auto stored = BRV_TRY(settings.get_setting(ctx.organization_id, kJobNumberPrefixKey));
  if (stored && stored->value.is_string()) return stored->value.get<std::string>();
  return std::string(kDefaultJobNumberPrefix);
}

Result<Change> job_change(const Job& job, std::string action, nlohmann::json details) {
  return Change::of_job(job, std::move(action), std::move(details));
}

// Whether the new data names another customer, vehicle or employee than the
// stored job (set where absent and absent where set count as changes).
bool references_change(const JobData& stored, const JobData& next) {
  return stored.customer_id != next.customer_id || stored.vehicle_id != next.vehicle_id ||
         stored.assigned_employee_id != next.assigned_employee_id;
}

}  // namespace

std::string format_job_number(std::string_view prefix, std::uint64_t number) {
  return fmt::format("{}{:05}", prefix, number);
}

Result<Job> create_job(const RecordRepositories& repos, const OperationContext& ctx,
                       const OperationId& operation_id, const JobData& data) {
  const auto request = BRV_TRY(detail::data_request(data));
  RecordRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, "job.create", request,
                    [&](const RecordRepositories& r, const OperationContext& c) -> Result<Job> {
                      BRV_TRY(check_job_references(r, c, data));
                      auto prefix = BRV_TRY(job_number_prefix(r.settings(), c));
                      // Taken before the data is validated: a failure below rolls the
                      // number back with the transaction.
                      auto number =
                          BRV_TRY(r.sequences().next_sequence_value(c.organization_id, kJobSeries));
                      auto job = Job::create(c, format_job_number(prefix, number), data);
                      if (!job) return fail(Error::validation(std::move(job).error()));
                      BRV_TRY(r.jobs().insert_job(*job));
                      auto change = BRV_TRY(job_change(*job, "created", nullptr));
                      BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
                      return std::move(*job);
                    });
}

Result<Job> update_job_details(const RecordRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const JobId& id,
                               std::uint64_t expected_version, const JobData& data) {
  const auto request = BRV_TRY(detail::update_request(id, expected_version, data));
  RecordRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "job.update_details", request,
      [&](const RecordRepositories& r, const OperationContext& c) -> Result<Job> {
        auto stored = BRV_TRY(load_job(r.jobs(), c, id));
        BRV_TRY(check_version("job", id.to_string(), expected_version, stored.meta.version));
        if (stored.status.is_frozen()) return fail(Error::rule("job_frozen"));
        // Unchanged references are not checked again: a job keeps working with
        // a customer, vehicle or employee archived after it was set.
        if (references_change(stored.data, data)) BRV_TRY(check_job_references(r, c, data));
        auto normalized = data.normalized();
        if (!normalized) return fail(Error::validation(std::move(normalized).error()));
        auto next = std::move(stored);
        next.data = std::move(*normalized);
        next.meta = next.meta.changed(c);
        BRV_TRY(r.jobs().update_job(next));
        auto change = BRV_TRY(job_change(next, "updated", nullptr));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return next;
      });
}

Result<Job> change_job_status(const RecordRepositories& repos, const OperationContext& ctx,
                              const OperationId& operation_id, const JobId& id,
                              std::uint64_t expected_version, JobStatus to) {
  nlohmann::json request = {
      {"expected_version", expected_version}, {"id", id.to_string()}, {"to", to.as_str()}};
  RecordRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "job.change_status", request,
      [&](const RecordRepositories& r, const OperationContext& c) -> Result<Job> {
        auto stored = BRV_TRY(load_job(r.jobs(), c, id));
        BRV_TRY(check_version("job", id.to_string(), expected_version, stored.meta.version));
        const JobStatus from = stored.status;
        if (!from.can_transition_to(to)) {
          return fail(
              Error::invalid_transition(std::string(from.as_str()), std::string(to.as_str())));
        }
        auto next = std::move(stored);
        next.status = to;
        if (to == JobStatus::Abgeschlossen) next.completed_at = c.now;
        if (to == JobStatus::InBearbeitung) next.completed_at.reset();
        next.meta = next.meta.changed(c);
        BRV_TRY(r.jobs().update_job(next));
        nlohmann::json details = {{"from", from.as_str()}, {"to", to.as_str()}};
        auto change = BRV_TRY(job_change(next, "status_changed", std::move(details)));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return next;
      });
}

}  // namespace brenvolta_core::services::records
