/*
 * Connects named commands to the invoicing services and queries for drafts, issued documents,
 * payments, configuration and line templates. The table at the end reads arguments from the call,
 * runs one function and encodes its answer. Ids and operation ids that arrive as separate text
 * arguments are parsed first, so bad text fails before the store is entered. Changes then go
 * through one shared helper that runs a service inside a write transaction. Reads use the plain
 * context and combine query results into rows and views, which the JSON functions here turn into
 * objects.
 */
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/invoicing.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_store/draft_rows.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/tx.hpp>

namespace brenvolta_desktop_lib::commands::invoicing {

namespace {

namespace services = brenvolta_core::services::invoicing;
using brenvolta_core::InvoiceDraftId;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::OperationContext;
using brenvolta_core::OrganizationId;
using brenvolta_core::PaymentId;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

// A core result as a command result.
// Runs `change(tx, ctx)` in one write transaction under the store lock.
template <typename Change>
auto write(state::AppState& state, Change&& change) {
  using Value =
      typename std::invoke_result_t<Change&, SqliteTx&, const OperationContext&>::value_type;
  // The value type is taken from what `change` returns, so the callable must return a result type
  // with a `value_type` member. It may be void, as it is for discard_draft.
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<Value> {
        // The conversion sits outside `store.write`, so the transaction sees the service's own
        // result and only the finished outcome becomes a command result.
        return converted(store.write([&](SqliteTx& tx) { return change(tx, ctx); }));
      });
}

// Matches only when the error holds the Rule alternative and its code is exactly equal. An error
// of a different kind gives false, so callers can single out one expected rule and pass the rest
// on.
bool is_rule(const brenvolta_core::Error& error, std::string_view code) {
  const auto* rule = error.get_if<brenvolta_core::Error::Rule>();
  return rule != nullptr && rule->code == code;
}

}  // namespace

// Keeps the version beside the config rather than inside it, in line with update_invoicing_config,
// which takes the two as separate arguments.
void to_json(nlohmann::ordered_json& out, const VersionedConfig& value) {
  out = nlohmann::ordered_json::object();
  out["config"] = brenvolta_core::json::to_ordered(value.config);
  out["version"] = value.version;
}

// Templates can be read while no version exists yet, so the version is nullable here, unlike the
// one in VersionedConfig.
void to_json(nlohmann::ordered_json& out, const VersionedLineTemplates& value) {
  out = nlohmann::ordered_json::object();
  out["templates"] = brenvolta_core::json::to_ordered(value.templates);
  // Setting null first keeps the key present, and in the same place of the ordered object, when
  // there is no version.
  out["version"] = nullptr;
  if (value.version) out["version"] = *value.version;
}

// Writes the same two keys in the same order straight to a writer, without building a JSON tree
// first. A field added to one of these two functions has to be added to the other, or the two
// encodings of this type drift apart.
void write_json(brenvolta_core::json::Writer& out, const VersionedLineTemplates& value) {
  out.begin_object();
  out.field("templates", value.templates);
  out.field("version", value.version);
  out.end_object();
}

// Flattens the row: the draft's own keys stay at the top level and two display fields are added
// after them. This needs the draft to encode as a JSON object, and a draft key named
// `customer_name` or `job_number` would be overwritten.
void to_json(nlohmann::ordered_json& out, const DraftRow& row) {
  out = brenvolta_core::json::to_ordered(row.draft);
  out["customer_name"] = row.customer_name;
  out["job_number"] = nullptr;
  if (row.job_number) out["job_number"] = *row.job_number;
}

// Adds the display fields that a draft itself stores only as ids, with one customer query and, if
// a job is set, one job query. A query error ends the function, while a record that is simply not
// found leaves its field at the default.
CommandResult<DraftRow> draft_row(Store& store, const OrganizationId& organization,
                                  InvoiceDraft draft) {
  DraftRow row;
  auto customer = BRV_CMD_TRY(
      converted(brenvolta_store::queries::customer(store, organization, draft.data.customer_id)));
  if (customer) row.customer_name = customer->data.display_name();
  // The job is optional on a draft, so the id may be dereferenced only inside this check.
  if (draft.data.job_id) {
    auto job = BRV_CMD_TRY(
        converted(brenvolta_store::queries::job(store, organization, *draft.data.job_id)));
    if (job) row.job_number = job->job_number;
  }
  // Moved last, because the lookups above still read the customer and job ids out of `draft`.
  row.draft = std::move(draft);
  return row;
}

