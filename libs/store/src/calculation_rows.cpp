/*
 * Reads the stored calculation of a job, either in full or for a caller about to overwrite it.
 * Both ways run the same query and differ only in the row reader passed to it. The reader for
 * overwriting skips parsing the data when its text equals the one remember_written_data last kept
 * on this thread, so that repeated saves are spared the JSON work. A job without a calculation
 * gives an empty optional, not an error.
 */
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_store/calculation_rows.hpp>
#include <brenvolta_store/record_rows.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string>

namespace brenvolta_store::rows {

using brenvolta_core::JobCalculationId;
using brenvolta_core::JobId;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_core::pdr::CalculationData;
using brenvolta_core::pdr::JobCalculation;

namespace {

// The data text this thread last wrote: saving a calculation reads the text
// its previous save wrote.
thread_local std::string last_written;

// Everything but the data, which is only checked.
DbResult<JobCalculation> read_calculation_to_replace(const sqlite::Row& row) {
  JobCalculation c;
  BRV_COLUMN(c.id, parse<JobCalculationId>(row, "id"));
  BRV_COLUMN(c.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(c.job_id, parse<JobId>(row, "job_id"));
  const auto text = row.text_view("data");
  // A text that could not be read goes this way too, so that json_col answers with the error.
  if (!text || *text != last_written) {
    BRV_COLUMN(c.data, json_col<CalculationData>(row, "data"));
    // Parsed only to prove it readable, then dropped: c.data comes back default on both paths, so
    // this record must not be used to show or keep the old data.
    c.data = {};
  }
  BRV_COLUMN(c.meta, read_meta(row));
  return c;
}

Result<std::optional<JobCalculation>> get_by_job(
    sqlite::Connection& conn, const OrganizationId& organization, const JobId& job_id,
    DbResult<JobCalculation> (*read)(const sqlite::Row&)) {
  std::string sql = "SELECT ";
  sql += kCalculationColumns;
  sql += " FROM job_calculation WHERE job_id = ?1 AND organization_id = ?2";
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  // The order of the parameters follows ?1 and ?2. With the organization in the condition, another
  // organization's job finds nothing.
  return db(
      optional_row(read_first_row(stmt, {job_id.to_string(), organization.to_string()}, read)));
}

}  // namespace

DbResult<JobCalculation> read_calculation(const sqlite::Row& row) {
  JobCalculation c;
  BRV_COLUMN(c.id, parse<JobCalculationId>(row, "id"));
  BRV_COLUMN(c.organization_id, parse<OrganizationId>(row, "organization_id"));
  BRV_COLUMN(c.job_id, parse<JobId>(row, "job_id"));
  BRV_COLUMN(c.data, json_col<CalculationData>(row, "data"));
  BRV_COLUMN(c.meta, read_meta(row));
  return c;
}

Result<std::optional<JobCalculation>> get_calculation(sqlite::Connection& conn,
                                                      const OrganizationId& organization,
                                                      const JobId& job_id) {
  return get_by_job(conn, organization, job_id, read_calculation);
}

Result<std::optional<JobCalculation>> get_calculation_to_replace(sqlite::Connection& conn,
                                                                 const OrganizationId& organization,
                                                                 const JobId& job_id) {
  return get_by_job(conn, organization, job_id, read_calculation_to_replace);
}

// Copies the text, so the view need not outlive the call. Without this call after a save, the next
// read on this thread merely parses the data again.
void remember_written_data(std::string_view text) {
  last_written.assign(text);
}

}  // namespace brenvolta_store::rows
