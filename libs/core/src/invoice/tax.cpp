// Tax codes, tax treatments and the tax rounding mode with their JSON forms.
#include <brenvolta_core/invoice/tax.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::invoice::config {

namespace {

// Indexed by the enum value in as_str(), so the order must be that of TaxTreatment's numeric
// values; read_json() searches the same table, which lets written names read back.
constexpr json::Variant<TaxTreatment> kTreatments[] = {
    {TaxTreatment::taxable, "taxable"},
    {TaxTreatment::reverse_charge, "reverse_charge"},
    {TaxTreatment::exempt, "exempt"},
};

// Bound to the numeric order of TaxRounding in the same way.
constexpr json::Variant<TaxRounding> kRoundings[] = {
    {TaxRounding::per_tax_code_total, "per_tax_code_total"},
    {TaxRounding::per_line, "per_line"},
};

}  // namespace

std::string_view as_str(TaxTreatment treatment) {
  return kTreatments[static_cast<std::size_t>(treatment)].name;
}

// Names the untaxed cases one by one, so a treatment added later counts as taxed until it is
// listed here.
bool is_untaxed(TaxTreatment treatment) {
  return treatment == TaxTreatment::reverse_charge || treatment == TaxTreatment::exempt;
}

std::string_view as_str(TaxRounding rounding) {
  return kRoundings[static_cast<std::size_t>(rounding)].name;
}

void to_json(nlohmann::ordered_json& out, TaxTreatment treatment) {
  out = std::string(as_str(treatment));
}

void to_json(nlohmann::ordered_json& out, TaxRounding rounding) {
  out = std::string(as_str(rounding));
}

void to_json(nlohmann::ordered_json& out, const TaxCode& code) {
  out = nlohmann::ordered_json::object();
  out["code"] = code.code;
  out["label"] = code.label;
  out["rate_percent"] = code.rate_percent;
  // Goes through the overload above, so the member holds the name from kTreatments rather than a
  // number.
  to_json(out["treatment"], code.treatment);
  // The key is written even without a note, while read_json() treats it as optional.
  out["invoice_note"] = detail::or_null(code.invoice_note);
}

Result<void> read_json(const json::Node& in, TaxTreatment& out) {
  return json::read_enum(in, kTreatments, out);
}

Result<void> read_json(const json::Node& in, TaxRounding& out) {
  return json::read_enum(in, kRoundings, out);
}

Result<void> read_json(const json::Node& in, TaxCode& out) {
  // Takes the rate as read; it is not compared with the treatment here.
  return json::ObjectReader(in, "TaxCode")
      .required("code", out.code)
      .required("label", out.label)
      .required("rate_percent", out.rate_percent)
      .required("treatment", out.treatment)
      .optional("invoice_note", out.invoice_note)
      .finish();
}

}  // namespace brenvolta_core::invoice::config
