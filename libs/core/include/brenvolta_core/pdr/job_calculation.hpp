#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_canonical.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/pdr/calculation_data.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brenvolta_core::pdr {

// The saved calculation of one job (at most one per job). Its `data` is
// always as CalculationData::normalized returned it. Every save writes the
// next version; id, organization, job and the creation stamps never change.
// The store keeps one revision per version beside it.
struct JobCalculation {
  JobCalculationId id;
  OrganizationId organization_id;
  JobId job_id;
  CalculationData data;
  RecordMeta meta;

  // The first save of a job's calculation: a fresh id, the context's
  // organization and creation stamps (version 1, not archived).
  static JobCalculation create(const OperationContext& ctx, JobId job_id, CalculationData data);
  // A later save: `data` replaced, version + 1 and the update stamps of the
  // context; everything else kept.
  JobCalculation saved(const OperationContext& ctx, CalculationData data) const;

  friend bool operator==(const JobCalculation&, const JobCalculation&) = default;
};

// JSON form: one flat object "id", "organization_id", "job_id", "data", then
// the RecordMeta keys; ids as lower-case hyphenated UUID text. Reading
// requires the first four keys and the first five RecordMeta keys, in that
// order, and takes an object only.
void to_json(nlohmann::ordered_json& out, const JobCalculation& calculation);
void write_json(json::Writer& out, const JobCalculation& calculation);
Result<void> read_json(const json::Node& in, JobCalculation& out);

// The calculation's JSON form with its data's text already written, put in
// place as it stands: in declaration order with `data_text`, the data's own
// compact text, and canonical with `canonical_data_text`, the data's
// canonical text (the payload of its change).
Result<std::string> written_text_with_data(const JobCalculation& calculation,
                                           std::string_view data_text);
Result<json::Canonical> canonical_with_data(const JobCalculation& calculation,
                                            std::string_view canonical_data_text);

}  // namespace brenvolta_core::pdr
