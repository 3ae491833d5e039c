/*
 * Reads what is stored about a job's calculation: the calculation itself, its saved revisions and
 * the number of photos on the job that are not archived. Loading the calculation is left to the
 * shared row functions, while the other two prepare their own statement and turn its rows into
 * results. A database error at any step is returned to the caller as a failed result.
 */
#include <brenvolta_store/calculation_rows.hpp>
#include <brenvolta_store/queries/calculations.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>

namespace brenvolta_store::queries {
namespace {

using brenvolta_core::Result;

// The inner join supplies the name of whoever saved the revision, and would leave out a revision
// without a matching actor. Newest version first.
constexpr std::string_view kRevisionsStatement =
    "SELECT r.version, r.net_total, r.saved_at, a.display_name\n"
    "  FROM job_calculation_revision r JOIN actor a ON a.id = r.saved_by\n"
    "  WHERE r.calculation_id = ?1 ORDER BY r.version DESC";

// COUNT yields one row even when nothing matches, so a job without photos answers 0 and does not
// fail for want of a row.
constexpr std::string_view kActivePhotoCountStatement =
    "SELECT COUNT(*) AS photos FROM attachment\n"
    "  WHERE organization_id = ?1 AND job_id = ?2 AND archived_at IS NULL";

// Stops at the first column that cannot be read, so one bad value fails the whole list instead of
// giving a half-filled revision.
DbResult<CalculationRevision> read_revision(const sqlite::Row& row) {
  CalculationRevision out;
  auto version = rows::u64_col(row, "version");
  if (!version) return db_fail(std::move(version).error());
  out.version = *version;
  auto net_total = row.integer("net_total");
  if (!net_total) return db_fail(std::move(net_total).error());
  // The column holds whole cents: 12345 stands for 123.45.
  out.net_total = brenvolta_core::Money::from_cents(*net_total);
  auto saved_at = rows::parse<brenvolta_core::Timestamp>(row, "saved_at");
  if (!saved_at) return db_fail(std::move(saved_at).error());
  out.saved_at = *saved_at;
  auto name = row.text("display_name");
  if (!name) return db_fail(std::move(name).error());
  out.display_name = std::move(*name);
  return out;
}

}  // namespace

Result<std::optional<brenvolta_core::pdr::JobCalculation>> job_calculation(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::JobId& job_id) {
  return rows::get_calculation(store.connection(), organization, job_id);
}

Result<std::vector<CalculationRevision>> calculation_revisions(
    Store& store, const brenvolta_core::JobCalculationId& calculation_id) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kRevisionsStatement)));
  return db(read_all_rows(stmt, {calculation_id.to_string()}, read_revision));
}

Result<std::uint64_t> active_photo_count(Store& store,
                                         const brenvolta_core::OrganizationId& organization,
                                         const brenvolta_core::JobId& job_id) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kActivePhotoCountStatement)));
  return db(read_first_row(stmt, {organization.to_string(), job_id.to_string()},
                           [](const sqlite::Row& row) { return rows::u64_col(row, "photos"); }));
}

}  // namespace brenvolta_store::queries
