// The services of case documents and the document settings.
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/services/documents.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/steps.hpp>

#include "services/record_operations.hpp"

namespace brenvolta_core::services::documents {

using case_document::kDocumentSettingsKey;

namespace {

// Registers case documents, archives or restores them, and reads and replaces the document
// settings. Each write turns its arguments into a JSON request and passes it to idempotent
// together with a lambda that does the work. For case documents the lambda checks, writes the
// record and then records the change, all through the repositories it is handed. A failing step
// leaves the lambda at once, so the checks stand before the first write.
nlohmann::json version_value(std::optional<std::uint64_t> version) {
  if (!version) return nullptr;
  return *version;
}

// The kinds that only exist for an issued document.
bool needs_issued_document(CaseDocumentKind kind) {
  return kind == CaseDocumentKind::Invoice || kind == CaseDocumentKind::Cancellation ||
         kind == CaseDocumentKind::Reminder;
}

// Whether the input's kind and job fit the issued document it names: the
// PDF of an issued document carries its kind and its job.
Result<void> check_source(const DocumentRepositories& repos, const OperationContext& ctx,
                          const NewCaseDocument& input) {
  // Without an issued document the kind alone decides: an invoice, cancellation or reminder is
  // refused, and other kinds pass without a look-up.
  if (!input.issued_document_id) {
    if (needs_issued_document(input.kind)) return fail(Error::rule("document_source_mismatch"));
    return {};
  }
  auto issued = BRV_TRY(
      repos.issued_documents().get_issued_document(ctx.organization_id, *input.issued_document_id));
  if (!issued) return fail(not_found("issued_document", input.issued_document_id->to_string()));
  // The issued document dictates the kind. If it is a cancellation, an input of kind Invoice fails
  // below, and the same holds the other way round.
  const CaseDocumentKind fitting = issued->kind == invoice::DocumentKind::Cancellation
                                       ? CaseDocumentKind::Cancellation
                                       : CaseDocumentKind::Invoice;
  // Both job ids are optional and are compared as such: two absent ids match, but an absent id
  // against a present one is a mismatch.
  if (input.kind != fitting || input.job_id != issued->job_id) {
    return fail(Error::rule("document_source_mismatch"));
  }
  return {};
}

}  // namespace

// Nothing stored is a success with an empty optional, so callers can tell it from a failure. A
// stored value that cannot be read as DocumentSettings is an error and does not count as absent.
Result<std::optional<std::pair<DocumentSettings, std::uint64_t>>> document_settings(
    ports::SettingsRepository& settings, const OperationContext& ctx) {
  using Answer = std::optional<std::pair<DocumentSettings, std::uint64_t>>;
  auto stored = BRV_TRY(settings.get_setting(ctx.organization_id, kDocumentSettingsKey));
  if (!stored) return Answer();
  auto value = BRV_TRY(json::read_value<DocumentSettings>(stored->value));
  return Answer(std::pair{std::move(value), stored->version});
}

// Shared by registering and archiving, so both leave the same details in the change: kind, file
// hash and title. The action text is what tells them apart.
Result<Change> document_change(const CaseDocument& document, std::string action) {
  nlohmann::json details = {{"kind", std::string(document.kind.as_str())},
                            {"sha256", document.file.sha256},
                            {"title", document.title}};
  return Change::of_record(EntityType::case_document, document, std::move(action),
                           std::move(details));
}

Result<CaseDocument> register_case_document(const DocumentRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            const NewCaseDocument& input) {
  auto sent = BRV_TRY(json::to_value(input));
  const nlohmann::json request = {{"input", std::move(sent)}};
  // repos is const, so a copy is handed to idempotent. The lambda must work on the r and c it
  // receives, not on repos and ctx, so that its reads and writes go through what the runner passes
  // in.
  DocumentRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "case_document.register", request,
      [&](const DocumentRepositories& r, const OperationContext& c) -> Result<CaseDocument> {
        // The job is loaded only to prove that it can be found; the loaded record is dropped.
        if (input.job_id) BRV_TRY(load_job(r.jobs(), c, *input.job_id));
        BRV_TRY(check_source(r, c, input));
        auto created = CaseDocument::create(c, input);
        // The error from create holds field errors and not an Error, so it has to be wrapped here
        // and cannot pass through BRV_TRY.
        if (!created) return fail(Error::validation(std::move(created).error()));
        BRV_TRY(r.documents().insert_case_document(*created));
        auto change = BRV_TRY(document_change(*created, "added"));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        // The document is moved out last, because the insert and the change above still read it.
        return std::move(*created);
      });
}

Result<std::uint64_t> update_document_settings(const DocumentRepositories& repos,
                                               const OperationContext& ctx,
                                               const OperationId& operation_id,
                                               std::optional<std::uint64_t> expected_version,
                                               const DocumentSettings& settings) {
  auto sent = BRV_TRY(json::to_value(settings));
  // An absent expected version enters the request as JSON null. The key is thus present in both
  // cases, and a request without a version differs from one with version 0.
  const nlohmann::json request = {{"expected_version", version_value(expected_version)},
                                  {"settings", std::move(sent)}};
  DocumentRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "document_settings.update", request,
      [&](const DocumentRepositories& r, const OperationContext& c) -> Result<std::uint64_t> {
        // The request above carries the settings as sent, while the stored value is the normalized
        // form. Two inputs that normalize to the same settings are therefore still different
        // requests.
        auto normalized = settings.normalized();
        if (!normalized) return fail(Error::validation(std::move(normalized).error()));
        return put_config_setting(r, c, operation_id, kDocumentSettingsKey, expected_version,
                                  *normalized);
      });
}

Result<CaseDocument> set_case_document_archived(const DocumentRepositories& repos,
                                                const OperationContext& ctx,
                                                const OperationId& operation_id,
                                                const CaseDocumentId& id,
                                                std::uint64_t expected_version, bool archived) {
  const auto request = records::detail::archive_request(id, expected_version, archived);
  DocumentRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "case_document.set_archived", request,
      [&](const DocumentRepositories& r, const OperationContext& c) -> Result<CaseDocument> {
        auto stored = BRV_TRY(r.documents().get_case_document(c.organization_id, id));
        if (!stored) return fail(not_found("case_document", id.to_string()));
        // The version is compared before the archive rule, so a caller with an outdated version
        // hears about that first.
        BRV_TRY(
            check_version("case_document", id.to_string(), expected_version, stored->meta.version));
        // Only hiding is refused for a document that belongs to an issued one. Restoring such a
        // document passes this test.
        if (archived && stored->issued_document_id) {
          return fail(Error::rule("invoice_pdf_cannot_be_hidden"));
        }
        CaseDocument next = std::move(*stored);
        next.meta = next.meta.changed(c);
        // Set after meta has been replaced by changed(c), so the assignment lands on the new meta.
        // Archiving stamps the operation's time, also over an earlier one, and restoring clears
        // the field.
        next.meta.archived_at = archived ? std::optional<Timestamp>(c.now) : std::nullopt;
        BRV_TRY(r.documents().update_case_document(next));
        auto change = BRV_TRY(document_change(next, archived ? "archived" : "restored"));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return next;
      });
}

}  // namespace brenvolta_core::services::documents
