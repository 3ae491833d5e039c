#pragma once

// The commands of invoicing: the configuration and the line templates (read
// and saved as versioned settings documents), invoice drafts (list, read,
// create, update, discard, and the live calculation of lines being edited),
// issued documents (issue, list, read, cancel, copy to a draft) and payments
// (record, reverse). Every change is one idempotent service operation in one
// write transaction.
#include <brenvolta_core/invoice/balance.hpp>
#include <brenvolta_core/invoice/calculation.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/invoice/templates.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/store.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::commands::invoicing {

using brenvolta_core::CalendarDate;
using brenvolta_core::Payment;
using brenvolta_core::PaymentInput;
using brenvolta_core::invoice::Balance;
using brenvolta_core::invoice::Calculation;
using brenvolta_core::invoice::DraftLine;
using brenvolta_core::invoice::InvoiceDraft;
using brenvolta_core::invoice::InvoiceDraftData;
using brenvolta_core::invoice::InvoicingConfig;
using brenvolta_core::invoice::IssuedDocument;
using brenvolta_core::invoice::LineTemplates;

// get_invoicing_config: {"config", "version"}.
struct VersionedConfig {
  InvoicingConfig config;
  std::uint64_t version = 0;
};
void to_json(nlohmann::ordered_json& out, const VersionedConfig& value);

// get_line_templates: {"templates", "version"}, the version null while none
// are stored.
struct VersionedLineTemplates {
  LineTemplates templates;
  std::optional<std::uint64_t> version;
};
void to_json(nlohmann::ordered_json& out, const VersionedLineTemplates& value);
void write_json(brenvolta_core::json::Writer& out, const VersionedLineTemplates& value);

// A draft as the lists show it: every key of the draft, then
// "customer_name" (empty when the customer is not found) and "job_number"
// (null without a job or when it is not found).
struct DraftRow {
  InvoiceDraft draft;
  std::string customer_name;
  std::optional<std::string> job_number;
};
void to_json(nlohmann::ordered_json& out, const DraftRow& row);

// The row of `draft`, read under the store lock the caller holds.
CommandResult<DraftRow> draft_row(brenvolta_store::Store& store,
                                  const brenvolta_core::OrganizationId& organization,
                                  InvoiceDraft draft);

// None while no configuration is stored.
CommandResult<std::optional<VersionedConfig>> get_invoicing_config(state::AppState& state);
CommandResult<std::uint64_t> update_invoicing_config(state::AppState& state, std::string_view op_id,
                                                     std::optional<std::uint64_t> expected_version,
                                                     const InvoicingConfig& config);
CommandResult<VersionedLineTemplates> get_line_templates(state::AppState& state);
CommandResult<std::uint64_t> update_line_templates(state::AppState& state, std::string_view op_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const LineTemplates& templates);

// The open drafts, the most recently updated first.
CommandResult<std::vector<DraftRow>> list_drafts(state::AppState& state);
// A draft of either status; kind "not_found", code "invoice_draft" when none.
CommandResult<DraftRow> get_draft(state::AppState& state, std::string_view id);
CommandResult<InvoiceDraft> create_draft(state::AppState& state, std::string_view op_id,
                                         const InvoiceDraftData& data);
CommandResult<InvoiceDraft> update_draft(state::AppState& state, std::string_view op_id,
                                         std::string_view id, std::uint64_t version,
                                         const InvoiceDraftData& data);
CommandResult<void> discard_draft(state::AppState& state, std::string_view op_id,
                                  std::string_view id, std::uint64_t version);
// The calculation of the lines as sent (not normalized) under the stored
// configuration; nothing is stored.
CommandResult<Calculation> preview_draft(state::AppState& state,
                                         const std::vector<DraftLine>& lines);

// One row of list_documents. A cancellation's balance is its own gross as
// both gross and paid; `reminder_level` is the highest level of the
// reminders issued for the document.
struct DocumentRow {
  std::string id;
  brenvolta_core::invoice::DocumentKind kind;
  std::string document_number;
  CalendarDate issue_date;
  std::optional<CalendarDate> due_date;
  std::string customer_name;
  std::optional<std::string> job_number;
  Balance balance;
  std::optional<std::string> reminder_level;
};
void to_json(nlohmann::ordered_json& out, const DocumentRow& row);

// get_document: the document, its balance (none for a cancellation), its
// payments and reversals, the id of its cancellation and whether the stored
// snapshot still hashes to its stored digest.
struct DocumentView {
  IssuedDocument document;
  std::optional<Balance> balance;
  std::vector<Payment> payments;
  std::optional<std::string> cancelled_by;
  bool integrity_ok = false;
};
void to_json(nlohmann::ordered_json& out, const DocumentView& view);

CommandResult<IssuedDocument> issue_invoice(state::AppState& state, std::string_view op_id,
                                            std::string_view draft_id, std::uint64_t version,
                                            const CalendarDate& issue_date);
// The documents issued from `from` to `to`, the newest issue date first and,
// within a day, the higher number first.
CommandResult<std::vector<DocumentRow>> list_documents(state::AppState& state,
                                                       const CalendarDate& from,
                                                       const CalendarDate& to);
// Kind "not_found", code "issued_document" when there is none.
CommandResult<DocumentView> get_document(state::AppState& state, std::string_view id);
CommandResult<IssuedDocument> cancel_invoice(state::AppState& state, std::string_view op_id,
                                             std::string_view id, const CalendarDate& issue_date,
                                             const std::string& reason);
CommandResult<InvoiceDraft> copy_document_to_draft(state::AppState& state, std::string_view op_id,
                                                   std::string_view id);
CommandResult<Payment> record_payment(state::AppState& state, std::string_view op_id,
                                      const PaymentInput& input);
CommandResult<Payment> reverse_payment(state::AppState& state, std::string_view op_id,
                                       std::string_view payment_id, const CalendarDate& reversed_on,
                                       const std::string& reason);

// The command table's entries of these commands.
std::vector<dispatch::Command> command_entries();

}  // namespace brenvolta_desktop_lib::commands::invoicing
