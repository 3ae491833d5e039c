#pragma once

// The invoicing configuration: the settings document "invoicing".
#include <brenvolta_core/invoice/bank_account.hpp>
#include <brenvolta_core/invoice/issuer.hpp>
#include <brenvolta_core/invoice/number_series.hpp>
#include <brenvolta_core/invoice/tax.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::invoice::config {

// The whole invoicing configuration of the workshop. Stored only after
// normalized() passed; reading it back does not check it again.
struct InvoicingConfig {
  IssuerProfile issuer;
  std::vector<TaxCode> tax_codes;  // their order is the order of the tax groups
  TaxRounding tax_rounding = TaxRounding::per_tax_code_total;
  NumberSeries invoice_series;
  NumberSeries cancellation_series;
  std::uint16_t payment_terms_days = 0;     // default days from issue to due date
  std::optional<std::string> invoice_text;  // closing text of every invoice

  // Rewrites the texts into their stored form, then runs every check and
  // reports all violations at once, in this order:
  //   issuer.name, issuer.street, issuer.postal_code, issuer.city "required";
  //   issuer.country_code "invalid" (not two bytes);
  //   issuer.tax_number "tax_number_or_vat_id_required";
  //   issuer.bank.account_holder "required", issuer.bank.iban "invalid";
  //   tax_codes "required" (none), then per code: tax_codes.code "required"
  //   / "duplicate", tax_codes.rate_percent "out_of_range" /
  //   "must_be_zero_for_untaxed_treatment", tax_codes.invoice_note
  //   "required_for_untaxed_treatment";
  //   per series (invoice_series, cancellation_series): "series_required" or
  //   "reserved" (the counter "job" numbers jobs), "width_out_of_range",
  //   "prefix_invalid";
  //   payment_terms_days "out_of_range" (above 365).
  // Series texts and prefixes are kept exactly as entered.
  std::expected<InvoicingConfig, ValidationErrors> normalized() &&;
  std::expected<InvoicingConfig, ValidationErrors> normalized() const& {
    return InvoicingConfig(*this).normalized();
  }

  // The first tax code whose `code` equals `code` byte for byte (no trim, no
  // case folding), or null.
  const TaxCode* tax_code(std::string_view code) const;

  friend bool operator==(const InvoicingConfig&, const InvoicingConfig&) = default;
};

// The counter name of job numbers, which no invoice series may use.
inline constexpr std::string_view kJobCounter = "job";

// JSON: the members in declaration order, `invoice_text` left out when
// absent. Read from an object or an array of the seven values ("struct
// InvoicingConfig"); `payment_terms_days` as u16.
void to_json(nlohmann::ordered_json& out, const InvoicingConfig& config);
Result<void> read_json(const json::Node& in, InvoicingConfig& out);

}  // namespace brenvolta_core::invoice::config

namespace brenvolta_core::invoice {
using config::BankAccount;
using config::InvoicingConfig;
using config::is_valid_iban;
using config::IssuerProfile;
using config::NumberSeries;
using config::TaxCode;
using config::TaxRounding;
using config::TaxTreatment;
}  // namespace brenvolta_core::invoice