// Absent optional values are written as null instead of being left out, so each row has the same
// keys in the same order.
void to_json(nlohmann::ordered_json& out, const DocumentRow& row) {
  out = nlohmann::ordered_json::object();
  out["id"] = row.id;
  out["kind"] = brenvolta_core::json::to_ordered(row.kind);
  out["document_number"] = row.document_number;
  out["issue_date"] = row.issue_date;
  out["due_date"] = nullptr;
  if (row.due_date) out["due_date"] = *row.due_date;
  out["customer_name"] = row.customer_name;
  out["job_number"] = nullptr;
  if (row.job_number) out["job_number"] = *row.job_number;
  out["balance"] = brenvolta_core::json::to_ordered(row.balance);
  out["reminder_level"] = nullptr;
  if (row.reminder_level) out["reminder_level"] = *row.reminder_level;
}

// The balance is null for documents that are not invoices, since get_document fills it only for
// that kind.
void to_json(nlohmann::ordered_json& out, const DocumentView& view) {
  out = nlohmann::ordered_json::object();
  out["document"] = brenvolta_core::json::to_ordered(view.document);
  out["balance"] = nullptr;
  if (view.balance) out["balance"] = brenvolta_core::json::to_ordered(*view.balance);
  // Starting from an explicit array makes a document without payments encode as [] and not as
  // null, because the loop below would then never touch the key.
  out["payments"] = nlohmann::ordered_json::array();
  for (const auto& payment : view.payments) {
    out["payments"].push_back(brenvolta_core::json::to_ordered(payment));
  }
  out["cancelled_by"] = nullptr;
  if (view.cancelled_by) out["cancelled_by"] = *view.cancelled_by;
  out["integrity_ok"] = view.integrity_ok;
}

// Treats a missing configuration as a normal answer: the optional comes back empty and the command
// still succeeds. Callers can tell "not set up yet" from a real failure without looking at error
// codes.
CommandResult<std::optional<VersionedConfig>> get_invoicing_config(state::AppState& state) {
  return state.with_ctx(
      [&](Store& store,
          const OperationContext& ctx) -> CommandResult<std::optional<VersionedConfig>> {
        auto read = store.read([&](SqliteTx& tx) { return services::invoicing_config(tx, ctx); });
        if (!read) {
          // The text must stay equal to the rule code that the service reports. If they differ, an
          // organization without a configuration gets an error here instead of an empty answer.
          if (is_rule(read.error(), "invoicing_not_configured")) return std::nullopt;
          return fail(CommandError::from(std::move(read).error()));
        }
        return VersionedConfig{std::move(read->first), read->second};
      });
}

// The operation id is parsed before the write context is entered, so malformed text never takes
// the lock. An empty `expected_version` is handed on as it is; versions are not compared at this
// level.
CommandResult<std::uint64_t> update_invoicing_config(state::AppState& state, std::string_view op_id,
                                                     std::optional<std::uint64_t> expected_version,
                                                     const InvoicingConfig& config) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::update_invoicing_config(tx, ctx, op, expected_version, config);
  });
}

// Has no special case like the one in get_invoicing_config: an error from the service is always an
// error here, and missing stored templates can show only as an empty version.
CommandResult<VersionedLineTemplates> get_line_templates(state::AppState& state) {
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<VersionedLineTemplates> {
        auto read = BRV_CMD_TRY(
            converted(store.read([&](SqliteTx& tx) { return services::line_templates(tx, ctx); })));
        return VersionedLineTemplates{std::move(read.first), read.second};
      });
}

CommandResult<std::uint64_t> update_line_templates(state::AppState& state, std::string_view op_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const LineTemplates& templates) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::update_line_templates(tx, ctx, op, expected_version, templates);
  });
}

// Runs draft_row for each open draft, so the number of queries grows with the list: 10 drafts, 4
// of them with a job, need 10 customer and 4 job lookups. One failed lookup fails the whole list,
// so no partial list is returned.
CommandResult<std::vector<DraftRow>> list_drafts(state::AppState& state) {
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::vector<DraftRow>> {
        auto drafts = BRV_CMD_TRY(converted(
            brenvolta_store::rows::list_open_drafts(store.connection(), ctx.organization_id)));
        std::vector<DraftRow> rows;
        rows.reserve(drafts.size());
        for (auto& draft : drafts) {
          // The loop variable is a non-const reference so that each draft can be moved into its
          // row. After this line the element in `drafts` must not be read again.
          rows.push_back(BRV_CMD_TRY(draft_row(store, ctx.organization_id, std::move(draft))));
        }
        return rows;
      });
}

