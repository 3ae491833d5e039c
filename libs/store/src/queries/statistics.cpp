#include <brenvolta_store/queries/statistics.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string_view>

namespace brenvolta_store::queries {
namespace {

using brenvolta_core::CustomerKind;
using brenvolta_core::Money;
using brenvolta_core::invoice::DocumentKind;

// The snapshot members come from one parse of the snapshot text per row
// (SQLite keeps the parsed document for the row's three extracts).
constexpr std::string_view kRevenueStatement =
    "SELECT d.id, d.kind, d.customer_id, d.issue_date,\n"
    "       json_extract(d.snapshot, '$.recipient.name') AS recipient_name,\n"
    "       json_extract(d.snapshot, '$.totals.net') AS net,\n"
    "       json_extract(d.snapshot, '$.totals.gross') AS gross,\n"
    "       (SELECT COALESCE(SUM(p.amount), 0) FROM payment p\n"
    "          WHERE p.organization_id = d.organization_id AND p.document_id = d.id) AS paid,\n"
    "       EXISTS (SELECT 1 FROM issued_document c WHERE c.organization_id = d.organization_id\n"
    "          AND c.corrects_document_id = d.id) AS cancelled,\n"
    "       cu.kind AS customer_kind, j.damage_type\n"
    "  FROM issued_document d\n"
    "  LEFT JOIN customer cu ON cu.organization_id = d.organization_id AND cu.id = d.customer_id\n"
    "  LEFT JOIN job j ON j.organization_id = d.organization_id AND j.id = d.job_id\n"
    "  WHERE d.organization_id = ?1 AND d.issue_date BETWEEN ?2 AND ?3\n"
    "  ORDER BY d.issue_date, d.document_number";

// created_at is written "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, so its first ten
// characters are its UTC date.
constexpr std::string_view kUnbilledStatement =
    "SELECT id FROM job WHERE organization_id = ?1\n"
    "  AND status NOT IN ('abgerechnet', 'bezahlt', 'storniert')\n"
    "  AND substr(created_at, 1, 10) BETWEEN ?2 AND ?3";

DbResult<RevenueDocument> read_revenue(const sqlite::Row& row) {
  RevenueDocument d;
  BRV_COLUMN(d.id, rows::parse<brenvolta_core::IssuedDocumentId>(row, "id"));
  BRV_COLUMN(d.kind, rows::parse_with(row, "kind", DocumentKind::parse));
  BRV_COLUMN(d.customer_id, rows::parse<brenvolta_core::CustomerId>(row, "customer_id"));
  BRV_COLUMN(d.issue_date, rows::parse<brenvolta_core::CalendarDate>(row, "issue_date"));
  BRV_COLUMN(d.recipient_name, row.text("recipient_name"));
  std::int64_t cents = 0;
  BRV_COLUMN(cents, row.integer("net"));
  d.net = Money::from_cents(cents);
  BRV_COLUMN(cents, row.integer("gross"));
  d.gross = Money::from_cents(cents);
  BRV_COLUMN(cents, row.integer("paid"));
  d.paid = Money::from_cents(cents);
  BRV_COLUMN(cents, row.integer("cancelled"));
  d.cancelled = cents != 0;
  std::optional<std::string> kind;
  BRV_COLUMN(kind, row.optional_text("customer_kind"));
  if (kind)
    BRV_COLUMN(d.customer_kind, rows::parse_with(row, "customer_kind", CustomerKind::parse));
  BRV_COLUMN(d.damage_type, row.optional_text("damage_type"));
  return d;
}

}  // namespace

brenvolta_core::Result<std::vector<RevenueDocument>> revenue_documents(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CalendarDate& from, const brenvolta_core::CalendarDate& to) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kRevenueStatement)));
  return db(read_all_rows(stmt, {organization.to_string(), from.to_string(), to.to_string()},
                          read_revenue));
}

brenvolta_core::Result<std::vector<brenvolta_core::JobId>> unbilled_jobs(
    Store& store, const brenvolta_core::OrganizationId& organization,
    const brenvolta_core::CalendarDate& from, const brenvolta_core::CalendarDate& to) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kUnbilledStatement)));
  return db(read_all_rows(
      stmt, {organization.to_string(), from.to_string(), to.to_string()},
      [](const sqlite::Row& row) { return rows::parse<brenvolta_core::JobId>(row, "id"); }));
}

}  // namespace brenvolta_store::queries
