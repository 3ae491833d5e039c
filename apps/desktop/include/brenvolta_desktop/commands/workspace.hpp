#pragma once

// The workspace and status commands: app_status (whether the database is
// open and set up), initialize_workspace (the first-run set-up),
// recover_restore (finishing an interrupted restore, then reopening),
// dashboard (the figures of the start page) and statistics (the business
// figures of a period).

#include <brenvolta_core/invoice/balance.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/statistics.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/state.hpp>
#include <brenvolta_store/workspace.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvolta_desktop_lib::commands::workspace {

// The workspace as the page sees it (the owner's actor id is left out).
struct WorkspaceDto {
  std::string id;
  std::string organization_id;
  std::string organization_name;
  std::string device_id;
  brenvolta_core::Timestamp created_at;

  static WorkspaceDto of(const brenvolta_store::Workspace& workspace);
  friend bool operator==(const WorkspaceDto&, const WorkspaceDto&) = default;
};
void to_json(nlohmann::ordered_json& out, const WorkspaceDto& dto);
void write_json(brenvolta_core::json::Writer& out, const WorkspaceDto& dto);

// The answer of app_status; `state` is "ready", "needs_setup" or "error".
struct AppStatus {
  std::string state;
  std::optional<WorkspaceDto> workspace;  // only in "ready"
  std::optional<CommandError> error;      // only in "error", its fields empty
  std::string database_path;
  std::optional<std::int64_t> schema_version;        // none in "error"
  std::int64_t supported_schema_version = 0;         // always 9
  std::optional<std::uint64_t> pending_sync_events;  // none in "error"
  std::string app_version;                           // always "0.4.0"
};
void to_json(nlohmann::ordered_json& out, const AppStatus& status);
void write_json(brenvolta_core::json::Writer& out, const AppStatus& status);

// The "input" argument of initialize_workspace: an object with the three
// members, or an array of the three texts in this order.
struct InitInput {
  std::string organization_name;
  std::string owner_display_name;
  std::string device_name;
};
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, InitInput& out);

// Never fails: a closed or failing store answers "error" with the stored
// open error (or, when none is stored, the access error, which is then
// stored as the open error).
AppStatus app_status(state::AppState& state);

// Creates the workspace in an empty database (the names are trimmed and
// checked by the store).
CommandResult<WorkspaceDto> initialize_workspace(state::AppState& state, const InitInput& input);

// Finishes or undoes an interrupted restore of the database, then reopens
// the store; answers the outcome's name ("NothingToRecover", …).
CommandResult<std::string> recover_restore(state::AppState& state);

// An invoice with money outstanding, as the start page lists it.
struct OpenInvoice {
  std::string id;
  std::string document_number;
  std::string customer_name;
  brenvolta_core::CalendarDate issue_date;
  std::optional<brenvolta_core::CalendarDate> due_date;
  brenvolta_core::Money gross;
  brenvolta_core::Money outstanding;
  brenvolta_core::invoice::PaymentState state = brenvolta_core::invoice::PaymentState::open;
};
void to_json(nlohmann::ordered_json& out, const OpenInvoice& invoice);

// The start page's figures. `jobs_by_status` holds the statuses that have
// jobs, in status order, as [status, count] pairs.
struct Dashboard {
  std::uint64_t customer_count = 0;  // not archived
  std::uint64_t vehicle_count = 0;   // not archived
  std::uint64_t job_count = 0;       // archived ones included
  std::uint64_t issued_count = 0;    // invoices and cancellations
  std::vector<std::pair<brenvolta_core::JobStatus, std::uint64_t>> jobs_by_status;
  std::uint64_t open_draft_count = 0;
  std::vector<OpenInvoice> open_invoices;  // no due date first, then by due date
  brenvolta_core::Money outstanding_total;
};
void to_json(nlohmann::ordered_json& out, const Dashboard& dashboard);

// Reads the figures with single statements under the store lock; nothing is
// written.
CommandResult<Dashboard> dashboard(state::AppState& state);

// Gathers the facts of the period `from` to `to` (texts "YYYY-MM-DD") under
// the store lock the caller holds and computes its statistics: a text that
// is no date is kind "validation", code "invalid_date" (`from` checked
// first); `from` after `to` is "invalid_period", "from is after to".
//  - one revenue fact per invoice and cancellation issued in the period,
//    named by its snapshot's recipient, with the kind of its customer
//    (business when the customer is not found), the damage type of its job
//    and its snapshot's net; an invoice's paid part by its balance
//    (statistics::paid_share), nothing paid or open for a cancellation or
//    a cancelled invoice;
//  - one vehicle fact per vehicle not archived and created in the period
//    (UTC date), with its customer's display name;
//  - unbilled: the calculated net totals of the saved calculations of the
//    jobs created in the period whose status is neither "abgerechnet",
//    "bezahlt" nor "storniert".
// The documents come from one statement with their customer's kind, job and
// payments; each vehicle's customer is read at most once. Nothing is
// written.
CommandResult<brenvolta_core::statistics::Statistics> compute_statistics(
    brenvolta_store::Store& store, const brenvolta_core::OperationContext& ctx,
    std::string_view from, std::string_view to);

// compute_statistics under the store lock; a closed store or a missing
// workspace is reported before the dates are looked at.
CommandResult<brenvolta_core::statistics::Statistics> statistics(state::AppState& state,
                                                                 std::string_view from,
                                                                 std::string_view to);

}  // namespace brenvolta_desktop_lib::commands::workspace
