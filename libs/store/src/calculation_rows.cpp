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
  std::string sql = "SELECT ";
  sql += kCalculationColumns;
  sql += " FROM job_calculation WHERE job_id = ?1 AND organization_id = ?2";
  auto stmt = BRV_TRY(db(conn.prepare(sql)));
  return db(optional_row(
      read_first_row(stmt, {job_id.to_string(), organization.to_string()}, read_calculation)));
}

}  // namespace brenvolta_store::rows
