#include <brenvolta_core/job.hpp>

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

}  // namespace brenvolta_core::job
