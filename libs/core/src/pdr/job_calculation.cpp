/*
 * Builds, stamps and serialises the calculation record of a job. Each writing path runs through
 * one member list, so the JSON tree, the written text and the sorted canonical text carry the same
 * members. Two of the paths take the data as ready text instead of the calculation's own data.
 * Reading fills the same keys back in, with the metadata on the same level as the record's own
 * keys.
 */
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>

#include "record_json.hpp"

namespace brenvolta_core::pdr {

JobCalculation JobCalculation::create(const OperationContext& ctx, JobId job_id,
                                      CalculationData data) {
  return JobCalculation{JobCalculationId::new_id(), ctx.organization_id, job_id, std::move(data),
                        RecordMeta::created(ctx)};
}

// Returns a new value and leaves this one unchanged: id, organization and job stay, the data is
// replaced, and a record at version 3 comes back at version 4.
JobCalculation JobCalculation::saved(const OperationContext& ctx, CalculationData data) const {
  return JobCalculation{id, organization_id, job_id, std::move(data), meta.changed(ctx)};
}

namespace {

// `data` stands for the calculation's data: the data itself or its text.
template <typename Sink, typename Data>
void write_record_with(Sink& out, const JobCalculation& calculation, const Data& data) {
  out.field("id", calculation.id);
  out.field("organization_id", calculation.organization_id);
  out.field("job_id", calculation.job_id);
  out.field("data", data);
  record_json::write_meta(out, calculation.meta);
}

template <typename Sink>
void write_record(Sink& out, const JobCalculation& calculation) {
  write_record_with(out, calculation, calculation.data);
}

// Takes the writer by value because finish() consumes it; the caller's writer settings, such as
// sorted order, decide the member order.
Result<std::string> text_with_data(json::Writer out, const JobCalculation& calculation,
                                   std::string_view data_text) {
  out.begin_object();
  // calculation.data is not read on this path, so data_text must belong to the same calculation.
  write_record_with(out, calculation, json::RawText{data_text});
  out.end_object();
  return std::move(out).finish();
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const JobCalculation& calculation) {
  json::set_object(out, calculation, write_record<json::TreeMembers>);
}

void write_json(json::Writer& out, const JobCalculation& calculation) {
  json::write_object(out, calculation, write_record<json::Writer>);
}

Result<std::string> written_text_with_data(const JobCalculation& calculation,
                                           std::string_view data_text) {
  return text_with_data(json::Writer(), calculation, data_text);
}

Result<json::Canonical> canonical_with_data(const JobCalculation& calculation,
                                            std::string_view canonical_data_text) {
  auto text = BRV_TRY(
      text_with_data(json::Writer(json::Writer::Order::sorted), calculation, canonical_data_text));
  return json::Canonical::of_text(std::move(text));
}

Result<void> read_json(const json::Node& in, JobCalculation& out) {
  json::ObjectReader reader(in, "JobCalculation");
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("job_id", out.job_id)
      .required("data", out.data)
      .flatten();
  // The metadata keys must be registered before finish(), which closes the reading and gives the
  // result.
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::pdr
