/*
 * Reads and writes the calculation of a job, along with the settings and work catalog of the
 * organization it builds on. Ids arrive as text and are parsed before the store is touched, so a
 * malformed one ends the call early. Reads run under with_ctx and changes under with_write_ctx,
 * where a store transaction calls the pdr service and converted turns its outcome into a command
 * result. A version read here can be handed back as expected_version with the matching update.
 */
#include <brenvolta_core/services/pdr.hpp>
#include <brenvolta_desktop/commands/cases.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_store/queries/calculations.hpp>
#include <brenvolta_store/queries/records.hpp>

namespace brenvolta_desktop_lib::commands::cases {

namespace {

using brenvolta_core::JobId;
using brenvolta_core::OperationContext;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;
namespace pdr = brenvolta_core::services::pdr;
namespace queries = brenvolta_store::queries;

// A missing version becomes an explicit null, so the key stays in the output either way.
nlohmann::ordered_json optional_version(const std::optional<std::uint64_t>& version) {
  return version ? nlohmann::ordered_json(*version) : nlohmann::ordered_json(nullptr);
}

// The PDR settings with their version, the defaults without one.
CommandResult<Versioned<PdrSettings>> read_settings(Store& store,
                                                    const brenvolta_core::OrganizationId& org) {
  auto stored =
      BRV_CMD_TRY(converted(store.read([&](SqliteTx& tx) { return pdr::pdr_settings(tx, org); })));
  // The empty version is what tells defaults from stored settings; get_case derives
  // settings_configured from it.
  if (!stored) return Versioned<PdrSettings>{PdrSettings{}, std::nullopt};
  return Versioned<PdrSettings>{std::move(stored->value), stored->version};
}

// A successful read yields a catalog value in itself, so there is no default branch here as in
// read_settings; the version is passed through as it came.
CommandResult<Versioned<WorkCatalog>> read_catalog(Store& store,
                                                   const brenvolta_core::OrganizationId& org) {
  auto stored =
      BRV_CMD_TRY(converted(store.read([&](SqliteTx& tx) { return pdr::work_catalog(tx, org); })));
  return Versioned<WorkCatalog>{std::move(stored.value), stored.version};
}

// Runs `change` in one write transaction under the write context. The result type follows from the
// service call: value_type of what `change` returns becomes Value, so a service result holding a
// std::uint64_t makes this a CommandResult<std::uint64_t>.
template <typename Change>
auto write(state::AppState& state, Change&& change) {
  using Value =
      typename std::invoke_result_t<Change&, SqliteTx&, const OperationContext&>::value_type;
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<Value> {
        return converted(store.write([&](SqliteTx& tx) { return change(tx, ctx); }));
      });
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const RevisionDto& revision) {
  out = nlohmann::ordered_json::object();
  out["version"] = revision.version;
  out["net_total"] = revision.net_total;
  out["saved_at"] = revision.saved_at;
  out["saved_by"] = revision.saved_by;
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
void to_json(nlohmann::ordered_json& out, const CaseView& view) {
  out = nlohmann::ordered_json::object();
  out["job"] = view.job;
  out["calculation_version"] = optional_version(view.calculation_version);
  out["data"] = view.data;
  out["totals"] = view.totals;
  out["revisions"] = view.revisions;
  out["catalog"] = view.catalog;
  out["catalog_version"] = optional_version(view.catalog_version);
  out["settings_configured"] = view.settings_configured;
  out["photo_count"] = view.photo_count;
}

// Copies the settings into a new calculation. They serve as a starting point only: once a
// calculation is stored, get_case shows its own data and the settings no longer feed into it.
CalculationData starting_data(const PdrSettings& settings) {
  CalculationData data;
  data.labour_unit = settings.labour_unit;
  data.hourly_rate = settings.hourly_rate;
  data.aluminium_surcharge_percent = settings.aluminium_surcharge_percent;
  data.adhesive_surcharge_percent = settings.adhesive_surcharge_percent;
  data.consumables_percent = settings.consumables_percent;
  // The percentage is filled in above but not applied yet; a new calculation starts with
  // consumables switched off even if the settings name a rate.
  data.apply_consumables = false;
  data.rates = settings.rates;
  return data;
}

// Gathers the view from several queries. With a stored calculation, its data, version and
// revisions fill the view; without one the data comes from the settings, the version stays empty
// and so does the revision list. An error in one of the steps fails the whole view.
CommandResult<CaseView> get_case(state::AppState& state, std::string_view id) {
  const auto job_id = BRV_CMD_TRY(parse_id<JobId>(id));
  return state.with_ctx([&](Store& store, const OperationContext& ctx) -> CommandResult<CaseView> {
    const auto& org = ctx.organization_id;
    auto job = BRV_CMD_TRY(converted(queries::job(store, org, job_id)));
    // An unknown job comes back from the query as an empty value, not as an error, so the
    // not-found answer is made here.
    if (!job) return fail(records::not_found("job"));
    auto settings = BRV_CMD_TRY(read_settings(store, org));
    auto catalog = BRV_CMD_TRY(read_catalog(store, org));
    auto calculation = BRV_CMD_TRY(converted(queries::job_calculation(store, org, job_id)));

    CaseView view;
    if (calculation) {
      auto revisions =
          BRV_CMD_TRY(converted(queries::calculation_revisions(store, calculation->id)));
      for (auto& r : revisions) {
        view.revisions.push_back(
            RevisionDto{r.version, r.net_total, r.saved_at, std::move(r.display_name)});
      }
      view.data = calculation->data;
      view.calculation_version = calculation->meta.version;
    } else {
      view.data = starting_data(settings.value);
    }
    // The job row is moved away here, so nothing below may read `job`; the photo count uses job_id
    // instead.
    view.job = BRV_CMD_TRY(records::job_row(store, org, std::move(*job)));
    // Calculated from the data being shown, so this has to come after the branch above has set
    // view.data.
    view.totals = BRV_CMD_TRY(converted(brenvolta_core::pdr::calculate(view.data)));
    view.photo_count = BRV_CMD_TRY(converted(queries::active_photo_count(store, org, job_id)));
    view.settings_configured = settings.version.has_value();
    view.catalog = std::move(catalog.value);
    view.catalog_version = catalog.version;
    return view;
  });
}

// Calculates without the store, so nothing is saved. Data that cannot be normalized is answered
// with a validation error, and the totals come from the normalized copy, not from the caller's
// input.
CommandResult<CalculationTotals> preview_calculation(const CalculationData& data) {
  auto normalized = data.normalized();
  if (!normalized) {
    return fail(
        CommandError::from(brenvolta_core::Error::validation(std::move(normalized).error())));
  }
  return converted(brenvolta_core::pdr::calculate(*normalized));
}

// Saves the calculation and answers with JSON text holding the calculation and its totals.
CommandResult<dispatch::JsonText> save_calculation(state::AppState& state, std::string_view op_id,
                                                   std::string_view job_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const CalculationData& data) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  auto saved = BRV_CMD_TRY(write_recorded(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return pdr::save_job_calculation(tx, ctx, op, job, expected_version, data);
  }));
  // The object is joined from finished pieces of JSON, so each piece must be a complete value. A
  // calculation {"a":1} with totals {"b":2} gives {"calculation":{"a":1},"totals":{"b":2}}.
  std::string text = R"({"calculation":)";
  text += BRV_CMD_TRY(recorded_text(std::move(saved.text), saved.value.calculation));
  text += R"(,"totals":)";
  text += BRV_CMD_TRY(converted(brenvolta_core::json::to_text(saved.value.totals)));
  text += '}';
  return dispatch::JsonText{std::move(text)};
}

