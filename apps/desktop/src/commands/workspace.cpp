/*
 * Answers questions about the workspace: whether it is usable, what the dashboard shows and how a
 * period performed. Commands enter the store through state.with, or with_ctx when they need the
 * organization, and turn store errors into command errors. Dashboard and statistics gather facts
 * with several queries and add amounts with checked arithmetic, so an overflow fails the command
 * instead of giving a wrong sum. app_status is the exception to the error path: it always returns
 * a status and puts the error inside it. The JSON forms of the results are defined beside them.
 */
#include <algorithm>
#include <array>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/commands/workspace.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_desktop/version.hpp>
#include <brenvolta_store/queries/calculations.hpp>
#include <brenvolta_store/queries/history.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/queries/statistics.hpp>
#include <brenvolta_store/restore.hpp>
#include <map>
#include <system_error>

namespace brenvolta_desktop_lib::commands::workspace {

namespace {

using brenvolta_store::Store;

// Fails either because the store cannot be accessed or because reading the status fails;
// app_status treats both alike.
CommandResult<brenvolta_store::WorkspaceStatus> read_facts(state::AppState& state) {
  return state.with([](Store& store) -> CommandResult<brenvolta_store::WorkspaceStatus> {
    auto status = store.status();
    if (!status) return fail(CommandError::from(std::move(status).error()));
    return std::move(status).value();
  });
}

// A core result as a command result.
std::vector<std::pair<brenvolta_core::JobStatus, std::uint64_t>> count_jobs_by_status(
    const std::vector<brenvolta_core::Job>& jobs) {
  // One counter per status, indexed by its numeric value, which therefore has to stay below
  // JobStatus::count.
  std::array<std::uint64_t, brenvolta_core::JobStatus::count> counts{};
  for (const auto& job : jobs) ++counts[static_cast<std::size_t>(job.status)];
  std::vector<std::pair<brenvolta_core::JobStatus, std::uint64_t>> pairs;
  for (const auto status : brenvolta_core::JobStatus::all()) {
    const auto count = counts[static_cast<std::size_t>(status)];
    // Statuses without jobs are left out. Three jobs, two in one status and one in another, give
    // two pairs with 2 and 1, ordered as in JobStatus::all() and not by count.
    if (count > 0) pairs.emplace_back(status, count);
  }
  return pairs;
}

}  // namespace

WorkspaceDto WorkspaceDto::of(const brenvolta_store::Workspace& workspace) {
  return {workspace.id.to_string(), workspace.organization_id.to_string(),
          workspace.organization_name, workspace.device_id.to_string(), workspace.created_at};
}

namespace {

// The members of each JSON form, for the tree and the text writer alike.
template <typename Sink>
void workspace_members(Sink& out, const WorkspaceDto& dto) {
  out.field("id", dto.id);
  out.field("organization_id", dto.organization_id);
  out.field("organization_name", dto.organization_name);
  out.field("device_id", dto.device_id);
  out.field("created_at", dto.created_at);
}

// Used for both output forms, so a member added here appears in the tree and in the written text,
// in this order.
template <typename Sink>
void status_members(Sink& out, const AppStatus& status) {
  out.field("state", status.state);
  out.field("workspace", status.workspace);
  out.field("error", status.error);
  out.field("database_path", status.database_path);
  out.field("schema_version", status.schema_version);
  out.field("supported_schema_version", status.supported_schema_version);
  out.field("pending_sync_events", status.pending_sync_events);
  out.field("app_version", status.app_version);
}

}  // namespace

// The tree and text forms call the same member function with different sinks, which keeps the two
// from drifting apart.
void to_json(nlohmann::ordered_json& out, const WorkspaceDto& dto) {
  brenvolta_core::json::set_object(out, dto, workspace_members<brenvolta_core::json::TreeMembers>);
}

void write_json(brenvolta_core::json::Writer& out, const WorkspaceDto& dto) {
  brenvolta_core::json::write_object(out, dto, workspace_members<brenvolta_core::json::Writer>);
}

void to_json(nlohmann::ordered_json& out, const AppStatus& status) {
  brenvolta_core::json::set_object(out, status, status_members<brenvolta_core::json::TreeMembers>);
}

void write_json(brenvolta_core::json::Writer& out, const AppStatus& status) {
  brenvolta_core::json::write_object(out, status, status_members<brenvolta_core::json::Writer>);
}

// All three names are required; input that lacks one is refused before a workspace is created.
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, InitInput& out) {
  return brenvolta_core::json::ObjectReader(in, "InitInput")
      .required("organization_name", out.organization_name)
      .required("owner_display_name", out.owner_display_name)
      .required("device_name", out.device_name)
      .finish();
}

