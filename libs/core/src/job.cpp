#include <brenvolta_core/job.hpp>

#include "record_text.hpp"

namespace brenvolta_core::job {

namespace {

constexpr std::array<std::string_view, JobStatus::count> kTexts = {
    "anfrage",       "besichtigung", "kalkulation",    "angebot_erstellt",
    "freigegeben",   "eingeplant",   "in_bearbeitung", "qualitaetskontrolle",
    "abgeschlossen", "abgerechnet",  "bezahlt",        "storniert",
};

}  // namespace

const std::array<JobStatus, JobStatus::count>& JobStatus::all() {
  static const std::array<JobStatus, count> statuses = {
      Anfrage,       Besichtigung,        Kalkulation,   AngebotErstellt, Freigegeben, Eingeplant,
      InBearbeitung, Qualitaetskontrolle, Abgeschlossen, Abgerechnet,     Bezahlt,     Storniert,
  };
  return statuses;
}

std::optional<JobStatus> JobStatus::parse(std::string_view text) {
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    if (kTexts[i] == text) return static_cast<Value>(i);
  }
  return std::nullopt;
}

std::string_view JobStatus::as_str() const {
  return kTexts[value_];
}

bool JobStatus::can_transition_to(JobStatus target) const {
  if (target == Abgeschlossen) return value_ <= Qualitaetskontrolle;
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
    default:
      return false;
  }
}

std::expected<JobData, ValidationErrors> JobData::normalized() && {
  using validation::clean;
  JobData d = std::move(*this);
  CaseDetails& c = d.case_details;
  d.damage_description = clean(d.damage_description);
  d.internal_notes = clean(d.internal_notes);
  c.damage_type = clean(c.damage_type);
  c.insurance_company = clean(c.insurance_company);
  c.insurance_policy_number = clean(c.insurance_policy_number);
  c.claim_number = clean(c.claim_number);
  c.custom_reference = clean(c.custom_reference);
  c.repair_location = clean(c.repair_location);

  ValidationErrors errors;
  const auto check_length = [&](const char* field, const std::optional<std::string>& value,
                                std::size_t limit) {
    if (value && record_text::char_count(*value) > limit) errors.add(field, "too_long");
  };
  check_length("damage_type", c.damage_type, 200);
  check_length("insurance_company", c.insurance_company, 200);
  check_length("insurance_policy_number", c.insurance_policy_number, 200);
  check_length("claim_number", c.claim_number, 200);
  check_length("custom_reference", c.custom_reference, 200);
  check_length("repair_location", c.repair_location, 200);
  if (c.deductible && c.deductible->cents() < 0) errors.add("deductible", "must_not_be_negative");
  if (c.repair_start && c.repair_end && *c.repair_end < *c.repair_start) {
    errors.add("repair_end", "before_repair_start");
  }
  check_length("damage_description", d.damage_description, 10'000);
  check_length("internal_notes", d.internal_notes, 10'000);
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

}  // namespace brenvolta_core::job

namespace brenvolta_core::job {

bool JobData::in_calendar(CalendarDate from, CalendarDate to) const {
  if (scheduled_start) {
    const CalendarDate day = scheduled_start->date();
    const CalendarDate first = from.add_days(-1).value_or(from);
    const CalendarDate last = to.add_days(1).value_or(to);
    if (first <= day && day <= last) return true;
  }
  const auto& start = case_details.repair_start;
  const auto& end = case_details.repair_end;
  if (start && end) return *start <= to && *end >= from;
  if (start) return from <= *start && *start <= to;
  if (end) return from <= *end && *end <= to;
  return false;
}

}  // namespace brenvolta_core::job
