#pragma once

#include <array>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Jobs: one damage case each, moving along a fixed status machine from the
// first enquiry to payment or cancellation.
namespace brenvolta_core::job {

// The twelve statuses of a job, in their fixed order; lists of statuses
// follow this order. Each has one German text: its JSON value, the text of
// the job row and the name in a refused transition.
//
// Open: every status but Bezahlt and Storniert (a completed or invoiced job is
// still open). Frozen: Abgerechnet, Bezahlt and Storniert; a frozen job's
// details and calculation can no longer be edited.
class JobStatus {
 public:
  enum Value : std::uint8_t {
    Anfrage,              // "anfrage": enquiry received
    Besichtigung,         // "besichtigung": vehicle being inspected
    Kalkulation,          // "kalkulation": repair being estimated
    AngebotErstellt,      // "angebot_erstellt": estimate issued
    Freigegeben,          // "freigegeben": repair approved
    Eingeplant,           // "eingeplant": repair scheduled
    InBearbeitung,        // "in_bearbeitung": repair in progress
    Qualitaetskontrolle,  // "qualitaetskontrolle": quality check
    Abgeschlossen,        // "abgeschlossen": work completed
    Abgerechnet,          // "abgerechnet": invoiced, not yet fully paid
    Bezahlt,              // "bezahlt": invoiced and paid
    Storniert,            // "storniert": cancelled
  };

  static constexpr std::size_t count = 12;

  constexpr JobStatus(Value value = Anfrage) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // All statuses in their order.
  static const std::array<JobStatus, count>& all();

  // Exact, case-sensitive match of one of the twelve texts; none otherwise.
  static std::optional<JobStatus> parse(std::string_view text);
  std::string_view as_str() const;

  // Whether a status change (not the billing synchronisation) may move a job
  // from this status to `target`. "abgeschlossen" is reachable from the eight
  // statuses before it; "storniert" from every status up to "abgeschlossen";
  // "abgerechnet" and "bezahlt" never; no status moves to itself; the only
  // backward moves are angebot_erstellt -> kalkulation and
  // qualitaetskontrolle -> in_bearbeitung.
  bool can_transition_to(JobStatus target) const;

  bool is_frozen() const { return value_ >= Abgerechnet; }
  bool is_open() const { return value_ != Bezahlt && value_ != Storniert; }

 private:
  Value value_;
};

// The insurance and repair-period details of a job. Texts are trimmed and
// absent when empty; see JobData::normalized for the rules.
struct CaseDetails {
  std::optional<std::string> damage_type;
  std::optional<std::string> insurance_company;
  std::optional<std::string> insurance_policy_number;
  std::optional<std::string> claim_number;
  std::optional<Money> deductible;
  std::optional<std::string> custom_reference;
  std::optional<CalendarDate> repair_start;
  std::optional<CalendarDate> repair_end;
  std::optional<std::string> repair_location;

  friend bool operator==(const CaseDetails&, const CaseDetails&) = default;
};

// Everything about a job that the user edits. The references (customer,
// vehicle, employee) are checked by the services, not here.
//
// normalized() trims the eight optional texts (empty becomes absent) and
// reports every violation at once, in this order:
//   1.-6. ("…", "too_long") for damage_type, insurance_company,
//         insurance_policy_number, claim_number, custom_reference and
//         repair_location (200 characters each);
//   7. ("deductible", "must_not_be_negative");
//   8. ("repair_end", "before_repair_start") when both dates are set and the
//      end lies before the start (the same day is allowed);
//   9.-10. ("…", "too_long") for damage_description and internal_notes
//         (10,000 characters each).
struct JobData {
  CustomerId customer_id;
  std::optional<VehicleId> vehicle_id;
  std::optional<std::string> damage_description;
  std::optional<std::string> internal_notes;
  std::optional<Timestamp> scheduled_start;
  std::optional<ActorId> assigned_actor_id;
  std::optional<EmployeeId> assigned_employee_id;
  CaseDetails case_details;

  std::expected<JobData, ValidationErrors> normalized() &&;
  std::expected<JobData, ValidationErrors> normalized() const& {
    return JobData(*this).normalized();
  }

  // Whether the job belongs into a calendar of the days from … to: its
  // scheduled start falls, as a UTC date, between the day before `from` and
  // the day after `to`; or its repair period touches from … to (plain dates,
  // no widening; with one end only, that end lies within the range).
  bool in_calendar(CalendarDate from, CalendarDate to) const;

  friend bool operator==(const JobData&, const JobData&) = default;
};

// A stored job. `job_number`, `id`, `organization_id` and the creation stamps
// never change; the status changes only by a status change under
// can_transition_to or by the billing synchronisation of invoices and
// payments (the only way into "abgerechnet" and "bezahlt"). `completed_at` is
// set when a status change moves the job to "abgeschlossen" and cleared when
// one moves it to "in_bearbeitung". Jobs are never deleted or archived.
struct Job {
  JobId id;
  OrganizationId organization_id;
  std::string job_number;
  JobStatus status;
  std::optional<Timestamp> completed_at;
  JobData data;
  RecordMeta meta;

  // A new job in "anfrage": a fresh id, the given number, the normalized
  // data, the context's organization and creation stamps (version 1).
  static std::expected<Job, ValidationErrors> create(const OperationContext& ctx,
                                                     std::string job_number, JobData data);

  friend bool operator==(const Job&, const Job&) = default;
};

// JSON forms. JobStatus is its text. CaseDetails is an object of its nine
// keys; JobData an object of its seven own keys followed by the CaseDetails
// keys; Job one flat object: "id", "organization_id", "job_number", "status",
// "completed_at", the JobData keys, the CaseDetails keys, then the RecordMeta
// keys. Every key is written, absent values as null; the deductible is an
// integer of cents, dates "YYYY-MM-DD".
//
// Reading: a Job needs "id", "organization_id", "job_number", "status",
// "customer_id" and the required RecordMeta keys (the first missing one in
// key order is named); a JobData needs only "customer_id". Other keys may be
// missing or null; unknown keys are ignored, repeated ones refused; a Job and
// a JobData are read only from an object.
void to_json(nlohmann::ordered_json& out, JobStatus status);
void to_json(nlohmann::ordered_json& out, const CaseDetails& details);
void to_json(nlohmann::ordered_json& out, const JobData& data);
void write_json(json::Writer& out, const JobData& data);
void to_json(nlohmann::ordered_json& out, const Job& job);
// The same JSON form written as text (the same bytes json::dump writes), and
// only its members, for an object that adds its own after them.
void write_json(json::Writer& out, const Job& job);
void write_members(json::Writer& out, const Job& job);
Result<void> read_json(const json::Node& in, JobStatus& out);
Result<void> read_json(const json::Node& in, CaseDetails& out);
Result<void> read_json(const json::Node& in, JobData& out);
Result<void> read_json(const json::Node& in, Job& out);

}  // namespace brenvolta_core::job

namespace brenvolta_core {
using job::CaseDetails;
using job::Job;
using job::JobData;
using job::JobStatus;
}  // namespace brenvolta_core