CommandResult<DraftRow> get_draft(state::AppState& state, std::string_view id) {
  const auto draft_id = BRV_CMD_TRY(parse_id<InvoiceDraftId>(id));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) -> CommandResult<DraftRow> {
    auto draft = BRV_CMD_TRY(converted(
        brenvolta_store::rows::get_draft(store.connection(), ctx.organization_id, draft_id)));
    // The query succeeded but found no row, which is a different case from the query error already
    // handled above. Dereferencing the draft below depends on this check.
    if (!draft) {
      return fail(CommandError::make("not_found", "invoice_draft", "invoice_draft not found"));
    }
    return draft_row(store, ctx.organization_id, std::move(*draft));
  });
}

// Answers with the bare draft, without the customer name and job number that list_drafts and
// get_draft add.
CommandResult<InvoiceDraft> create_draft(state::AppState& state, std::string_view op_id,
                                         const InvoiceDraftData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::create_invoice_draft(tx, ctx, op, data);
  });
}

// `version` is the draft version the caller last worked from, and it goes to the service together
// with the new data. When both ids are malformed, the operation id is the one reported, because it
// is parsed first.
CommandResult<InvoiceDraft> update_draft(state::AppState& state, std::string_view op_id,
                                         std::string_view id, std::uint64_t version,
                                         const InvoiceDraftData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto draft_id = BRV_CMD_TRY(parse_id<InvoiceDraftId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::update_invoice_draft(tx, ctx, op, draft_id, version, data);
  });
}

// The service has no value to return, so the shared helper deduces void and the caller learns only
// whether it succeeded.
CommandResult<void> discard_draft(state::AppState& state, std::string_view op_id,
                                  std::string_view id, std::uint64_t version) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto draft_id = BRV_CMD_TRY(parse_id<InvoiceDraftId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::discard_invoice_draft(tx, ctx, op, draft_id, version);
  });
}

// Calculates from lines sent by the caller and the stored configuration, so unsaved edits can be
// previewed and no draft has to exist. Nothing is written. Here a missing configuration is an
// error, unlike in get_invoicing_config, because the calculation cannot run without one.
CommandResult<Calculation> preview_draft(state::AppState& state,
                                         const std::vector<DraftLine>& lines) {
  return state.with_ctx([&](Store& store,
                            const OperationContext& ctx) -> CommandResult<Calculation> {
    auto config = BRV_CMD_TRY(
        converted(store.read([&](SqliteTx& tx) { return services::invoicing_config(tx, ctx); })));
    // Only the configuration half of the pair matters here; its version is ignored because nothing
    // is saved against it.
    return converted(brenvolta_core::invoice::calculation::calculate(lines, config.first));
  });
}

// The issue date comes from the caller and not from a clock in this layer. The draft id and
// version together say which state of the draft is meant to be issued.
CommandResult<IssuedDocument> issue_invoice(state::AppState& state, std::string_view op_id,
                                            std::string_view draft_id, std::uint64_t version,
                                            const CalendarDate& issue_date) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto id = BRV_CMD_TRY(parse_id<InvoiceDraftId>(draft_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::issue_invoice(tx, ctx, op, id, version, issue_date);
  });
}

