#pragma once

// The bookkeeping export services: preparing the CSV export of a period in
// memory, previewing it, recording it as the idempotent operation
// "accounting_export.csv", and the update of the account mapping
// ("account_mapping.update"). Preparing reads only; the recording and the
// update run in the caller's write transaction, and any failure leaves
// nothing of them once it rolls back.
#include <brenvolta_core/accounting/manifest.hpp>
#include <brenvolta_core/accounting/mapping.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brenvolta_core::services::accounting {

using brenvolta_core::accounting::AccountMapping;
using brenvolta_core::accounting::ExportManifest;
using brenvolta_core::accounting::ExportPreview;
using brenvolta_core::accounting::ExportRequest;

// The settings keys the export reads.
inline constexpr std::string_view kCsvFormatKey = "accounting.csv_format";
inline constexpr std::string_view kAccountMappingKey = "accounting.account_mapping";

// The repositories the accounting services use, borrowed from one open
// transaction that implements all of them.
class AccountingRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::IssuedDocumentRepository> &&
      std::derived_from<Tx, ports::AccountingRepository>
      AccountingRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx), operations_(tx), settings_(tx), documents_(tx), exports_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::IssuedDocumentRepository& documents() const { return documents_; }
  ports::AccountingRepository& exports() const { return exports_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::IssuedDocumentRepository& documents_;
  ports::AccountingRepository& exports_;
};

// An export built completely in memory; dropped after use.
struct PreparedExport {
  brenvolta_core::accounting::ExportConfiguration configuration;
  std::string configuration_sha256;
  brenvolta_core::accounting::ValidationReport validation;
  brenvolta_core::accounting::ReconciliationTotals totals;
  std::vector<brenvolta_core::accounting::SourceRef> sources;
  std::string content;
  std::vector<brenvolta_core::accounting::PreviousExport> previous_exports;
  std::string file_name;
  std::uint64_t row_count = 0;
};

// Prepares the export of the request, writing nothing: checks the period
// (Error::Validation), reads the CSV layout and the account mapping
// (Error::Serialization when a stored one does not read), the documents
// issued in the period and, when asked, the payments received in it with
// the document each belongs to (Error::NotFound "issued_document" when it
// is missing), builds, reconciles ("export_reconciliation_failed") and
// renders the rows, warns about cancellations of documents issued before
// the period and about earlier exports holding the same records.
Result<PreparedExport> prepare(const AccountingRepositories& repos, const OperationContext& ctx,
                               const ExportRequest& request);

// prepare, answered without configuration, sources and content.
Result<ExportPreview> preview_csv_export(const AccountingRepositories& repos,
                                         const OperationContext& ctx, const ExportRequest& request);

// The operation "accounting_export.csv" with the request {"request"}:
// prepares, refuses with Error::Rule "export_has_errors", "nothing_to_export"
// or "records_already_exported" (earlier exports without confirmation), in
// this order, then stores the manifest with the content, records the change
// (entity accounting_export, action "exported") and answers the manifest.
Result<ExportManifest> execute_csv_export(const AccountingRepositories& repos,
                                          const OperationContext& ctx,
                                          const OperationId& operation_id,
                                          const ExportRequest& request);

// The stored account mapping as stored, with its version; none while none
// was written. A stored document that does not read is
// Error::Serialization.
Result<std::optional<std::pair<AccountMapping, std::uint64_t>>> account_mapping(
    ports::SettingsRepository& settings, const OperationContext& ctx);

// The operation "account_mapping.update": normalizes the mapping
// (Error::Validation), writes it under "accounting.account_mapping" with the
// version check of the settings documents and answers the new version.
Result<std::uint64_t> update_account_mapping(const AccountingRepositories& repos,
                                             const OperationContext& ctx,
                                             const OperationId& operation_id,
                                             std::optional<std::uint64_t> expected_version,
                                             const AccountMapping& mapping);

}  // namespace brenvolta_core::services::accounting