// The state is "ready" with a workspace, "needs_setup" when the store opens but holds none, and
// "error" otherwise. Path, supported schema version and program version are filled in first, so an
// error status carries them too.
AppStatus app_status(state::AppState& state) {
  AppStatus status;
  status.database_path = text::display(state.path());
  status.supported_schema_version = kSupportedSchemaVersion;
  status.app_version = std::string(kAppVersion);

  auto facts = read_facts(state);
  if (facts) {
    status.state = facts->workspace ? "ready" : "needs_setup";
    // Without a workspace this member stays empty, while schema version and pending events are
    // still reported.
    if (facts->workspace) status.workspace = WorkspaceDto::of(*facts->workspace);
    status.schema_version = facts->schema_version;
    status.pending_sync_events = facts->pending_sync_events;
    return status;
  }
  // The stored open error wins over the access error, and from now on the
  // slot holds whichever was reported.
  std::optional<CommandError> reported = state.take_open_error();
  if (!reported) reported = std::move(facts).error();
  // take_open_error is followed by storing the error again, so the next app_status call reports
  // the same error.
  state.set_open_error(reported);
  status.state = "error";
  // Cleared only after the error was handed back to the state, so just the reported status goes
  // without the fields.
  reported->fields.clear();
  status.error = std::move(reported);
  return status;
}

CommandResult<WorkspaceDto> initialize_workspace(state::AppState& state, const InitInput& input) {
  return state.with([&](Store& store) -> CommandResult<WorkspaceDto> {
    // The order here is organization, device, owner, which differs from the order in read_json.
    // All three are names, so a swap could go unnoticed by the compiler.
    auto workspace = store.initialize_workspace(
        {input.organization_name, input.device_name, input.owner_display_name});
    if (!workspace) return fail(CommandError::from(std::move(workspace).error()));
    return WorkspaceDto::of(*workspace);
  });
}

CommandResult<std::string> recover_restore(state::AppState& state) {
  // Works on the path of the store, not on an open store, so it can run when the store failed to
  // open.
  auto outcome = brenvolta_store::backup::recover_interrupted_restore(state.path());
  if (!outcome) return fail(CommandError::from(std::move(outcome).error()));
  // Reopened only after a successful recovery, so that later commands work on the recovered files;
  // on failure the state is left as it was.
  state.reopen();
  return std::string(brenvolta_store::backup::outcome_name(*outcome));
}

}  // namespace brenvolta_desktop_lib::commands::workspace

