#pragma once

// The services of case documents and the document settings: reading the
// settings, and the idempotent operations that register a case document,
// write the settings and hide or restore a case document. Each operation
// runs inside the caller's write transaction; any failure leaves nothing of
// it once the transaction rolls back.
#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/services/change.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brenvolta_core::services::documents {

// The repositories the document services use, borrowed from one open
// transaction that implements all of them.
class DocumentRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::JobRepository> &&
      std::derived_from<Tx, ports::CaseDocumentRepository> &&
      std::derived_from<Tx, ports::IssuedDocumentRepository>
      DocumentRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx), operations_(tx), settings_(tx), jobs_(tx), documents_(tx), issued_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::JobRepository& jobs() const { return jobs_; }
  ports::CaseDocumentRepository& documents() const { return documents_; }
  ports::IssuedDocumentRepository& issued_documents() const { return issued_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::JobRepository& jobs_;
  ports::CaseDocumentRepository& documents_;
  ports::IssuedDocumentRepository& issued_;
};

// The stored document settings as stored (not normalized) with their
// version; none while they were never written. A stored document that does
// not read is Error::Serialization.
Result<std::optional<std::pair<DocumentSettings, std::uint64_t>>> document_settings(
    ports::SettingsRepository& settings, const OperationContext& ctx);

// The upsert change of a case document: entity case_document, its id and
// version, the document as payload, details {"kind", "sha256", "title"}.
Result<Change> document_change(const CaseDocument& document, std::string action);

// "case_document.register", request {"input"}: the named job must exist
// (archived ones too); a named issued document must exist ("issued_document"
// not found otherwise) and fit: kind
// "invoice" for an invoice, "cancellation" for a cancellation invoice, and
// the same job (both none or equal), else Error::Rule
// "document_source_mismatch"; without an issued document the kinds invoice,
// cancellation and reminder are refused the same way. Then
// CaseDocument::create, the insert and the change "added".
Result<CaseDocument> register_case_document(const DocumentRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            const NewCaseDocument& input);

// "document_settings.update", request {"expected_version", "settings"} with
// the settings as sent: normalizes them and writes them under
// "documents.settings" at the expected version (the setting's conflict
// otherwise), recording the change. Returns the new version.
Result<std::uint64_t> update_document_settings(const DocumentRepositories& repos,
                                               const OperationContext& ctx,
                                               const OperationId& operation_id,
                                               std::optional<std::uint64_t> expected_version,
                                               const DocumentSettings& settings);

// "case_document.set_archived", request {"archived", "expected_version",
// "id"}: the document must exist and hold the expected version; a document
// of an issued document cannot be hidden (Error::Rule
// "invoice_pdf_cannot_be_hidden"), restoring is always allowed. Writes the
// next version with archived_at set to the time or cleared, and records the
// change "archived" or "restored".
Result<CaseDocument> set_case_document_archived(const DocumentRepositories& repos,
                                                const OperationContext& ctx,
                                                const OperationId& operation_id,
                                                const CaseDocumentId& id,
                                                std::uint64_t expected_version, bool archived);

}  // namespace brenvolta_core::services::documents
