#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

}  // namespace brenvolta_core::job

namespace brenvolta_core {
using job::JobStatus;
}  // namespace brenvolta_core
