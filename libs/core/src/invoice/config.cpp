// Invoicing configuration: normalization, checks, tax code lookup and JSON.
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json_read.hpp>

#include "invoice/json_fields.hpp"
#include "record_text.hpp"

namespace brenvolta_core::invoice::config {

namespace {

using record_text::ascii_upper;
using record_text::trim;
using validation::clean;

// Brings an invoicing config into its stored form, checks it, looks up tax codes and handles its
// JSON form. InvoicingConfig::normalized first cleans the texts through the normalize functions
// and then runs the checks on the cleaned values, so that order matters. The check functions share
// one ValidationErrors and keep going after a fault, so the caller gets the faults of the whole
// config together. A config comes back only when that collection is empty.
void normalize_issuer(IssuerProfile& issuer) {
  issuer.name = trim(issuer.name);
  issuer.street = trim(issuer.street);
  issuer.postal_code = trim(issuer.postal_code);
  issuer.city = trim(issuer.city);
  issuer.country_code = ascii_upper(trim(issuer.country_code));
  issuer.tax_number = clean(issuer.tax_number);
  issuer.vat_id = clean(issuer.vat_id);
  // Runs after clean, since only a present id can be changed. Inner spaces go too, so "de 123" is
  // stored as "DE123".
  if (issuer.vat_id) issuer.vat_id = ascii_upper(record_text::remove_ascii(*issuer.vat_id, " "));
  issuer.email = clean(issuer.email);
  issuer.phone = clean(issuer.phone);
  issuer.phone2 = clean(issuer.phone2);
  issuer.website = clean(issuer.website);
}

// The stored form of bank details: only U+0020 is removed from the IBAN, so
// other white space inside it fails the check.
void normalize_bank(BankAccount& bank) {
  bank.account_holder = trim(bank.account_holder);
  bank.iban = ascii_upper(record_text::remove_ascii(bank.iban, " "));
  bank.bic = clean(bank.bic);
  if (bank.bic) bank.bic = ascii_upper(*bank.bic);
  bank.bank_name = clean(bank.bank_name);
}

// U+0000-U+001F, U+007F and U+0080-U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Both series go through here, told apart only by field, which names the series as a whole. The
// name, width and prefix checks are independent, so one series can add up to three errors. Widths
// 1 and 10 are both allowed.
void check_series(const NumberSeries& series, const char* field, ValidationErrors& errors) {
  if (trim(series.series).empty()) {
    errors.add(field, "series_required");
  } else if (series.series == kJobCounter) {
    // Job numbers are drawn from the counter "job"; sharing it would leave
    // gaps in the document numbers.
    errors.add(field, "reserved");
  }
  if (series.width < 1 || series.width > 10) errors.add(field, "width_out_of_range");
  if (record_text::char_count(series.prefix) > 20 || has_control_character(series.prefix))
    errors.add(field, "prefix_invalid");
}

void check_tax_codes(const std::vector<TaxCode>& codes, ValidationErrors& errors) {
  // An empty list gets this one error, and there is nothing further to check.
  if (codes.empty()) {
    errors.add("tax_codes", "required");
    return;
  }
  const Decimal hundred = Decimal::from_i64(100);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const TaxCode& code = codes[i];
    if (code.code.empty()) errors.add("tax_codes.code", "required");
    // Compares with earlier entries only and stops at the first match, so an entry adds at most
    // one duplicate error: three equal codes give two. Uniqueness matters because tax_code returns
    // the first match and calculate builds one group per entry.
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      if (codes[earlier].code == code.code) {
        errors.add("tax_codes.code", "duplicate");
        break;
      }
    }
    if (code.rate_percent.is_negative() || code.rate_percent > hundred)
      errors.add("tax_codes.rate_percent", "out_of_range");
    // An untaxed treatment needs a rate of exactly zero and a note, which collect_tax_notes later
    // picks up for the document.
    if (is_untaxed(code.treatment)) {
      if (!code.rate_percent.is_zero())
        errors.add("tax_codes.rate_percent", "must_be_zero_for_untaxed_treatment");
      if (!code.invoice_note)
        errors.add("tax_codes.invoice_note", "required_for_untaxed_treatment");
    }
  }
}

}  // namespace

