/*
 * Answers questions about issued documents, their payments, reminders and cancellations, and about
 * open invoice drafts, within one organization. Many of them pass straight through to the shared
 * row functions. Three do work of their own: the balance combines several reads, the integrity
 * check compares a stored snapshot with the values saved beside it, and the highest reminder level
 * is picked by rank in code, as the levels are stored as words.
 */
#include <array>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_store/document_rows.hpp>
#include <brenvolta_store/draft_rows.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <string_view>

namespace brenvolta_store::queries {
namespace {

using brenvolta_core::IssuedDocumentId;
using brenvolta_core::OrganizationId;
using brenvolta_core::invoice::Balance;
using brenvolta_core::invoice::DocumentSnapshot;

constexpr std::string_view kIntegrityStatement =
    "SELECT snapshot, snapshot_sha256, gross_total FROM issued_document\n"
    "  WHERE organization_id = ?1 AND id = ?2";

// Built once, at the first call, because the column list comes from elsewhere and has to be joined
// at run time. Payments received on the same day follow the order in which they were recorded.
const std::string& payments_statement() {
  static const std::string sql = std::string("SELECT ") + std::string(rows::kPaymentColumns) +
                                 " FROM payment WHERE organization_id = ?1 AND document_id = ?2\n"
                                 "  ORDER BY received_on, recorded_at";
  return sql;
}

constexpr std::string_view kReminderLevels =
    "SELECT level FROM payment_reminder WHERE organization_id = ?1 AND invoice_id = ?2";

// Reminder levels from the lowest to the highest.
constexpr std::array<std::string_view, 3> kLevelOrder = {"reminder", "first", "second"};

// The snapshot stays the raw text of the column, since the hash is taken over exactly these
// characters.
struct IntegrityRow {
  std::string snapshot;
  std::string sha256;
  std::int64_t gross = 0;
};

DbResult<IntegrityRow> read_integrity(const sqlite::Row& row) {
  IntegrityRow out;
  BRV_COLUMN(out.snapshot, row.text(0));
  BRV_COLUMN(out.sha256, row.text(1));
  BRV_COLUMN(out.gross, row.integer(2));
  return out;
}

}  // namespace

Result<std::optional<brenvolta_core::invoice::IssuedDocument>> issued_document(
    Store& store, const OrganizationId& organization, const IssuedDocumentId& id) {
  return rows::get_document(store.connection(), organization, id);
}

Result<std::vector<brenvolta_core::PaymentReminder>> reminders_for_invoice(
    Store& store, const OrganizationId& organization, const IssuedDocumentId& invoice) {
  return rows::reminders_for_invoice(store.connection(), organization, invoice);
}

Result<std::optional<IssuedDocumentId>> cancellation_of(Store& store,
                                                        const OrganizationId& organization,
                                                        const IssuedDocumentId& id) {
  return rows::cancellation_of(store.connection(), organization, id);
}

Result<std::vector<brenvolta_core::invoice::IssuedDocument>> list_issued_documents(
    Store& store, const OrganizationId& organization, const brenvolta_core::CalendarDate& from,
    const brenvolta_core::CalendarDate& to) {
  return rows::documents_issued_between(store.connection(), organization, from, to);
}

// The gross amount comes from the document's snapshot, the paid amount from the sum of its
// payments, and a cancellation counts by its mere existence. The document is looked up first, so
// an unknown id is an error and not a balance of zero.
Result<Balance> document_balance(Store& store, const OrganizationId& organization,
                                 const IssuedDocumentId& id) {
  auto document = BRV_TRY(rows::get_document(store.connection(), organization, id));
  if (!document) {
    return brenvolta_core::fail(
        brenvolta_core::Error::not_found("issued_document", id.to_string()));
  }
  const auto paid = BRV_TRY(rows::payments_total(store.connection(), organization, id));
  const auto cancellation = BRV_TRY(rows::cancellation_of(store.connection(), organization, id));
  return Balance::compute(document->snapshot.totals.gross, paid, cancellation.has_value());
}

// False means that the stored values contradict each other. A document that is not there, or a
// snapshot that cannot be parsed, is an error instead, and parsing comes first, so a broken
// snapshot never gets as far as the hash.
Result<bool> verify_document_integrity(Store& store, const OrganizationId& organization,
                                       const IssuedDocumentId& id) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kIntegrityStatement)));
  const auto row =
      BRV_TRY(db(read_first_row(stmt, {organization.to_string(), id.to_string()}, read_integrity)));
  const auto snapshot = BRV_TRY(brenvolta_core::json::read_text<DocumentSnapshot>(row.snapshot));
  // Hashes the stored text, not the parsed snapshot written out again, so even an added space
  // counts as a change.
  if (DocumentSnapshot::sha256_of(row.snapshot) != row.sha256) return false;
  // The gross total is also kept in a column of its own, which the hash does not cover, so it is
  // compared separately, in cents.
  return snapshot.totals.gross.cents() == row.gross;
}

Result<std::vector<brenvolta_core::Payment>> payments_for_document(
    Store& store, const OrganizationId& organization, const IssuedDocumentId& id) {
  auto stmt = BRV_TRY(db(store.connection().prepare(payments_statement())));
  return db(read_all_rows(stmt, {organization.to_string(), id.to_string()}, rows::read_payment));
}

Result<std::vector<brenvolta_core::invoice::InvoiceDraft>> list_open_invoice_drafts(
    Store& store, const OrganizationId& organization) {
  return rows::list_open_drafts(store.connection(), organization);
}

// Sorting the words in SQL would put "first" before "reminder", so the rank comes from the
// position in the level list. Without reminders the answer is empty, and a level that is not in
// the list is passed over.
Result<std::optional<std::string>> highest_reminder_level(Store& store,
                                                          const OrganizationId& organization,
                                                          const IssuedDocumentId& invoice) {
  auto stmt = BRV_TRY(db(store.connection().prepare(kReminderLevels)));
  const auto levels =
      BRV_TRY(db(read_all_rows(stmt, {organization.to_string(), invoice.to_string()},
                               [](const sqlite::Row& row) { return row.text(0); })));
  std::optional<std::string> highest;
  std::size_t rank = 0;
  for (const auto& level : levels) {
    for (std::size_t i = 0; i < kLevelOrder.size(); ++i) {
      // The test for an empty result lets "reminder" in, whose rank 0 is not above the starting
      // rank 0. For "second" followed by "first", rank 2 is taken, 1 is not above it, and "second"
      // stays.
      if (kLevelOrder[i] == level && (!highest || i > rank)) {
        highest = level;
        rank = i;
      }
    }
  }
  return highest;
}

}  // namespace brenvolta_store::queries
