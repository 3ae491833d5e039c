// The PDR services: settings and catalogue documents, the starter catalogue
// install, and saving a job's calculation with its revision.
#include <algorithm>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/pdr/calculation_lines.hpp>
#include <brenvolta_core/pdr/starter_catalog.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_core/services/pdr.hpp>
#include <brenvolta_core/services/steps.hpp>

namespace brenvolta_core::services::pdr {

using brenvolta_core::pdr::CalculationData;
using brenvolta_core::pdr::CalculationTotals;
using brenvolta_core::pdr::JobCalculation;
using brenvolta_core::pdr::PdrSettings;
using brenvolta_core::pdr::WorkCatalog;

// A missing setting is a success with an empty optional, not an error. Otherwise the version comes
// along, for use as the expected version of a later update.
Result<std::optional<VersionedDocument<PdrSettings>>> pdr_settings(
    ports::SettingsRepository& settings, const OrganizationId& organization) {
  auto stored = BRV_TRY(settings.get_setting(organization, kPdrSettingsKey));
  if (!stored) return std::optional<VersionedDocument<PdrSettings>>();
  auto value = BRV_TRY(json::read_value<PdrSettings>(stored->value));
  return std::optional<VersionedDocument<PdrSettings>>(
      VersionedDocument<PdrSettings>{std::move(value), stored->version});
}

// Unlike pdr_settings, this hands back an empty catalogue when nothing is stored. Only the absent
// version then tells it apart from a stored catalogue that is empty.
Result<VersionedDocument<WorkCatalog>> work_catalog(ports::SettingsRepository& settings,
                                                    const OrganizationId& organization) {
  auto stored = BRV_TRY(settings.get_setting(organization, kWorkCatalogKey));
  if (!stored) return VersionedDocument<WorkCatalog>{WorkCatalog{}, std::nullopt};
  auto value = BRV_TRY(json::read_value<WorkCatalog>(stored->value));
  return VersionedDocument<WorkCatalog>{std::move(value), stored->version};
}

Result<std::uint64_t> update_pdr_settings(const PdrRepositories& repos, const OperationContext& ctx,
                                          const OperationId& operation_id,
                                          std::optional<std::uint64_t> expected_version,
                                          const PdrSettings& settings) {
  auto sent = BRV_TRY(json::to_value(settings));
  // The expected version is part of the request, so the same settings sent against another version
  // make a different request.
  const nlohmann::json request = {{"expected_version", expected_version_value(expected_version)},
                                  {"settings", std::move(sent)}};
  PdrRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "pdr_settings.update", request,
      [&](const PdrRepositories& r, const OperationContext& c) -> Result<std::uint64_t> {
        // Validated inside the body, so a replay, which does not run it, returns its stored result
        // without validating again.
        auto errors = settings.validate();
        if (!errors.empty()) return fail(Error::validation(std::move(errors)));
        return put_config_setting(r, c, operation_id, kPdrSettingsKey, expected_version, settings);
      });
}

Result<std::uint64_t> update_work_catalog(const PdrRepositories& repos, const OperationContext& ctx,
                                          const OperationId& operation_id,
                                          std::optional<std::uint64_t> expected_version,
                                          const WorkCatalog& catalog) {
  auto sent = BRV_TRY(json::to_value(catalog));
  // The request holds the catalogue as it was sent, while the body stores the normalized form.
  const nlohmann::json request = {{"catalog", std::move(sent)},
                                  {"expected_version", expected_version_value(expected_version)}};
  PdrRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "work_catalog.update", request,
      [&](const PdrRepositories& r, const OperationContext& c) -> Result<std::uint64_t> {
        auto normalized = catalog.normalized();
        if (!normalized) return fail(Error::validation(std::move(normalized).error()));
        return put_config_setting(r, c, operation_id, kWorkCatalogKey, expected_version,
                                  *normalized);
      });
}

// Adds the starter groups to whatever catalogue is stored, or to an empty one. It takes no
// arguments of its own, hence the empty request object.
Result<std::uint64_t> install_starter_catalog(const PdrRepositories& repos,
                                              const OperationContext& ctx,
                                              const OperationId& operation_id) {
  PdrRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "work_catalog.install_starter", nlohmann::json::object(),
      [&](const PdrRepositories& r, const OperationContext& c) -> Result<std::uint64_t> {
        // Read inside the body so that the merged value and the version passed on below come from
        // the same read. With nothing stored the version is absent, and the write is made on that
        // assumption.
        auto current = BRV_TRY(work_catalog(r.settings(), c.organization_id));
        auto merged =
            BRV_TRY(brenvolta_core::pdr::catalog::with_starter_groups(std::move(current.value)));
        return put_config_setting(r, c, operation_id, kWorkCatalogKey, current.version, merged);
      });
}