// Operation and job ids are parsed here, while the tax code goes to the service as plain text.
CommandResult<brenvolta_core::invoice::InvoiceDraft> create_draft_from_calculation(
    state::AppState& state, std::string_view op_id, std::string_view job_id,
    std::string_view tax_code) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return pdr::create_draft_from_calculation(tx, ctx, op, job, tax_code);
  });
}

CommandResult<Versioned<PdrSettings>> get_pdr_settings(state::AppState& state) {
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return read_settings(store, ctx.organization_id);
  });
}

// expected_version is optional because get_pdr_settings returns no version while only the defaults
// exist; that empty value can be passed on here.
CommandResult<std::uint64_t> update_pdr_settings(state::AppState& state, std::string_view op_id,
                                                 std::optional<std::uint64_t> expected_version,
                                                 const PdrSettings& settings) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return pdr::update_pdr_settings(tx, ctx, op, expected_version, settings);
  });
}

CommandResult<Versioned<WorkCatalog>> get_work_catalog(state::AppState& state) {
  return state.with_ctx([&](Store& store, const OperationContext& ctx) {
    return read_catalog(store, ctx.organization_id);
  });
}

CommandResult<std::uint64_t> update_work_catalog(state::AppState& state, std::string_view op_id,
                                                 std::optional<std::uint64_t> expected_version,
                                                 const WorkCatalog& catalog) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return write(state, [&](SqliteTx& tx, const OperationContext& ctx) {
    return pdr::update_work_catalog(tx, ctx, op, expected_version, catalog);
  });
}

// Does not go through `write`, because the store is needed a second time to read the catalog back.
CommandResult<Versioned<WorkCatalog>> install_starter_catalog(state::AppState& state,
                                                              std::string_view op_id) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<Versioned<WorkCatalog>> {
        // Only success or failure of the installation matters; the value it yields is dropped.
        BRV_CMD_TRY(converted(
            store.write([&](SqliteTx& tx) { return pdr::install_starter_catalog(tx, ctx, op); })));
        // Read in a transaction of its own after the write has succeeded, so the answer carries
        // the catalog and version as stored.
        return read_catalog(store, ctx.organization_id);
      });
}

}  // namespace brenvolta_desktop_lib::commands::cases
