#pragma once

// The commands of a job's case page and of the PDR documents: the case view
// with its calculation, totals, revisions and catalogue; the preview of
// unsaved calculation data; saving a calculation; and reading and writing
// the PDR settings and the work catalogue.

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/invoice/draft.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/pdr/catalog.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/pdr/rates.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_desktop/commands/records.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/state.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::commands::cases {

using brenvolta_core::pdr::CalculationData;
using brenvolta_core::pdr::CalculationTotals;
using brenvolta_core::pdr::JobCalculation;
using brenvolta_core::pdr::PdrSettings;
using brenvolta_core::pdr::WorkCatalog;

// One saved revision of a calculation.
struct RevisionDto {
  std::uint64_t version = 0;
  brenvolta_core::Money net_total;
  brenvolta_core::Timestamp saved_at;
  std::string saved_by;  // the saver's display name
};
void to_json(nlohmann::ordered_json& out, const RevisionDto& revision);

// Everything the case page shows about a job's calculation.
struct CaseView {
  records::JobRow job;
  std::optional<std::uint64_t> calculation_version;  // none while never saved
  CalculationData data;                              // the saved data, or the starting data
  CalculationTotals totals;
  std::vector<RevisionDto> revisions;  // highest version first
  WorkCatalog catalog;
  std::optional<std::uint64_t> catalog_version;
  bool settings_configured = false;
  std::uint64_t photo_count = 0;  // photos not archived
};
void to_json(nlohmann::ordered_json& out, const CaseView& view);

// A settings document with its version (none while never stored).
template <typename T>
struct Versioned {
  T value;
  std::optional<std::uint64_t> version;
};
template <typename T>
void to_json(nlohmann::ordered_json& out, const Versioned<T>& versioned) {
  out = nlohmann::ordered_json::object();
  out["value"] = versioned.value;
  out["version"] = versioned.version ? nlohmann::ordered_json(*versioned.version)
                                     : nlohmann::ordered_json(nullptr);
}

// The data a job without saved calculation starts from: the settings'
// unit, hourly rate, percentages and rates; no panels or items; zero
// incidentals; consumables not applied.
CalculationData starting_data(const PdrSettings& settings);

CommandResult<CaseView> get_case(state::AppState& state, std::string_view id);
// The totals of `data` after normalization; no state, lock or database.
CommandResult<CalculationTotals> preview_calculation(const CalculationData& data);
// Answers {"calculation", "totals"}: the calculation as its operation stored
// it, and the totals computed inside the committed operation, so a save that
// has committed is never answered with an error.
CommandResult<dispatch::JsonText> save_calculation(state::AppState& state, std::string_view op_id,
                                                   std::string_view job_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const CalculationData& data);
// An open invoice draft from the job's saved calculation.
CommandResult<brenvolta_core::invoice::InvoiceDraft> create_draft_from_calculation(
    state::AppState& state, std::string_view op_id, std::string_view job_id,
    std::string_view tax_code);

CommandResult<Versioned<PdrSettings>> get_pdr_settings(state::AppState& state);
CommandResult<std::uint64_t> update_pdr_settings(state::AppState& state, std::string_view op_id,
                                                 std::optional<std::uint64_t> expected_version,
                                                 const PdrSettings& settings);
CommandResult<Versioned<WorkCatalog>> get_work_catalog(state::AppState& state);
CommandResult<std::uint64_t> update_work_catalog(state::AppState& state, std::string_view op_id,
                                                 std::optional<std::uint64_t> expected_version,
                                                 const WorkCatalog& catalog);
// The catalogue as stored after the installation (or, on a replay, as
// stored now), read under the same lock.
CommandResult<Versioned<WorkCatalog>> install_starter_catalog(state::AppState& state,
                                                              std::string_view op_id);

}  // namespace brenvolta_desktop_lib::commands::cases
