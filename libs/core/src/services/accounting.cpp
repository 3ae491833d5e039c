// The bookkeeping export: preparing, previewing and recording the CSV export
// of a period, and the update of the account mapping.
#include <brenvolta_core/accounting/reconciliation.hpp>
#include <brenvolta_core/accounting/rows.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/accounting.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/steps.hpp>
#include <map>

namespace brenvolta_core::services::accounting {

namespace acc = brenvolta_core::accounting;
using acc::CsvFormat;
using acc::ExportConfiguration;
using invoice::DocumentKind;
using invoice::IssuedDocument;

namespace {

constexpr std::string_view kExportOperation = "accounting_export.csv";

// The stored settings document read as T with its version, or none.
template <typename T>
Result<std::optional<std::pair<T, std::uint64_t>>> stored(ports::SettingsRepository& settings,
                                                          const OperationContext& ctx,
                                                          std::string_view key) {
  auto document = BRV_TRY(settings.get_setting(ctx.organization_id, key));
  // A missing document is a normal result and gives an empty optional; a failed read or a value
  // that cannot be read as T is an error.
  if (!document) return std::optional<std::pair<T, std::uint64_t>>();
  auto value = BRV_TRY(json::read_value<T>(document->value));
  return std::optional<std::pair<T, std::uint64_t>>(std::pair{std::move(value), document->version});
}

// Without a stored layout the default one is used and csv_format_version is not set; without a
// stored mapping both mapping fields keep their initial values. The versions therefore belong to
// stored documents only.
Result<ExportConfiguration> configuration_of(ports::SettingsRepository& settings,
                                             const OperationContext& ctx) {
  auto layout = BRV_TRY(stored<CsvFormat>(settings, ctx, kCsvFormatKey));
  auto mapping = BRV_TRY(account_mapping(settings, ctx));
  ExportConfiguration configuration;
  configuration.csv_format = layout ? std::move(layout->first) : CsvFormat::default_layout();
  if (layout) configuration.csv_format_version = layout->second;
  if (mapping) {
    configuration.account_mapping = std::move(mapping->first);
    configuration.account_mapping_version = mapping->second;
  }
  return configuration;
}

// The document each payment belongs to: one of the period's documents when
// it is among them, otherwise loaded by its id (and kept in `loaded`).
Result<std::vector<acc::rows::PaymentWithDocument>> pair_payments(
    const AccountingRepositories& repos, const OperationContext& ctx,
    const std::vector<IssuedDocument>& documents, const std::vector<Payment>& payments,
    std::map<IssuedDocumentId, IssuedDocument>& loaded) {
  std::map<IssuedDocumentId, const IssuedDocument*> in_period;
  for (const auto& document : documents) in_period.emplace(document.id, &document);
  std::vector<acc::rows::PaymentWithDocument> pairs;
  pairs.reserve(payments.size());
  for (const auto& payment : payments) {
    const IssuedDocument* document = nullptr;
    // Looks in the period's documents first, then among those already loaded, and only then in the
    // repository. Two payments on the same older invoice thus cause a single read.
    if (auto found = in_period.find(payment.document_id); found != in_period.end()) {
      document = found->second;
    } else if (auto kept = loaded.find(payment.document_id); kept != loaded.end()) {
      document = &kept->second;
    } else {
      auto read =
          BRV_TRY(repos.documents().get_issued_document(ctx.organization_id, payment.document_id));
      // A payment whose document is not found ends the whole pairing with an error, not just its
      // own entry.
      if (!read) return fail(not_found("issued_document", payment.document_id.to_string()));
      // std::map keeps its elements in place when others are inserted, so the address taken here
      // stays valid while loaded grows; a vector would not guarantee that.
      document = &loaded.emplace(payment.document_id, std::move(*read)).first->second;
    }
    // The pair holds pointers only, into payments and into documents or loaded, so these three
    // must outlive the result and must not be changed meanwhile.
    pairs.push_back({&payment, document});
  }
  return pairs;
}

}  // namespace

// Returns none when no mapping has been saved and applies no default. configuration_of reads
// through here too, so the export and other callers see the same setting.
Result<std::optional<std::pair<AccountMapping, std::uint64_t>>> account_mapping(
    ports::SettingsRepository& settings, const OperationContext& ctx) {
  return stored<AccountMapping>(settings, ctx, kAccountMappingKey);
}

// Shared by preview and execution, so both work out rows, totals and warnings the same way. An
// invalid request ends it before the first repository call. Problems found in the data land in
// out.validation of a successful result, which the caller has to check.
Result<PreparedExport> prepare(const AccountingRepositories& repos, const OperationContext& ctx,
                               const ExportRequest& request) {
  if (auto valid = request.validate(); !valid) {
    return fail(Error::validation(std::move(valid).error()));
  }
  PreparedExport out;
  out.configuration = BRV_TRY(configuration_of(repos.settings(), ctx));
  const std::string configuration_text = BRV_TRY(json::to_text(out.configuration));
  out.configuration_sha256 = acc::sha256_hex(configuration_text);

  auto& exports = repos.exports();
  const auto documents = BRV_TRY(exports.documents_issued_between(
      ctx.organization_id, request.period_from, request.period_to));
  std::vector<Payment> payments;
  // Without include_payments the list stays empty, which leaves pairs empty as well, so rows and
  // totals then rest on the documents alone.
  if (request.include_payments) {
    payments = BRV_TRY(exports.payments_received_between(ctx.organization_id, request.period_from,
                                                         request.period_to));
  }
  // Declared here and not inside pair_payments because pairs points into it until rows and totals
  // are done.
  std::map<IssuedDocumentId, IssuedDocument> loaded;
  const auto pairs = BRV_TRY(pair_payments(repos, ctx, documents, payments, loaded));

  auto built = BRV_TRY(acc::rows::build_rows(documents, pairs, out.configuration.account_mapping));
  // The totals are computed from documents and pairs, not from the rows, so verify_rows compares
  // two separate results. A failure there ends prepare with an error instead of adding a
  // validation entry.
  out.totals = BRV_TRY(acc::reconciliation::from_sources(documents, pairs));
  BRV_TRY(acc::reconciliation::verify_rows(out.totals, built.rows));
  out.validation = std::move(built.report);
  out.sources = std::move(built.sources);

  for (const auto& document : documents) {
    const auto& corrects = document.snapshot.corrects;
    // Only the cancellation of a document issued before the period gets the warning. For a period
    // starting on 1 April, cancelling an invoice of 31 March warns, while cancelling one of 1
    // April does not.
    if (document.kind == DocumentKind::Cancellation && corrects &&
        corrects->issue_date < request.period_from) {
      out.validation.warning("cancels_document_from_earlier_period",
                             acc::rows::document_source(document), corrects->document_number);
    }
  }

  std::vector<std::string> source_ids;
  source_ids.reserve(out.sources.size());
  for (const auto& source : out.sources) source_ids.push_back(source.source_id);
  out.previous_exports =
      BRV_TRY(exports.exports_containing(ctx.organization_id, acc::kProvider, source_ids));
  // Only a warning at this point, so a preview can still show it; execute_csv_export refuses such
  // an export unless the request confirms it.
  if (!out.previous_exports.empty()) {
    out.validation.warning("records_already_exported", std::nullopt,
                           std::to_string(out.previous_exports.size()) + " earlier export(s)");
  }

  out.content = out.configuration.csv_format.render(built.rows);
  out.file_name = acc::export_file_name(request);
  out.row_count = built.rows.size();
  return out;
}

// Returns a result even when validation holds errors, and gives the hash of the CSV in place of
// its text. The hash is computed as in execute_csv_export, so equal content gives an equal
// content_sha256.
Result<ExportPreview> preview_csv_export(const AccountingRepositories& repos,
                                         const OperationContext& ctx,
                                         const ExportRequest& request) {
  auto prepared = BRV_TRY(prepare(repos, ctx, request));
  return ExportPreview{request,
                       prepared.row_count,
                       std::move(prepared.totals),
                       std::move(prepared.validation),
                       std::move(prepared.previous_exports),
                       std::move(prepared.file_name),
                       acc::sha256_hex(prepared.content)};
}

Result<ExportManifest> execute_csv_export(const AccountingRepositories& repos,
                                          const OperationContext& ctx,
                                          const OperationId& operation_id,
                                          const ExportRequest& request) {
  const nlohmann::json operation_request{{"request", BRV_TRY(json::to_value(request))}};
  return idempotent(
      repos, ctx, operation_id, kExportOperation, operation_request,
      [&](const AccountingRepositories& r, const OperationContext& c) -> Result<ExportManifest> {
        // Prepares anew with the repositories and context handed to the lambda, not the outer
        // ones, and takes nothing from an earlier preview. The exported rows can therefore differ
        // from those previewed if the data has changed since.
        auto prepared = BRV_TRY(prepare(r, c, request));
        // The order of the checks decides which error is reported. confirm_reexport lifts only the
        // last refusal; validation errors and an empty export stop the run even when it is set.
        if (!prepared.validation.errors.empty()) return fail(Error::rule("export_has_errors"));
        if (prepared.row_count == 0) return fail(Error::rule("nothing_to_export"));
        if (!prepared.previous_exports.empty() && !request.confirm_reexport) {
          return fail(Error::rule("records_already_exported"));
        }

        ExportManifest manifest;
        manifest.id = AccountingExportId::new_id();
        manifest.organization_id = c.organization_id;
        manifest.provider = std::string(acc::kProvider);
        manifest.format_version = acc::kFormatVersion;
        manifest.request = request;
        // The moves empty parts of prepared, but content and previous_exports stay in place
        // because they are read further down.
        manifest.configuration = std::move(prepared.configuration);
        manifest.configuration_sha256 = std::move(prepared.configuration_sha256);
        manifest.validation = std::move(prepared.validation);
        manifest.totals = std::move(prepared.totals);
        manifest.row_count = prepared.row_count;
        manifest.sources = std::move(prepared.sources);
        manifest.file_name = std::move(prepared.file_name);
        manifest.content_sha256 = acc::sha256_hex(prepared.content);
        for (const auto& previous : prepared.previous_exports) {
          manifest.reexport_of.push_back(previous.id);
        }
        manifest.created_at = c.now;
        manifest.created_by = c.actor_id;
        manifest.device_id = c.device_id;

        // The repository receives the manifest together with the CSV text. The change recorded
        // afterwards is given the manifest with its content hash, not the text. An error at either
        // step is returned from the lambda.
        BRV_TRY(r.exports().insert_export(manifest, prepared.content));
        nlohmann::json reexport_of = nlohmann::json::array();
        for (const auto& id : manifest.reexport_of) reexport_of.push_back(id.to_string());
        nlohmann::json details{{"file_name", manifest.file_name},
                               {"reexport_of", std::move(reexport_of)},
                               {"rows", manifest.row_count}};
        auto change = BRV_TRY(Change::upsert(EntityType::accounting_export, manifest.id.to_string(),
                                             1, manifest, "exported", std::move(details)));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return manifest;
      });
}

// Writes under the key that account_mapping reads, so a later prepare picks the new mapping up.
// expected_version is passed on unchanged, also when it is empty.
Result<std::uint64_t> update_account_mapping(const AccountingRepositories& repos,
                                             const OperationContext& ctx,
                                             const OperationId& operation_id,
                                             std::optional<std::uint64_t> expected_version,
                                             const AccountMapping& mapping) {
  return update_settings_document(repos, ctx, operation_id, "account_mapping.update",
                                  kAccountMappingKey, "mapping", expected_version, mapping);
}

}  // namespace brenvolta_core::services::accounting
