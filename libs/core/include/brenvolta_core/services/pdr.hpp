#pragma once

// The PDR services: reading the PDR settings and the work catalogue, and the
// idempotent operations that store them and a job's calculation with its
// revisions. Every operation runs inside the caller's write transaction;
// any failure leaves nothing of it once the transaction rolls back.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/pdr/catalog.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/pdr/rates.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brenvolta_core::services::pdr {

// The settings documents of the PDR calculation.
inline constexpr std::string_view kPdrSettingsKey = "pdr.settings";
inline constexpr std::string_view kWorkCatalogKey = "pdr.work_catalog";

// The repositories the PDR services use, borrowed from one open transaction
// that implements all of them.
class PdrRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> &&
      std::derived_from<Tx, ports::SettingsRepository> &&
      std::derived_from<Tx, ports::JobRepository> &&
      std::derived_from<Tx, ports::JobCalculationRepository> &&
      std::derived_from<Tx, ports::InvoiceDraftRepository>
      PdrRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx), operations_(tx), settings_(tx), jobs_(tx), calculations_(tx), drafts_(tx) {}

  operator ports::ChangeLog&() const { return changes_; }
  operator ports::IdempotencyLog&() const { return operations_; }
  operator ports::SettingsRepository&() const { return settings_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::SettingsRepository& settings() const { return settings_; }
  ports::JobRepository& jobs() const { return jobs_; }
  ports::JobCalculationRepository& calculations() const { return calculations_; }
  ports::InvoiceDraftRepository& drafts() const { return drafts_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::SettingsRepository& settings_;
  ports::JobRepository& jobs_;
  ports::JobCalculationRepository& calculations_;
  ports::InvoiceDraftRepository& drafts_;
};

// A stored settings document read as its type, with its version.
template <typename T>
struct VersionedDocument {
  T value;
  std::optional<std::uint64_t> version;  // none while never stored
};

// "pdr.settings" read as PdrSettings; none while it is not stored. A stored
// document that does not read fails with Error::Serialization.
Result<std::optional<VersionedDocument<brenvolta_core::pdr::PdrSettings>>> pdr_settings(
    ports::SettingsRepository& settings, const OrganizationId& organization);

// "pdr.work_catalog" read as WorkCatalog; a catalogue without groups and no
// version while it is not stored.
Result<VersionedDocument<brenvolta_core::pdr::WorkCatalog>> work_catalog(
    ports::SettingsRepository& settings, const OrganizationId& organization);

// "pdr_settings.update", request {"expected_version", "settings"}: validates
// the settings and writes them under "pdr.settings" with the expected
// version (the setting's conflict otherwise), recording the change. Returns
// the new version.
Result<std::uint64_t> update_pdr_settings(const PdrRepositories& repos, const OperationContext& ctx,
                                          const OperationId& operation_id,
                                          std::optional<std::uint64_t> expected_version,
                                          const brenvolta_core::pdr::PdrSettings& settings);

// "work_catalog.update", request {"catalog", "expected_version"} (the
// catalogue as sent): stores the normalized catalogue.
Result<std::uint64_t> update_work_catalog(const PdrRepositories& repos, const OperationContext& ctx,
                                          const OperationId& operation_id,
                                          std::optional<std::uint64_t> expected_version,
                                          const brenvolta_core::pdr::WorkCatalog& catalog);

// "work_catalog.install_starter", request {}: appends the starter groups
// whose section the stored catalogue lacks, written at the version read in
// the same transaction; Error::Rule "catalog_not_empty" when none remains.
Result<std::uint64_t> install_starter_catalog(const PdrRepositories& repos,
                                              const OperationContext& ctx,
                                              const OperationId& operation_id);

// A saved calculation with the totals of its data.
struct SavedJobCalculation {
  brenvolta_core::pdr::JobCalculation calculation;
  brenvolta_core::pdr::CalculationTotals totals;
};

// "job_calculation.save", request {"data", "expected_version", "job_id"}
// (the data as sent). Checks in this order: the job exists ("job" not
// found), it is not frozen (Error::Rule "job_frozen"), the data normalizes,
// its totals compute, then the versions: with no stored calculation an
// expected version is "job_calculation" not found under the job's id; with
// one, the expected version (0 when none) must equal the stored one. Writes
// version 1 or stored + 1, appends its revision with the net total and
// records "saved". The stored result is the calculation alone.
//
// The totals come from inside the operation (on a replay they are computed
// again from the stored data in the same transaction), so a caller never
// learns of a failure after the save has committed.
Result<SavedJobCalculation> save_job_calculation(const PdrRepositories& repos,
                                                 const OperationContext& ctx,
                                                 const OperationId& operation_id,
                                                 const JobId& job_id,
                                                 std::optional<std::uint64_t> expected_version,
                                                 const brenvolta_core::pdr::CalculationData& data);

// "job_calculation.to_draft", request {"job_id", "tax_code"}: an open
// invoice draft from the job's saved calculation. Checks in this order: the
// job exists, it is not cancelled (Error::Rule "job_cancelled"), invoicing
// is configured, the tax code is configured (Error::Validation "tax_code"
// "unknown"), a calculation is saved ("calculation_missing"), its lines
// compute, there is at least one ("calculation_empty"). The service date is
// the job's repair end, else the UTC date of the operation. Records the
// draft's "created" with the calculation's version and id.
Result<invoice::InvoiceDraft> create_draft_from_calculation(const PdrRepositories& repos,
                                                            const OperationContext& ctx,
                                                            const OperationId& operation_id,
                                                            const JobId& job_id,
                                                            std::string_view tax_code);

}  // namespace brenvolta_core::services::pdr