// Builds one row per document in the date range, mostly from the snapshot stored with it. Each
// document costs one reminder query, and each invoice a balance query as well: 3 invoices and 1
// document of another kind need 3 + 4 = 7 queries after the list itself.
CommandResult<std::vector<DocumentRow>> list_documents(state::AppState& state,
                                                       const CalendarDate& from,
                                                       const CalendarDate& to) {
  namespace queries = brenvolta_store::queries;
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::vector<DocumentRow>> {
        const auto& org = ctx.organization_id;
        auto documents =
            BRV_CMD_TRY(converted(queries::list_issued_documents(store, org, from, to)));
        std::vector<DocumentRow> rows;
        rows.reserve(documents.size());
        // Walks backwards, so the rows come out in the reverse of the query's order: A, B, C is
        // returned as C, B, A.
        for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
          const auto& d = *it;
          const auto gross = d.snapshot.totals.gross;
          // Only invoices have their balance queried. For other kinds the gross total is passed as
          // both amounts, so a total of 119 becomes compute(119, 119, false) without a query. Both
          // branches give the same result type, and an error from either is handled where the row
          // is built.
          auto balance = d.kind == brenvolta_core::invoice::DocumentKind::Invoice
                             ? queries::document_balance(store, org, d.id)
                             : Balance::compute(gross, gross, false);
          // Recipient name and job number are taken from the document's snapshot, not looked up by
          // id as draft_row does. Later edits to the customer or job record therefore do not
          // change what is listed for an issued document.
          DocumentRow row{
              .id = d.id.to_string(),
              .kind = d.kind,
              .document_number = d.document_number,
              .issue_date = d.snapshot.issue_date,
              .due_date = d.snapshot.due_date,
              .customer_name = d.snapshot.recipient.name,
              .job_number = d.snapshot.job_number,
              .balance = BRV_CMD_TRY(converted(std::move(balance))),
              .reminder_level =
                  BRV_CMD_TRY(converted(queries::highest_reminder_level(store, org, d.id))),
          };
          rows.push_back(std::move(row));
        }
        return rows;
      });
}

// Gathers a document with its payments, cancellation and integrity result from separate queries in
// one store context. An error in one of them fails the whole command, so a returned view is never
// half filled.
CommandResult<DocumentView> get_document(state::AppState& state, std::string_view id) {
  namespace queries = brenvolta_store::queries;
  const auto document_id = BRV_CMD_TRY(parse_id<IssuedDocumentId>(id));
  return state.with_ctx([&](Store& store,
                            const OperationContext& ctx) -> CommandResult<DocumentView> {
    const auto& org = ctx.organization_id;
    auto document = BRV_CMD_TRY(converted(queries::issued_document(store, org, document_id)));
    if (!document) {
      return fail(CommandError::make("not_found", "issued_document", "issued_document not found"));
    }
    DocumentView view;
    // For other kinds the balance stays empty and is encoded as null. This differs from
    // list_documents, which computes a balance for those kinds too.
    if (document->kind == brenvolta_core::invoice::DocumentKind::Invoice) {
      view.balance = BRV_CMD_TRY(converted(queries::document_balance(store, org, document_id)));
    }
    view.payments = BRV_CMD_TRY(converted(queries::payments_for_document(store, org, document_id)));
    auto cancellation = BRV_CMD_TRY(converted(queries::cancellation_of(store, org, document_id)));
    // Holds the id of the cancelling document as text. Without a cancellation the field stays
    // empty, and the JSON shows null.
    if (cancellation) view.cancelled_by = cancellation->to_string();
    // The outcome of the check is reported as data in the view and does not decide whether the
    // command succeeds. Only an error result from the call itself ends the function.
    view.integrity_ok =
        BRV_CMD_TRY(converted(queries::verify_document_integrity(store, org, document_id)));
    // The document is moved only after its kind has been read above; the queries use `document_id`
    // and do not need it.
    view.document = std::move(*document);
    return view;
  });
}

// Date and reason go to the service as given. Only the two ids are checked here, before the write
// context is entered.
CommandResult<IssuedDocument> cancel_invoice(state::AppState& state, std::string_view op_id,
                                             std::string_view id, const CalendarDate& issue_date,
                                             const std::string& reason) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto document_id = BRV_CMD_TRY(parse_id<IssuedDocumentId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::cancel_invoice(tx, ctx, op, document_id, issue_date, reason);
  });
}

// Takes no version, unlike the draft commands: the source is an issued document, and the result is
// an InvoiceDraft that can then be edited through update_draft with its own id.
CommandResult<InvoiceDraft> copy_document_to_draft(state::AppState& state, std::string_view op_id,
                                                   std::string_view id) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto document_id = BRV_CMD_TRY(parse_id<IssuedDocumentId>(id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::copy_document_to_draft(tx, ctx, op, document_id);
  });
}

// There is no separate id to parse, because everything about the payment travels inside `input`;
// only the operation id is checked at this level.
CommandResult<Payment> record_payment(state::AppState& state, std::string_view op_id,
                                      const PaymentInput& input) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::record_payment(tx, ctx, op, input);
  });
}

// Names the payment by its own id, not by the document it belongs to, and answers with a Payment
// as record_payment does.
CommandResult<Payment> reverse_payment(state::AppState& state, std::string_view op_id,
                                       std::string_view payment_id, const CalendarDate& reversed_on,
                                       const std::string& reason) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto id = BRV_CMD_TRY(parse_id<PaymentId>(payment_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return services::reverse_payment(tx, ctx, op, id, reversed_on, reason);
  });
}