// Consumes the config it is called on; on failure the caller gets the errors and not the cleaned
// config.
std::expected<InvoicingConfig, ValidationErrors> InvoicingConfig::normalized() && {
  InvoicingConfig c = std::move(*this);
  normalize_issuer(c.issuer);
  c.invoice_text = clean(c.invoice_text);
  c.issuer.legal_footer = clean(c.issuer.legal_footer);
  if (c.issuer.bank) normalize_bank(*c.issuer.bank);
  for (TaxCode& code : c.tax_codes) {
    code.code = trim(code.code);
    code.label = trim(code.label);
    code.invoice_note = clean(code.invoice_note);
  }

  ValidationErrors errors;
  const IssuerProfile& issuer = c.issuer;
  if (issuer.name.empty()) errors.add("issuer.name", "required");
  if (issuer.street.empty()) errors.add("issuer.street", "required");
  if (issuer.postal_code.empty()) errors.add("issuer.postal_code", "required");
  if (issuer.city.empty()) errors.add("issuer.city", "required");
  // Tests the length only, after trimming and upper-casing: " de " has become "DE" and passes,
  // "DEU" does not.
  if (issuer.country_code.size() != 2) errors.add("issuer.country_code", "invalid");
  // One of the two numbers is enough. clean has already run on both, so this looks at the stored
  // form.
  if (!issuer.tax_number && !issuer.vat_id)
    errors.add("issuer.tax_number", "tax_number_or_vat_id_required");
  if (issuer.bank) {
    if (issuer.bank->account_holder.empty()) errors.add("issuer.bank.account_holder", "required");
    // Relies on normalize_bank having removed spaces and raised the letters first.
    if (!is_valid_iban(issuer.bank->iban)) errors.add("issuer.bank.iban", "invalid");
  }
  check_tax_codes(c.tax_codes, errors);
  check_series(c.invoice_series, "invoice_series", errors);
  check_series(c.cancellation_series, "cancellation_series", errors);
  if (c.payment_terms_days > 365) errors.add("payment_terms_days", "out_of_range");

  if (!errors.empty()) return std::unexpected(std::move(errors));
  return c;
}

// The pointer refers to an element of tax_codes, so it is valid only while the config lives and
// that vector is unchanged. An unknown code gives null, which callers must test.
const TaxCode* InvoicingConfig::tax_code(std::string_view code) const {
  for (const TaxCode& entry : tax_codes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

void to_json(nlohmann::ordered_json& out, const InvoicingConfig& config) {
  out = nlohmann::ordered_json::object();
  to_json(out["issuer"], config.issuer);
  out["tax_codes"] = detail::array_of(config.tax_codes);
  to_json(out["tax_rounding"], config.tax_rounding);
  to_json(out["invoice_series"], config.invoice_series);
  to_json(out["cancellation_series"], config.cancellation_series);
  out["payment_terms_days"] = config.payment_terms_days;
  // Without a text the key is left out altogether, not written as null.
  if (config.invoice_text) out["invoice_text"] = *config.invoice_text;
}

Result<void> read_json(const json::Node& in, InvoicingConfig& out) {
  return json::ObjectReader(in, "InvoicingConfig")
      .required("issuer", out.issuer)
      .required("tax_codes", out.tax_codes)
      .required("tax_rounding", out.tax_rounding)
      .required("invoice_series", out.invoice_series)
      .required("cancellation_series", out.cancellation_series)
      .required("payment_terms_days", out.payment_terms_days)
      .optional("invoice_text", out.invoice_text)
      .finish();
}

}  // namespace brenvolta_core::invoice::config
