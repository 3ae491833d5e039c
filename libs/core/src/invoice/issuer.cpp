// Issuer profile: its fixed JSON form.
#include <brenvolta_core/invoice/issuer.hpp>
#include <brenvolta_core/json_read.hpp>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::invoice::config {

// Writes and reads the issuer profile, both in the invoicing config and inside document snapshots.
// The order of the statements is the order of the keys in the text. Most absent values become
// null, and the reader accepts as optional what the writer may leave empty or out.
void to_json(nlohmann::ordered_json& out, const IssuerProfile& issuer) {
  using detail::or_null;
  out = nlohmann::ordered_json::object();
  out["name"] = issuer.name;
  out["street"] = issuer.street;
  out["postal_code"] = issuer.postal_code;
  out["city"] = issuer.city;
  out["country_code"] = issuer.country_code;
  out["tax_number"] = or_null(issuer.tax_number);
  out["vat_id"] = or_null(issuer.vat_id);
  out["email"] = or_null(issuer.email);
  out["phone"] = or_null(issuer.phone);
  // These two are left out, key included, when absent; the text is part of
  // hashed document snapshots and must not change.
  if (issuer.phone2) out["phone2"] = *issuer.phone2;
  if (issuer.website) out["website"] = *issuer.website;
  // Bank details are a nested object written by their own to_json, or null when there are none.
  out["bank"] = or_null(issuer.bank);
  out["legal_footer"] = or_null(issuer.legal_footer);
}

// Does no trimming or checking; that is left to InvoicingConfig::normalized. A profile without
// phone2 or website keys must still load, so both stay optional.
Result<void> read_json(const json::Node& in, IssuerProfile& out) {
  return json::ObjectReader(in, "IssuerProfile")
      .required("name", out.name)
      .required("street", out.street)
      .required("postal_code", out.postal_code)
      .required("city", out.city)
      .required("country_code", out.country_code)
      .optional("tax_number", out.tax_number)
      .optional("vat_id", out.vat_id)
      .optional("email", out.email)
      .optional("phone", out.phone)
      .optional("phone2", out.phone2)
      .optional("website", out.website)
      .optional("bank", out.bank)
      .optional("legal_footer", out.legal_footer)
      .finish();
}

}  // namespace brenvolta_core::invoice::config
