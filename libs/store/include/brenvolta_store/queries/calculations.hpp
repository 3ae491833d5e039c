#pragma once

// The saved PDR calculation of a job and its revision history, as the case
// page reads them.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/store.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_store::queries {

// One saved version of a calculation.
struct CalculationRevision {
  std::uint64_t version = 0;
  brenvolta_core::Money net_total;  // the net total when it was saved
  brenvolta_core::Timestamp saved_at;
  std::string display_name;  // of the actor who saved it

  friend bool operator==(const CalculationRevision&, const CalculationRevision&) = default;
};

// The job's calculation in the organization, or none.
brenvolta_core::Result<std::optional<brenvolta_core::pdr::JobCalculation>> job_calculation(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id);

// Every revision of the calculation, the highest version first; a revision
// whose saving actor has no actor row is left out.
brenvolta_core::Result<std::vector<CalculationRevision>> calculation_revisions(
    Store& store, const brenvolta_core::JobCalculationId& calculation_id);

// The number of the job's photos that are not archived (the case page's
// photo count), counted by the database.
brenvolta_core::Result<std::uint64_t> active_photo_count(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id);

}  // namespace brenvolta_store::queries
