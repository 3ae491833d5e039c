/*
 * Carries a job from first input to JSON: create() has the input cleaned and checked by
 * JobData::normalized(), then adds an id, the first status and the record's metadata. Which status
 * may follow which is decided by can_transition_to(), which only answers and changes nothing. The
 * status table links enum values and texts for parsing, writing and reading, and its order has to
 * follow the enum. The JSON side builds on shared field lists, so tree and text writer give the
 * same keys, with job data and case details flat in one object.
 */
#include <brenvolta_core/job.hpp>

#include "record_json.hpp"
#include "record_text.hpp"

namespace brenvolta_core::job {

namespace {

// Every status with its text, in status order.
constexpr json::Variant<JobStatus> kStatuses[] = {
    {JobStatus::Anfrage, "anfrage"},
    {JobStatus::Besichtigung, "besichtigung"},
    {JobStatus::Kalkulation, "kalkulation"},
    {JobStatus::AngebotErstellt, "angebot_erstellt"},
    {JobStatus::Freigegeben, "freigegeben"},
    {JobStatus::Eingeplant, "eingeplant"},
    {JobStatus::InBearbeitung, "in_bearbeitung"},
    {JobStatus::Qualitaetskontrolle, "qualitaetskontrolle"},
    {JobStatus::Abgeschlossen, "abgeschlossen"},
    {JobStatus::Abgerechnet, "abgerechnet"},
    {JobStatus::Bezahlt, "bezahlt"},
    {JobStatus::Storniert, "storniert"},
};
// Catches a status missing from the table, not two entries swapped; as_str() indexes by value, so
// a swap would give the wrong text.
static_assert(std::size(kStatuses) == JobStatus::count);

}  // namespace

const std::array<JobStatus, JobStatus::count>& JobStatus::all() {
  static const std::array<JobStatus, count> statuses = {
      Anfrage,       Besichtigung,        Kalkulation,   AngebotErstellt, Freigegeben, Eingeplant,
      InBearbeitung, Qualitaetskontrolle, Abgeschlossen, Abgerechnet,     Bezahlt,     Storniert,
  };
  return statuses;
}

std::optional<JobStatus> JobStatus::parse(std::string_view text) {
  for (const auto& status : kStatuses) {
    if (status.name == text) return status.value;
  }
  return std::nullopt;
}

std::string_view JobStatus::as_str() const {
  return kStatuses[value_].name;
}

bool JobStatus::can_transition_to(JobStatus target) const {
  // Compares positions in status order: each of the statuses from Anfrage to Qualitaetskontrolle
  // may jump straight to Abgeschlossen. A status inserted into the enum shifts what this admits.
  if (target == Abgeschlossen) return value_ <= Qualitaetskontrolle;
  // Also open from Abgeschlossen itself, but no longer once the job is Abgerechnet, Bezahlt or
  // Storniert.
  if (target == Storniert) return value_ <= Abgeschlossen;
  switch (value_) {
    case Anfrage:
      return target == Besichtigung || target == Kalkulation;
    case Besichtigung:
      return target == Kalkulation;
    case Kalkulation:
      return target == AngebotErstellt;
    case AngebotErstellt:
      return target == Kalkulation || target == Freigegeben;
    case Freigegeben:
      return target == Eingeplant || target == InBearbeitung;
    case Eingeplant:
      return target == InBearbeitung;
    case InBearbeitung:
      return target == Qualitaetskontrolle;
    case Qualitaetskontrolle:
      return target == InBearbeitung;
    // Abgeschlossen and the statuses after it have no further step here, so a move to Abgerechnet
    // or Bezahlt is answered with false from everywhere.
    default:
      return false;
  }
}

std::expected<JobData, ValidationErrors> JobData::normalized() && {
  using validation::clean;
  JobData d = std::move(*this);
  CaseDetails& c = d.case_details;
  // Cleaned before the checks, so the limits measure the text that is returned.
  d.damage_description = clean(d.damage_description);
  d.internal_notes = clean(d.internal_notes);
  c.damage_type = clean(c.damage_type);
  c.insurance_company = clean(c.insurance_company);
  c.insurance_policy_number = clean(c.insurance_policy_number);
  c.claim_number = clean(c.claim_number);
  c.custom_reference = clean(c.custom_reference);
  c.repair_location = clean(c.repair_location);

  ValidationErrors errors;
  // Adds an error rather than returning, so one pass reports all fields; an unset value passes.
  const auto check_length = [&](const char* field, const std::optional<std::string>& value,
                                std::size_t limit) {
    if (value && record_text::char_count(*value) > limit) errors.add_too_long(field, limit);
  };
  check_length("damage_type", c.damage_type, 200);
  check_length("insurance_company", c.insurance_company, 200);
  check_length("insurance_policy_number", c.insurance_policy_number, 200);
  check_length("claim_number", c.claim_number, 200);
  check_length("custom_reference", c.custom_reference, 200);
  check_length("repair_location", c.repair_location, 200);
  if (c.deductible && c.deductible->cents() < 0) errors.add("deductible", "must_not_be_negative");
  // Compared only when both dates are set; start and end on the same day are accepted.
  if (c.repair_start && c.repair_end && *c.repair_end < *c.repair_start) {
    errors.add("repair_end", "before_repair_start");
  }
  check_length("damage_description", d.damage_description, 10'000);
  check_length("internal_notes", d.internal_notes, 10'000);
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

bool JobData::in_calendar(CalendarDate from, CalendarDate to) const {
  // The scheduled day is matched with one day of margin at each end: for 10 to 12 June, 9 to 13
  // June count. A miss does not decide the answer, as the repair dates are tried next.
  if (scheduled_start) {
    const CalendarDate day = scheduled_start->date();
    // Where add_days() gives no date, the unwidened bound is used.
    const CalendarDate first = from.add_days(-1).value_or(from);
    const CalendarDate last = to.add_days(1).value_or(to);
    if (first <= day && day <= last) return true;
  }
  const auto& start = case_details.repair_start;
  const auto& end = case_details.repair_end;
  // Two spans overlap when each begins no later than the other ends: a repair from 8 to 11 June
  // meets 10 to 12 June, since 8 <= 12 and 11 >= 10.
  if (start && end) return *start <= to && *end >= from;
  // With one date alone, that single day has to lie in the range, without margin.
  if (start) return from <= *start && *start <= to;
  if (end) return from <= *end && *end <= to;
  return false;
}

std::expected<Job, ValidationErrors> Job::create(const OperationContext& ctx,
                                                 std::string job_number, JobData data) {
  JobId id = JobId::new_id();
  // normalized() works only on an rvalue and uses up data, so data must not be read after this.
  auto normalized = std::move(data).normalized();
  if (!normalized) return std::unexpected(std::move(normalized).error());
  // Values are given by position and must follow the member order of Job. A new job starts in
  // Anfrage with no completion time.
  return Job{id,           ctx.organization_id,    std::move(job_number),   JobStatus::Anfrage,
             std::nullopt, std::move(*normalized), RecordMeta::created(ctx)};
}

namespace {

// Sink is json::TreeMembers or json::Writer; both get the same keys in the same order.
// add_case_fields() is the reading side and must name the same keys.
template <typename Sink>
void write_case_details(Sink& out, const CaseDetails& c) {
  out.field("damage_type", c.damage_type);
  out.field("insurance_company", c.insurance_company);
  out.field("insurance_policy_number", c.insurance_policy_number);
  out.field("claim_number", c.claim_number);
  out.field("deductible", c.deductible);
  out.field("custom_reference", c.custom_reference);
  out.field("repair_start", c.repair_start);
  out.field("repair_end", c.repair_end);
  out.field("repair_location", c.repair_location);
}

template <typename Sink>
void write_data(Sink& out, const JobData& d) {
  out.field("customer_id", d.customer_id);
  out.field("vehicle_id", d.vehicle_id);
  out.field("damage_description", d.damage_description);
  out.field("internal_notes", d.internal_notes);
  out.field("scheduled_start", d.scheduled_start);
  out.field("assigned_actor_id", d.assigned_actor_id);
  out.field("assigned_employee_id", d.assigned_employee_id);
  write_case_details(out, d.case_details);
}

template <typename Sink>
void write_record(Sink& out, const Job& job) {
  out.field("id", job.id);
  out.field("organization_id", job.organization_id);
  out.field("job_number", job.job_number);
  out.field("status", job.status);
  out.field("completed_at", job.completed_at);
  write_data(out, job.data);
  record_json::write_meta(out, job.meta);
}

// Shared by the readers of CaseDetails, JobData and Job, so the three accept the same case keys.
void add_case_fields(json::ObjectReader& reader, CaseDetails& c) {
  reader.optional("damage_type", c.damage_type)
      .optional("insurance_company", c.insurance_company)
      .optional("insurance_policy_number", c.insurance_policy_number)
      .optional("claim_number", c.claim_number)
      .optional("deductible", c.deductible)
      .optional("custom_reference", c.custom_reference)
      .optional("repair_start", c.repair_start)
      .optional("repair_end", c.repair_end)
      .optional("repair_location", c.repair_location);
}

// The JobData keys, then (as a flattened part) the CaseDetails keys.
void add_data_fields(json::ObjectReader& reader, JobData& d) {
  reader.required("customer_id", d.customer_id)
      .optional("vehicle_id", d.vehicle_id)
      .optional("damage_description", d.damage_description)
      .optional("internal_notes", d.internal_notes)
      .optional("scheduled_start", d.scheduled_start)
      .optional("assigned_actor_id", d.assigned_actor_id)
      .optional("assigned_employee_id", d.assigned_employee_id)
      .flatten();
  add_case_fields(reader, d.case_details);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, JobStatus status) {
  out = std::string(status.as_str());
}

void to_json(nlohmann::ordered_json& out, const CaseDetails& details) {
  json::set_object(out, details, write_case_details<json::TreeMembers>);
}

void to_json(nlohmann::ordered_json& out, const JobData& data) {
  json::set_object(out, data, write_data<json::TreeMembers>);
}

void write_json(json::Writer& out, const JobData& data) {
  json::write_object(out, data, write_data<json::Writer>);
}

void to_json(nlohmann::ordered_json& out, const Job& job) {
  json::set_object(out, job, write_record<json::TreeMembers>);
}

void write_members(json::Writer& out, const Job& job) {
  // Adds the members to an object the caller has already opened; write_json() below makes an
  // object of its own.
  write_record(out, job);
}

void write_json(json::Writer& out, const Job& job) {
  json::write_object(out, job, write_record<json::Writer>);
}

Result<void> read_json(const json::Node& in, JobStatus& out) {
  return json::read_enum(in, kStatuses, out);
}

Result<void> read_json(const json::Node& in, CaseDetails& out) {
  json::ObjectReader reader(in, "CaseDetails");
  add_case_fields(reader, out);
  return reader.finish();
}

Result<void> read_json(const json::Node& in, JobData& out) {
  json::ObjectReader reader(in, "JobData");
  add_data_fields(reader, out);
  return reader.finish();
}

Result<void> read_json(const json::Node& in, Job& out) {
  json::ObjectReader reader(in, "Job");
  // Follows write_record(): own fields, job data, then metadata, with flatten() between the groups
  // because all of them share one object. The data is taken as read, without normalized().
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("job_number", out.job_number)
      .required("status", out.status)
      .optional("completed_at", out.completed_at)
      .flatten();
  add_data_fields(reader, out.data);
  reader.flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::job