namespace {

// Whether the normalized data `normalized` has the JSON text of the data
// `sent`. Data compares by value, and normalizing rescales the item
// quantities (1.50 becomes 1.5, equal in value): their digits must match too.
// Everything else normalizing changes is text, which compares exactly.
bool writes_alike(const CalculationData& normalized, const CalculationData& sent) {
  // The value comparison runs first and settles most differences; the digits are compared only for
  // data already equal. A sent 1.50 normalized to 1.5 passes the first test and fails the second,
  // so the sent text is not reused.
  return normalized == sent &&
         std::ranges::equal(normalized.items, sent.items, [](const auto& a, const auto& b) {
           return a.quantity.to_string() == b.quantity.to_string();
         });
}

}  // namespace

// Creates the job's calculation or replaces the stored one, and appends a revision either way. The
// result pairs the calculation with its totals, which idempotent does not hand back and which are
// therefore kept beside it.
Result<SavedJobCalculation> save_job_calculation(const PdrRepositories& repos,
                                                 const OperationContext& ctx,
                                                 const OperationId& operation_id,
                                                 const JobId& job_id,
                                                 std::optional<std::uint64_t> expected_version,
                                                 const CalculationData& data) {
  // The data's canonical text is written once, for the request and, when
  // normalizing changes nothing, for the change's payload.
  const auto sorted_data = json::canonical_text(data);
  // Generic because it is called with the ready text or with the data itself. The field names are
  // in alphabetical order, the order nlohmann::json objects keep by default.
  const auto request_of = [&](const auto& data_value) {
    return canonical_request([&](auto& out) {
      out.field("data", data_value);
      out.field("expected_version", expected_version);
      out.field("job_id", job_id);
    });
  };
  // If the canonical text could not be written, the data itself is passed instead, and a failure
  // to write it then ends the call here, before the transaction.
  const auto request_text =
      BRV_TRY(sorted_data ? request_of(json::RawText{*sorted_data}) : request_of(data));
  // Filled by the body through the lambda's reference capture. Still empty after idempotent means
  // that the body did not run.
  std::optional<CalculationTotals> totals;
  PdrRepositories tx = repos;
  auto saved = BRV_TRY(idempotent(
      tx, ctx, operation_id, "job_calculation.save", request_text,
      [&](const PdrRepositories& r, const OperationContext& c) -> Result<WithText<JobCalculation>> {
        const JobStatus status = BRV_TRY(load_job_status(r.jobs(), c, job_id));
        if (status.is_frozen()) return fail(Error::rule("job_frozen"));
        auto normalized = data.normalized();
        if (!normalized) return fail(Error::validation(std::move(normalized).error()));
        // Computed before the first write, so data that cannot be calculated is never stored. The
        // replay path at the end relies on this.
        totals = BRV_TRY(brenvolta_core::pdr::calculate(*normalized));

        auto stored =
            BRV_TRY(r.calculations().get_job_calculation_to_replace(c.organization_id, job_id));
        JobCalculation written;
        // No stored calculation and no expected version means create. A caller who expects a
        // version believes that a calculation exists, so for them its absence is an error.
        if (!stored) {
          if (expected_version) return fail(not_found("job_calculation", job_id.to_string()));
          written = JobCalculation::create(c, job_id, std::move(*normalized));
        } else {
          // A missing expected version counts as 0: with version 3 stored, 0 is compared with 3
          // and the save is refused instead of silently replacing the calculation.
          BRV_TRY(check_version("job_calculation", stored->id.to_string(),
                                expected_version.value_or(0), stored->meta.version));
          written = stored->saved(c, std::move(*normalized));
        }
        // The data's own text, written once for the row, its revision and
        // the stored result.
        const std::string data_text = BRV_TRY(json::written_text(written.data));
        // From here on only written.data is valid, as the normalized data was moved into it. The
        // stored calculation was not moved from and still decides between update and insert.
        BRV_TRY(stored ? r.calculations().update_job_calculation(written, data_text)
                       : r.calculations().insert_job_calculation(written, data_text));
        // Runs for a first save and for a replacement alike, with the same text as the row, so the
        // two cannot differ in their digits.
        BRV_TRY(
            r.calculations().append_calculation_revision(written, totals->net_total, data_text));
        nlohmann::json details = {{"job_id", job_id.to_string()},
                                  {"net_total", totals->net_total.cents()}};
        // The canonical text made from the sent data may stand in only if it exists and the stored
        // data would be written the same way. Otherwise the calculation is serialized anew.
        auto payload = BRV_TRY(sorted_data && writes_alike(written.data, data)
                                   ? brenvolta_core::pdr::canonical_with_data(written, *sorted_data)
                                   : json::canonical(written));
        BRV_TRY(record_change(r.changes(), c, operation_id,
                              Change::of_record(EntityType::job_calculation, written,
                                                std::move(payload), "saved", std::move(details))));
        // Must be built before the return moves the calculation away.
        auto text = BRV_TRY(brenvolta_core::pdr::written_text_with_data(written, data_text));
        return WithText<JobCalculation>{std::move(written), std::move(text)};
      }));
  // A replay did not run the body: its totals come from the stored data,
  // which computed when it was saved.
  if (!totals) totals = BRV_TRY(brenvolta_core::pdr::calculate(saved.value.data));
  // The totals are set on both paths by now, by the body or by the replay calculation above.
  return SavedJobCalculation{std::move(saved.value), std::move(*totals)};
}

