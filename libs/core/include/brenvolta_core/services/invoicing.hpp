#pragma once

// The invoicing services: invoice drafts (create, update, discard and the
// steps issuing shares with them) and the two settings documents of
// invoicing, "invoicing" (the configuration) and "line_templates". Every
// write is one idempotent operation inside the caller's write transaction
// (see services::idempotent); its request is hashed from the arguments as
// passed in, before any normalization. On any error the caller rolls back.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/invoice/templates.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/services/change.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brenvolta_core::services::invoicing {

// The repositories the invoicing services use, borrowed from one open
// transaction that implements all of them.
class InvoicingRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::CustomerRepository> &&
      std::derived_from<Tx, ports::JobRepository> &&
      std::derived_from<Tx, ports::InvoiceDraftRepository>
      InvoicingRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx), operations_(tx), settings_(tx), customers_(tx), jobs_(tx), drafts_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::IdempotencyLog& operations() const { return operations_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::CustomerRepository& customers() const { return customers_; }
  ports::JobRepository& jobs() const { return jobs_; }
  ports::InvoiceDraftRepository& drafts() const { return drafts_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::CustomerRepository& customers_;
  ports::JobRepository& jobs_;
  ports::InvoiceDraftRepository& drafts_;
};

// ---- Drafts -------------------------------------------------------------------

// The draft that may still change: Error::NotFound "invoice_draft" when
// missing, Error::Rule "draft_already_issued" when issued (checked before
// the version), Error::Conflict when its version is not `expected_version`.
Result<invoice::InvoiceDraft> load_open_draft(const InvoicingRepositories& repos,
                                              const OperationContext& ctx, const InvoiceDraftId& id,
                                              std::uint64_t expected_version);

// The customer must exist and be active ("customer_archived"); a named job
// must exist and not be cancelled ("job_cancelled"). Whether the job belongs
// to the customer, and whether it is archived, is not checked.
Result<void> check_draft_references(const InvoicingRepositories& repos, const OperationContext& ctx,
                                    const invoice::InvoiceDraftData& data);

// The upsert change of a draft: entity invoice_draft, the draft as payload,
// its version, details null.
Result<Change> draft_change(const invoice::InvoiceDraft& draft, std::string action);

// "invoice_draft.create", request {"data"}: references, then validation.
Result<invoice::InvoiceDraft> create_invoice_draft(const InvoicingRepositories& repos,
                                                   const OperationContext& ctx,
                                                   const OperationId& operation_id,
                                                   const invoice::InvoiceDraftData& data);

// "invoice_draft.update", request {"data", "expected_version", "id"}. The
// references are checked again only when the customer or the job changes.
// The normalized data replaces the whole data, also when nothing changed.
Result<invoice::InvoiceDraft> update_invoice_draft(const InvoicingRepositories& repos,
                                                   const OperationContext& ctx,
                                                   const OperationId& operation_id,
                                                   const InvoiceDraftId& id,
                                                   std::uint64_t expected_version,
                                                   const invoice::InvoiceDraftData& data);

// "invoice_draft.discard", request {"expected_version", "id"}: deletes the
// open draft's row and records a delete change at the version + 1.
Result<void> discard_invoice_draft(const InvoicingRepositories& repos, const OperationContext& ctx,
                                   const OperationId& operation_id, const InvoiceDraftId& id,
                                   std::uint64_t expected_version);

// ---- Settings -----------------------------------------------------------------

// The stored configuration and its version; Error::Rule
// "invoicing_not_configured" while none is stored; a stored document that
// does not read is Error::Serialization.
Result<std::pair<invoice::InvoicingConfig, std::uint64_t>> invoicing_config(
    ports::SettingsRepository& settings, const OperationContext& ctx);

// The stored templates and their version; an empty list and no version while
// none are stored.
Result<std::pair<invoice::LineTemplates, std::optional<std::uint64_t>>> line_templates(
    ports::SettingsRepository& settings, const OperationContext& ctx);

// "invoicing_config.update", request {"config", "expected_version"}:
// normalizes, stores under "invoicing" at the expected version and returns
// the new version.
Result<std::uint64_t> update_invoicing_config(const InvoicingRepositories& repos,
                                              const OperationContext& ctx,
                                              const OperationId& operation_id,
                                              std::optional<std::uint64_t> expected_version,
                                              const invoice::InvoicingConfig& config);

// "line_templates.update", request {"expected_version", "templates"}.
Result<std::uint64_t> update_line_templates(const InvoicingRepositories& repos,
                                            const OperationContext& ctx,
                                            const OperationId& operation_id,
                                            std::optional<std::uint64_t> expected_version,
                                            const invoice::LineTemplates& templates);

}  // namespace brenvolta_core::services::invoicing
