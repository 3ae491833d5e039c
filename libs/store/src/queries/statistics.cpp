#include <algorithm>
#include <brenvolta_core/utf8.hpp>
#include <brenvolta_store/queries/statistics.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string_view>
#include <tuple>

#include "snapshot_members.hpp"

namespace brenvolta_store::queries {
namespace {

using brenvolta_core::CustomerKind;
using brenvolta_core::Money;
using brenvolta_core::invoice::DocumentKind;

// The snapshot members are found in the snapshot text (columns 4 to 6 of
// the row), or by kSnapshotMembersStatement where they are not plain. The
// rows are put in order by issue date, then document number, once read:
// sorted by SQLite, each row would carry its whole snapshot through the
// sort.
constexpr std::string_view kRevenueStatement =
    "SELECT d.id, d.kind, d.customer_id, d.issue_date,\n"
    "       d.snapshot, NULL, NULL,\n"
    "       (SELECT COALESCE(SUM(p.amount), 0) FROM payment p\n"
    "          WHERE p.organization_id = d.organization_id AND p.document_id = d.id) AS paid,\n"
    "       EXISTS (SELECT 1 FROM issued_document c WHERE c.organization_id = d.organization_id\n"
    "          AND c.corrects_document_id = d.id) AS cancelled,\n"
    "       cu.kind AS customer_kind, j.damage_type, d.document_number\n"
    "  FROM issued_document d\n"
    "  LEFT JOIN customer cu ON cu.organization_id = d.organization_id AND cu.id = d.customer_id\n"
    "  LEFT JOIN job j ON j.organization_id = d.organization_id AND j.id = d.job_id\n"
    "  WHERE d.organization_id = ?1 AND d.issue_date BETWEEN ?2 AND ?3";

// created_at is written "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, so its first ten
// characters are its UTC date.
constexpr std::string_view kUnbilledStatement =
    "SELECT id FROM job WHERE organization_id = ?1\n"
    "  AND status NOT IN ('abgerechnet', 'bezahlt', 'storniert')\n"
    "  AND substr(created_at, 1, 10) BETWEEN ?2 AND ?3";

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = brenvolta_core::utf8::sequence_length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// The snapshot members as SQLite's JSON functions give them, at the
// positions the revenue statement gives its snapshot columns, so that a
// value they cannot convert fails as it would there.
constexpr std::string_view kSnapshotMembersStatement =
    "SELECT NULL, NULL, NULL, NULL,\n"
    "       json_extract(?1, '$.recipient.name') AS recipient_name,\n"
    "       json_extract(?1, '$.totals.net') AS net,\n"
    "       json_extract(?1, '$.totals.gross') AS gross";

DbResult<bool> read_members_extracted(const sqlite::Row& row, RevenueDocument& d) {
  BRV_COLUMN(d.recipient_name, row.text("recipient_name"));
  std::int64_t cents = 0;
  BRV_COLUMN(cents, row.integer("net"));
  d.net = Money::from_cents(cents);
  BRV_COLUMN(cents, row.integer("gross"));
  d.gross = Money::from_cents(cents);
  return true;
}

DbResult<bool> read_snapshot_members(sqlite::Connection& conn, const sqlite::Row& row,
                                     RevenueDocument& d) {
  std::string_view snapshot;
  BRV_COLUMN(snapshot, row.raw_text(4));
  // A name that is not valid UTF-8 is left to the statement, whose text
  // column refuses it.
  const auto plain = plain_snapshot_members(snapshot);
  if (plain && valid_utf8(plain->recipient_name)) {
    d.recipient_name = std::string(plain->recipient_name);
    d.net = Money::from_cents(plain->net);
    d.gross = Money::from_cents(plain->gross);
    return true;
  }
  auto stmt = conn.prepare(kSnapshotMembersStatement);
  if (!stmt) return db_fail(std::move(stmt).error());
  return read_first_row(*stmt, {std::string(snapshot)}, [&](const sqlite::Row& members) {
    return read_members_extracted(members, d);
  });
}

DbResult<RevenueDocument> read_revenue(sqlite::Connection& conn, const sqlite::Row& row) {
  RevenueDocument d;
  BRV_COLUMN(d.id, rows::parse<brenvolta_core::IssuedDocumentId>(row, "id"));
  BRV_COLUMN(d.kind, rows::parse_with(row, "kind", DocumentKind::parse));
  BRV_COLUMN(d.customer_id, rows::parse<brenvolta_core::CustomerId>(row, "customer_id"));
  BRV_COLUMN(d.issue_date, rows::parse<brenvolta_core::CalendarDate>(row, "issue_date"));
  if (auto members = read_snapshot_members(conn, row, d); !members) {
    return db_fail(std::move(members).error());
  }
  std::int64_t cents = 0;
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
  // Each row read, or why it could not be, with its place in the order;
  // the first failure in that order is the answer, as when SQLite sorts.
  struct Read {
    std::string issue_date;
    std::string document_number;
    DbResult<RevenueDocument> document;
  };
  auto& conn = store.connection();
  auto stmt = BRV_TRY(db(conn.prepare(kRevenueStatement)));
  auto read =
      BRV_TRY(db(read_all_rows(stmt, {organization.to_string(), from.to_string(), to.to_string()},
                               [&](const sqlite::Row& row) -> DbResult<Read> {
                                 Read out{{}, {}, read_revenue(conn, row)};
                                 BRV_COLUMN(out.issue_date, row.raw_text(3));
                                 BRV_COLUMN(out.document_number, row.raw_text(11));
                                 return out;
                               })));
  std::vector<std::uint32_t> order(read.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::tie(read[a].issue_date, read[a].document_number) <
           std::tie(read[b].issue_date, read[b].document_number);
  });
  std::vector<RevenueDocument> documents;
  documents.reserve(read.size());
  for (const std::uint32_t i : order) {
    if (!read[i].document) return brenvolta_core::fail(storage_error(read[i].document.error()));
    documents.push_back(std::move(*read[i].document));
  }
  return documents;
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