// The strings are the external command names and argument keys, so renaming one breaks its callers
// even though the code still compiles. Ids arrive as plain strings and are parsed inside the
// command functions, while dates and structured values are already decoded by the call. The
// lambdas capture nothing and reach the state through `call`.
std::vector<dispatch::Command> command_entries() {
  using dispatch::Call;
  using dispatch::Mode;
  using std::optional;
  using std::string;
  using std::uint64_t;
  return {
      {"get_invoicing_config", Mode::sync,
       [](Call& call) { return dispatch::answer(get_invoicing_config(call.state())); }},
      {"update_invoicing_config", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         // Optional because get_invoicing_config can answer with no configuration at all, and the
         // caller then has no version to send.
         auto expected = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         auto config = BRV_ARG(call.required<InvoicingConfig>("config"));
         return dispatch::answer(update_invoicing_config(call.state(), op_id, expected, config));
       }},
      {"get_line_templates", Mode::sync,
       [](Call& call) { return dispatch::answer(get_line_templates(call.state())); }},
      {"update_line_templates", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         // Optional for the same reason as the config version: get_line_templates can answer with
         // a null version.
         auto expected = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         auto templates = BRV_ARG(call.required<LineTemplates>("templates"));
         return dispatch::answer(update_line_templates(call.state(), op_id, expected, templates));
       }},
      {"list_drafts", Mode::sync,
       [](Call& call) { return dispatch::answer(list_drafts(call.state())); }},
      {"get_draft", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(get_draft(call.state(), id));
       }},
      {"create_draft", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto data = BRV_ARG(call.required<InvoiceDraftData>("data"));
         return dispatch::answer(create_draft(call.state(), op_id, data));
       }},
      {"update_draft", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         // Required here, since a draft that is being updated has already been stored with a
         // version.
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         auto data = BRV_ARG(call.required<InvoiceDraftData>("data"));
         return dispatch::answer(update_draft(call.state(), op_id, id, version, data));
       }},
      {"discard_draft", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         return dispatch::answer(discard_draft(call.state(), op_id, id, version));
       }},
      {"preview_draft", Mode::sync,
       [](Call& call) {
         // The lines themselves are sent, not a draft id, which is what lets unsaved edits be
         // calculated.
         auto lines = BRV_ARG(call.required<std::vector<DraftLine>>("lines"));
         return dispatch::answer(preview_draft(call.state(), lines));
       }},
      {"issue_invoice", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto draft_id = BRV_ARG(call.required<string>("draftId"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         // Decoded straight to a date, so a malformed value fails at this point and issue_invoice
         // never runs.
         auto issue_date = BRV_ARG(call.required<CalendarDate>("issueDate"));
         return dispatch::answer(issue_invoice(call.state(), op_id, draft_id, version, issue_date));
       }},
      {"list_documents", Mode::sync,
       [](Call& call) {
         // Both ends of the range are required; there is no default period.
         auto from = BRV_ARG(call.required<CalendarDate>("from"));
         auto to = BRV_ARG(call.required<CalendarDate>("to"));
         return dispatch::answer(list_documents(call.state(), from, to));
       }},
      {"get_document", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(get_document(call.state(), id));
       }},
      {"cancel_invoice", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto issue_date = BRV_ARG(call.required<CalendarDate>("issueDate"));
         auto reason = BRV_ARG(call.required<string>("reason"));
         return dispatch::answer(cancel_invoice(call.state(), op_id, id, issue_date, reason));
       }},
      {"copy_document_to_draft", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(copy_document_to_draft(call.state(), op_id, id));
       }},
      {"record_payment", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto input = BRV_ARG(call.required<PaymentInput>("input"));
         return dispatch::answer(record_payment(call.state(), op_id, input));
       }},
      {"reverse_payment", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto payment_id = BRV_ARG(call.required<string>("paymentId"));
         // A date of its own, supplied by the caller, separate from the date of the payment being
         // reversed.
         auto reversed_on = BRV_ARG(call.required<CalendarDate>("reversedOn"));
         auto reason = BRV_ARG(call.required<string>("reason"));
         return dispatch::answer(
             reverse_payment(call.state(), op_id, payment_id, reversed_on, reason));
       }},
  };
}

}  // namespace brenvolta_desktop_lib::commands::invoicing