namespace brenvolta_desktop_lib::commands::workspace {

void to_json(nlohmann::ordered_json& out, const OpenInvoice& invoice) {
  out = nlohmann::ordered_json::object();
  out["id"] = invoice.id;
  out["document_number"] = invoice.document_number;
  out["customer_name"] = invoice.customer_name;
  out["issue_date"] = invoice.issue_date;
  // The key is always written; an invoice without a due date has null there.
  out["due_date"] = nullptr;
  if (invoice.due_date) out["due_date"] = *invoice.due_date;
  out["gross"] = invoice.gross;
  out["outstanding"] = invoice.outstanding;
  out["state"] = std::string(as_str(invoice.state));
}

void to_json(nlohmann::ordered_json& out, const Dashboard& d) {
  out = nlohmann::ordered_json::object();
  out["customer_count"] = d.customer_count;
  out["vehicle_count"] = d.vehicle_count;
  out["job_count"] = d.job_count;
  out["issued_count"] = d.issued_count;
  out["jobs_by_status"] = nlohmann::ordered_json::array();
  for (const auto& [status, count] : d.jobs_by_status) {
    // A pair is written as a two-element array of status text and count, not as an object, which
    // keeps the order of the list.
    out["jobs_by_status"].push_back(nlohmann::ordered_json::array({status.as_str(), count}));
  }
  out["open_draft_count"] = d.open_draft_count;
  out["open_invoices"] = nlohmann::ordered_json::array();
  for (const auto& invoice : d.open_invoices) {
    nlohmann::ordered_json item;
    to_json(item, invoice);
    out["open_invoices"].push_back(std::move(item));
  }
  out["outstanding_total"] = d.outstanding_total;
}

// Any failing query fails the whole dashboard, so the frontend never gets one with some numbers
// missing.
CommandResult<Dashboard> dashboard(state::AppState& state) {
  namespace queries = brenvolta_store::queries;
  return state.with_ctx(
      [](Store& store, const brenvolta_core::OperationContext& ctx) -> CommandResult<Dashboard> {
        const auto& org = ctx.organization_id;
        Dashboard d;
        d.customer_count =
            BRV_CMD_TRY(converted(queries::list_customers(store, org, std::nullopt, false))).size();
        const auto jobs = BRV_CMD_TRY(converted(queries::list_jobs(store, org, std::nullopt)));
        d.job_count = jobs.size();
        d.jobs_by_status = count_jobs_by_status(jobs);

        // The widest range of four-digit years, so that the period query returns all issued
        // documents. Both are valid calendar dates, which is why the results are dereferenced
        // below without a check.
        const auto first = brenvolta_core::CalendarDate::from_ymd(1, 1, 1);
        const auto last = brenvolta_core::CalendarDate::from_ymd(9999, 12, 31);
        const auto documents =
            BRV_CMD_TRY(converted(queries::list_issued_documents(store, org, *first, *last)));
        // Counts issued documents of all kinds, while the loop below lists and sums invoices only.
        d.issued_count = documents.size();
        for (const auto& document : documents) {
          if (document.kind != brenvolta_core::invoice::DocumentKind::Invoice) continue;
          const auto balance =
              BRV_CMD_TRY(converted(queries::document_balance(store, org, document.id)));
          // Settled and overpaid invoices are skipped, so an overpayment does not lower the total.
          // Outstanding amounts of 120, 0, -20 and 30 give two open invoices and a total of 150.
          if (balance.outstanding <= brenvolta_core::Money::zero()) continue;
          d.outstanding_total =
              BRV_CMD_TRY(converted(d.outstanding_total.checked_add(balance.outstanding)));
          // Entries are added in query order, and the stable sort afterwards keeps that order
          // among invoices with the same due date.
          d.open_invoices.push_back({document.id.to_string(), document.document_number,
                                     document.snapshot.recipient.name, document.snapshot.issue_date,
                                     document.snapshot.due_date, balance.gross, balance.outstanding,
                                     balance.state});
        }
        // std::optional orders an absent due date before every date.
        std::stable_sort(
            d.open_invoices.begin(), d.open_invoices.end(),
            [](const OpenInvoice& a, const OpenInvoice& b) { return a.due_date < b.due_date; });

        d.vehicle_count =
            BRV_CMD_TRY(converted(queries::list_vehicles(store, org, std::nullopt, std::nullopt)))
                .size();
        d.open_draft_count =
            BRV_CMD_TRY(converted(queries::list_open_invoice_drafts(store, org))).size();
        return d;
      });
}

namespace {

namespace queries = brenvolta_store::queries;
using brenvolta_core::CustomerId;
using brenvolta_core::Money;
using brenvolta_core::OperationContext;
namespace stats = brenvolta_core::statistics;

// The display names of the customers read during one gathering, each
// customer read at most once; none for a customer that does not exist.
class CustomerNames {
 public:
  CustomerNames(Store& store, const brenvolta_core::OrganizationId& organization)
      : store_(store), organization_(organization) {}

  // A customer that was not found is remembered as an empty name, so it is not looked up again. A
  // failed read returns before anything is stored.
  CommandResult<std::optional<std::string>> get(const CustomerId& id) {
    auto found = names_.find(id);
    if (found == names_.end()) {
      auto read = BRV_CMD_TRY(converted(queries::customer(store_, organization_, id)));
      std::optional<std::string> name;
      if (read) name = read->data.display_name();
      found = names_.emplace(id, std::move(name)).first;
    }
    return found->second;
  }

