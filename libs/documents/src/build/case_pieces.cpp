/*
 * Turns customer, job and vehicle records into the address lines and label/value pairs of a case
 * document, and fills the frame around its body. case_frame draws on recipient and case_info here
 * and on the shared letterhead and sender line; case_facts yields rows that facts_section can wrap
 * as a body section. Optional values that are not set leave no row or line behind.
 */
#include <fmt/format.h>

#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>

#include "case_documents.hpp"

namespace brenvolta_documents::build {

using brenvolta_core::CustomerData;
using brenvolta_core::CustomerKind;
using brenvolta_core::Job;
using brenvolta_core::Vehicle;

namespace {

// The set ones of `parts` joined by one blank; empty when none is set.
std::string join_set(std::initializer_list<const std::optional<std::string>*> parts) {
  std::string out;
  for (const auto* part : parts) {
    // `*part` is the optional, `**part` its text. An unset middle part leaves no double blank:
    // "VW", unset, "Kombi" gives "VW Kombi".
    if (!*part) continue;
    if (!out.empty()) out += ' ';
    out += **part;
  }
  return out;
}

// 123456 gives "123.456 km".
std::string mileage(std::uint32_t km) {
  std::string digits = std::to_string(km);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits left are a multiple of three: 1234 gets it at i = 1, giving
    // "1.234". `i > 0` keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return fmt::format("{} km", grouped);
}

}  // namespace

std::vector<std::string> recipient(const CustomerData& customer) {
  std::vector<std::string> lines;
  if (customer.kind == CustomerKind::Business) {
    if (customer.company_name) lines.push_back(*customer.company_name);
    std::string contact = join_set({&customer.first_name, &customer.last_name});
    if (!contact.empty()) lines.push_back(std::move(contact));
  } else {
    // Added without an emptiness check, so an individual's name line is always present.
    lines.push_back(customer.display_name());
  }
  if (customer.street) lines.push_back(*customer.street);
  std::string place = join_set({&customer.postal_code, &customer.city});
  // With neither postal code nor city set, a blank address line would appear without this check.
  if (!place.empty()) lines.push_back(std::move(place));
  if (customer.country_code != "DE") lines.push_back(customer.country_code);
  return lines;
}

std::vector<model::Fact> case_info(const CaseContext& context) {
  std::vector<model::Fact> info{{"Datum", format::date(context.today)},
                                {"Auftrag", context.job.job_number}};
  if (context.vehicle && context.vehicle->data.registration_number) {
    info.push_back({"Kennzeichen", *context.vehicle->data.registration_number});
  }
  return info;
}

std::vector<model::Fact> case_facts(const Job& job, const std::optional<Vehicle>& vehicle,
                                    bool include_insurance) {
  std::vector<model::Fact> facts;
  if (vehicle) {
    const auto& v = vehicle->data;
    // join_set takes pointers to optionals and make is a plain string, so it is wrapped in a local
    // that outlives the call.
    const std::optional<std::string> make = v.make;
    facts.push_back({"Fahrzeug", join_set({&make, &v.model, &v.variant})});
    if (v.registration_number) facts.push_back({"Kennzeichen", *v.registration_number});
    if (v.vin) facts.push_back({"FIN", *v.vin});
    // Tests whether a reading is set, not its value: 0 prints as "0 km".
    if (v.mileage_km) facts.push_back({"km-Stand", mileage(*v.mileage_km)});
  }
  const auto& c = job.data.case_details;
  if (c.damage_type) facts.push_back({"Schadensart", *c.damage_type});
  // Damage type and reference stay outside this switch, so documents without insurance data still
  // show them.
  if (include_insurance) {
    if (c.insurance_company) facts.push_back({"Versicherung", *c.insurance_company});
    if (c.insurance_policy_number) {
      facts.push_back({"Versicherungsnummer", *c.insurance_policy_number});
    }
    if (c.claim_number) facts.push_back({"Schadennummer", *c.claim_number});
    if (c.deductible) facts.push_back({"Selbstbeteiligung", format::money(*c.deductible)});
  }
  if (c.custom_reference) facts.push_back({"Referenz", *c.custom_reference});
  return facts;
}

namespace detail {

// Leaves intro and sections to the caller. Call it once per document: the model fields are
// overwritten, but letterhead appends the logo to `out.files` on every call.
void case_frame(Built& out, const CaseContext& context, std::string title) {
  auto& m = out.model;
  m.title = std::move(title);
  m.letterhead = letterhead(context.config.issuer, context.logo, out.files);
  m.sender_line = sender_line(context.config.issuer);
  m.recipient = recipient(context.customer);
  m.info = case_info(context);
}

model::FactsSection facts_section(std::string title, std::vector<model::Fact> rows) {
  return model::FactsSection{std::move(title), std::move(rows)};
}

}  // namespace detail

}  // namespace brenvolta_documents::build
