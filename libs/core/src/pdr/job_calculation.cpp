#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>

#include "record_json.hpp"

namespace brenvolta_core::pdr {

JobCalculation JobCalculation::create(const OperationContext& ctx, JobId job_id,
                                      CalculationData data) {
  return JobCalculation{JobCalculationId::new_id(), ctx.organization_id, job_id, std::move(data),
                        RecordMeta::created(ctx)};
}

JobCalculation JobCalculation::saved(const OperationContext& ctx, CalculationData data) const {
  return JobCalculation{id, organization_id, job_id, std::move(data), meta.changed(ctx)};
}

namespace {

template <typename Sink>
void write_record(Sink& out, const JobCalculation& calculation) {
  out.field("id", calculation.id);
  out.field("organization_id", calculation.organization_id);
  out.field("job_id", calculation.job_id);
  out.field("data", calculation.data);
  record_json::write_meta(out, calculation.meta);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const JobCalculation& calculation) {
  json::set_object(out, calculation, write_record<json::TreeMembers>);
}

void write_json(json::Writer& out, const JobCalculation& calculation) {
  json::write_object(out, calculation, write_record<json::Writer>);
}

Result<void> read_json(const json::Node& in, JobCalculation& out) {
  json::ObjectReader reader(in, "JobCalculation");
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("job_id", out.job_id)
      .required("data", out.data)
      .flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::pdr
