#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <optional>
#include <string_view>

// The row reader and getter of a job's saved calculation, shared by the
// write transaction and the read queries.
namespace brenvolta_store::rows {

// The calculation columns, also the column order of its INSERT.
inline constexpr std::string_view kCalculationColumns =
    "id, organization_id, job_id, data, version, created_at, updated_at, created_by, updated_by, "
    "archived_at";

// Reads id, organization_id, job_id, data (one JSON document read as
// CalculationData; a text that does not read fails the row with the
// conversion failure carrying the reader's message) and the metadata.
DbResult<brenvolta_core::pdr::JobCalculation> read_calculation(const sqlite::Row& row);

// The calculation of that job in that organization, or none; failures are
// Error::Storage.
brenvolta_core::Result<std::optional<brenvolta_core::pdr::JobCalculation>> get_calculation(
    sqlite::Connection& conn, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id);

// The calculation of that job as a save that replaces its data needs it:
// everything but `data`, which is left empty. The stored data is still
// decoded, so a text that does not read fails as in get_calculation, unless
// it is the text this thread last wrote (see remember_written_data): what
// the writer wrote from a calculation always reads back.
brenvolta_core::Result<std::optional<brenvolta_core::pdr::JobCalculation>>
get_calculation_to_replace(sqlite::Connection& conn,
                           const brenvolta_core::OrganizationId& organization,
                           const brenvolta_core::JobId& job_id);

// Notes the data text this thread has just written from a calculation.
void remember_written_data(std::string_view text);

}  // namespace brenvolta_store::rows