// Turns the saved calculation into invoice lines under one tax code and stores them as a new
// draft. The calculation itself is only read.
Result<invoice::InvoiceDraft> create_draft_from_calculation(const PdrRepositories& repos,
                                                            const OperationContext& ctx,
                                                            const OperationId& operation_id,
                                                            const JobId& job_id,
                                                            std::string_view tax_code) {
  // The tax code is a view, so the request takes its own copy of the text.
  const nlohmann::json request = {{"job_id", job_id.to_string()},
                                  {"tax_code", std::string(tax_code)}};
  PdrRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "job_calculation.to_draft", request,
      [&](const PdrRepositories& r, const OperationContext& c) -> Result<invoice::InvoiceDraft> {
        auto job = BRV_TRY(load_job(r.jobs(), c, job_id));
        // Only a cancelled job is refused; is_frozen, which blocks saving a calculation, is not
        // asked here.
        if (job.status == JobStatus::Storniert) return fail(Error::rule("job_cancelled"));
        auto config = BRV_TRY(invoicing::invoicing_config(r.settings(), c));
        // Checked against the configured codes before the calculation is loaded, so an unknown
        // code is reported as an error of that field even when the calculation is missing too.
        if (!config.first.tax_code(tax_code)) {
          ValidationErrors errors;
          errors.add("tax_code", "unknown");
          return fail(Error::validation(std::move(errors)));
        }
        auto calculation = BRV_TRY(r.calculations().get_job_calculation(c.organization_id, job_id));
        // A job without a calculation and a calculation that yields no lines give different
        // errors, so the caller can tell them apart.
        if (!calculation) return fail(Error::rule("calculation_missing"));
        auto lines = BRV_TRY(brenvolta_core::pdr::calculation_lines(calculation->data, tax_code));
        if (lines.empty()) return fail(Error::rule("calculation_empty"));

        invoice::InvoiceDraftData data;
        data.customer_id = job.data.customer_id;
        data.job_id = job_id;
        // The end of the repair if the job has one, else the day of the operation. For a repair
        // that ended three days before the call, the earlier day is used.
        data.service_date = job.data.case_details.repair_end.value_or(c.now.date());
        data.lines = std::move(lines);
        auto draft = BRV_TRY(invoice::InvoiceDraft::create(c, std::move(data)));
        BRV_TRY(r.drafts().insert_invoice_draft(draft));
        // Records which calculation, at which version, the lines were taken from. They are a copy,
        // and a later save through save_job_calculation does not touch the draft.
        nlohmann::json details = {{"calculation_version", calculation->meta.version},
                                  {"from_calculation", calculation->id.to_string()}};
        auto change = BRV_TRY(
            Change::of_record(EntityType::invoice_draft, draft, "created", std::move(details)));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return draft;
      });
}

}  // namespace brenvolta_core::services::pdr
