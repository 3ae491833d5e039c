// Job calculation storage of SqliteTx: the calculation row, its
// version-guarded update and the append-only revisions.
#include <brenvolta_store/calculation_rows.hpp>
#include <brenvolta_store/tx.hpp>

#include "binding.hpp"

namespace brenvolta_store {

using brenvolta_core::JobId;
using brenvolta_core::Money;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_core::pdr::JobCalculation;

namespace {

// The calculation itself goes into the single data column as text; the other columns hold its ids,
// version and change details.
constexpr std::string_view kInsertCalculation =
    "INSERT INTO job_calculation (id, organization_id, job_id, data, version, created_at, "
    "updated_at, created_by, updated_by, archived_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?10)";

// The guard compares with ?2 - 1: a save as version 8 succeeds only on a row at version 7, so of
// two saves that both started from 7 the second changes nothing.
constexpr std::string_view kUpdateCalculation =
    "UPDATE job_calculation SET data = ?1, version = ?2, updated_at = ?3, updated_by = ?4\n"
    "  WHERE id = ?5 AND organization_id = ?6 AND version = ?2 - 1";

// A revision is a plain insert keyed by calculation and version, with no version guard of its own.
constexpr std::string_view kInsertRevision =
    "INSERT INTO job_calculation_revision\n"
    "  (calculation_id, version, data, net_total, saved_at, saved_by)\n"
    "  VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

}  // namespace

Result<std::optional<JobCalculation>> SqliteTx::get_job_calculation(
    const OrganizationId& organization_id, const JobId& job_id) {
  // The lookup goes by job and not by the calculation's own id, on the transaction's connection.
  return rows::get_calculation(*conn_, organization_id, job_id);
}

Result<std::optional<JobCalculation>> SqliteTx::get_job_calculation_to_replace(
    const OrganizationId& organization_id, const JobId& job_id) {
  return rows::get_calculation_to_replace(*conn_, organization_id, job_id);
}

// data_text is stored as given and not compared with c, so the caller must pass the text that was
// written from this same calculation.
Result<void> SqliteTx::insert_job_calculation(const JobCalculation& c, std::string_view data_text) {
  const std::int64_t version = BRV_TRY(binding::version(c.meta.version));
  BRV_TRY(db(conn_->execute(
      kInsertCalculation,
      sqlite::Params{c.id.to_string(), c.organization_id.to_string(), c.job_id.to_string(),
                     std::string(data_text), version, c.meta.created_at.to_string(),
                     c.meta.updated_at.to_string(), c.meta.created_by.to_string(),
                     c.meta.updated_by.to_string(), binding::optional(c.meta.archived_at)})));
  // Reached only after the insert succeeded, so a refused text is not remembered. It runs before
  // the commit, and a later rollback in this class does not undo it.
  rows::remember_written_data(data_text);
  return {};
}

Result<void> SqliteTx::update_job_calculation(const JobCalculation& c, std::string_view data_text) {
  // c.meta.version is the new version, already raised by the caller; a value that cannot be
  // converted ends the call before the update.
  const std::int64_t version = BRV_TRY(binding::version(c.meta.version));
  const std::int64_t changed = BRV_TRY(
      db(conn_->execute(kUpdateCalculation,
                        sqlite::Params{std::string(data_text), version,
                                       c.meta.updated_at.to_string(), c.meta.updated_by.to_string(),
                                       c.id.to_string(), c.organization_id.to_string()})));
  // The text is remembered only when the guard matched. With no changed row the stored data is
  // still someone else's, and conflict finds out whether the row is missing or has another
  // version.
  if (changed == 1) {
    rows::remember_written_data(data_text);
    return {};
  }
  return brenvolta_core::fail(conflict(*conn_, VersionedTable::JobCalculation, c.id.to_string(),
                                       c.organization_id, c.meta.version));
}

Result<void> SqliteTx::append_calculation_revision(const JobCalculation& c, Money net_total,
                                                   std::string_view data_text) {
  const std::int64_t version = BRV_TRY(binding::version(c.meta.version));
  // The revision takes its version, time and author from c.meta, so calling this with the same c
  // as the insert or update gives the revision the version of the calculation row. The net total
  // is passed in separately and stored as whole cents.
  BRV_TRY(db(conn_->execute(
      kInsertRevision,
      sqlite::Params{c.id.to_string(), version, std::string(data_text), net_total.cents(),
                     c.meta.updated_at.to_string(), c.meta.updated_by.to_string()})));
  return {};
}

}  // namespace brenvolta_store