 private:
  // Store and organization are held by reference, so an object of this class must not outlive the
  // callback that supplied them.
  Store& store_;
  const brenvolta_core::OrganizationId& organization_;
  std::map<CustomerId, std::optional<std::string>> names_;
};

}  // namespace

// Takes store and context instead of the state, so the report can call it from inside its own
// with_ctx. Both ends of the period belong to it.
CommandResult<stats::Statistics> compute_statistics(Store& store, const OperationContext& ctx,
                                                    std::string_view from_text,
                                                    std::string_view to_text) {
  using brenvolta_core::invoice::Balance;
  using brenvolta_core::invoice::DocumentKind;
  using brenvolta_core::invoice::PaymentState;
  const auto from = BRV_CMD_TRY(parse_date(from_text));
  const auto to = BRV_CMD_TRY(parse_date(to_text));
  // Equal dates pass: they stand for a period of one day.
  if (from > to) {
    return fail(CommandError::make("validation", "invalid_period", "from is after to"));
  }
  const auto& org = ctx.organization_id;

  const auto documents = BRV_CMD_TRY(converted(queries::revenue_documents(store, org, from, to)));
  std::vector<stats::RevenueFact> revenue;
  revenue.reserve(documents.size());
  for (const auto& document : documents) {
    stats::RevenueFact fact;
    fact.customer_id = document.customer_id;
    fact.customer_name = document.recipient_name;
    // A document without a recorded customer kind is counted as business.
    fact.customer_kind = document.customer_kind.value_or(brenvolta_core::CustomerKind::Business);
    fact.damage_type = document.damage_type;
    fact.issue_date = document.issue_date;
    fact.net = document.net;
    // Only invoices that are not cancelled get a paid and an unpaid part. Other documents and
    // cancelled invoices still enter the revenue list with their net amount.
    if (document.kind == DocumentKind::Invoice) {
      const auto balance = BRV_CMD_TRY(
          converted(Balance::compute(document.gross, document.paid, document.cancelled)));
      if (balance.state != PaymentState::cancelled) {
        // Payments are made against the gross amount, but the statistics are in net, so the paid
        // amount is converted into its share of the net.
        fact.paid =
            BRV_CMD_TRY(converted(stats::paid_share(fact.net, balance.gross, balance.paid)));
        // Taken as the rest, not computed as a share of its own, so both parts add up to the net
        // exactly: with a net of 100 and a paid share of 40, 60 is unpaid.
        fact.unpaid = BRV_CMD_TRY(converted(fact.net.checked_sub(fact.paid)));
      }
    }
    revenue.push_back(std::move(fact));
  }

  CustomerNames customers(store, org);
  const auto vehicles =
      BRV_CMD_TRY(converted(queries::list_vehicles(store, org, std::nullopt, std::nullopt)));
  std::vector<stats::VehicleFact> vehicle_facts;
  for (const auto& vehicle : vehicles) {
    const auto created = vehicle.meta.created_at.date();
    // The query returns vehicles regardless of the period, so it is applied here by creation date.
    // For 1 to 31 March, vehicles created on either of those days are kept.
    if (created < from || to < created) continue;
    stats::VehicleFact fact;
    // A vehicle without a customer still yields a fact, just without a name, so it is counted.
    if (vehicle.data.customer_id) {
      fact.customer_name = BRV_CMD_TRY(customers.get(*vehicle.data.customer_id));
    }
    vehicle_facts.push_back(std::move(fact));
  }

  Money unbilled;
  for (const auto& job : BRV_CMD_TRY(converted(queries::unbilled_jobs(store, org, from, to)))) {
    const auto calculation = BRV_CMD_TRY(converted(queries::job_calculation(store, org, job)));
    // A job without a calculation has no amount to add and is passed over without an error.
    if (!calculation) continue;
    // The net total is calculated from the stored calculation data, so it follows the current
    // rules of pdr::calculate.
    const auto totals = BRV_CMD_TRY(converted(brenvolta_core::pdr::calculate(calculation->data)));
    unbilled = BRV_CMD_TRY(converted(unbilled.checked_add(totals.net_total)));
  }

  return converted(stats::compute(from, to, revenue, vehicle_facts, unbilled));
}

// The form for the frontend command; it supplies store and context and leaves parsing and checks
// to compute_statistics.
CommandResult<stats::Statistics> statistics(state::AppState& state, std::string_view from,
                                            std::string_view to) {
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return compute_statistics(store, ctx, from, to);
  });
}

}  // namespace brenvolta_desktop_lib::commands::workspace
