/*
 * Reads past accounting exports of one organization, either as the list of their manifests or as
 * the content of a single export. Both go directly to the export table, and the content is fetched
 * only on request, so listing the history does not load it.
 */
#include <brenvolta_core/error.hpp>
#include <brenvolta_store/queries/exports.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>

namespace brenvolta_store::queries {

using brenvolta_core::Error;
using brenvolta_core::Result;
using brenvolta_core::accounting::ExportManifest;

// Newest first, with the id deciding between exports created at the same time.
Result<std::vector<ExportManifest>> export_history(
    Store& store, const brenvolta_core::OrganizationId& organization) {
  auto stmt = BRV_TRY(db(store.connection().prepare(
      "SELECT manifest FROM accounting_export WHERE organization_id = ?1\n"
      "  ORDER BY created_at DESC, id DESC")));
  return db(read_all_rows(stmt, {organization.to_string()}, [](const sqlite::Row& row) {
    return rows::json_col<ExportManifest>(row, "manifest");
  }));
}

Result<std::string> export_content(Store& store, const brenvolta_core::OrganizationId& organization,
                                   const brenvolta_core::AccountingExportId& id) {
  auto stmt = BRV_TRY(db(store.connection().prepare(
      "SELECT content FROM accounting_export WHERE organization_id = ?1 AND id = ?2")));
  auto content = BRV_TRY(
      db(optional_row(read_first_row(stmt, {organization.to_string(), id.to_string()},
                                     [](const sqlite::Row& row) { return row.bytes(0); }))));
  // An export of another organization is reported just like one that does not exist.
  if (!content) return brenvolta_core::fail(Error::not_found("accounting_export", id.to_string()));
  // The content is copied byte for byte, without any conversion of its encoding or line ends.
  return std::string(content->begin(), content->end());
}

}  // namespace brenvolta_store::queries
