// Draft lines: their clean-up and JSON form.
#include <brenvolta_core/invoice/draft_line.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/validation.hpp>

#include "invoice/json_fields.hpp"
#include "record_text.hpp"

namespace brenvolta_core::invoice::draft {

// Cleans draft lines in place and gives them their JSON form. The normalizing step only rewrites
// values and reports nothing; InvoiceDraftData::normalized runs it before check_line, which then
// sees trimmed texts and normalized numbers. The unit price is left as it is.
void normalize_draft_lines_in_place(std::vector<DraftLine>& lines) {
  for (DraftLine& line : lines) {
    line.description = record_text::trim(line.description);
    line.tax_code = record_text::trim(line.tax_code);
    line.unit = validation::clean(line.unit);
    line.quantity = line.quantity.normalized();
    line.discount_percent = line.discount_percent.normalized();
  }
}

void to_json(nlohmann::ordered_json& out, const DraftLine& line) {
  out = nlohmann::ordered_json::object();
  out["description"] = line.description;
  out["quantity"] = line.quantity;
  // An absent unit is written as null, so the key is there in either case.
  out["unit"] = detail::or_null(line.unit);
  out["unit_price"] = line.unit_price;
  out["discount_percent"] = line.discount_percent;
  out["tax_code"] = line.tax_code;
}

// Reads the values as they stand, without cleaning or range checks, so a line from outside still
// has to pass through normalized.
Result<void> read_json(const json::Node& in, DraftLine& out) {
  return json::ObjectReader(in, "DraftLine")
      .required("description", out.description)
      .required("quantity", out.quantity)
      .optional("unit", out.unit)
      .required("unit_price", out.unit_price)
      .required("discount_percent", out.discount_percent)
      .required("tax_code", out.tax_code)
      .finish();
}

}  // namespace brenvolta_core::invoice::draft
