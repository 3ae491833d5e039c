#pragma once

// Tax codes and the tax rounding mode of the invoicing configuration.
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_core::invoice::config {

// How the lines of a tax code are taxed. JSON values "taxable",
// "reverse_charge" and "exempt". The last two are untaxed: their codes carry
// rate 0 and an invoice note.
enum class TaxTreatment : std::uint8_t { taxable, reverse_charge, exempt };

std::string_view as_str(TaxTreatment treatment);
bool is_untaxed(TaxTreatment treatment);

// How the tax of a tax code is found: once from the summed net of its lines
// ("per_tax_code_total"), or as the sum of the taxes of its lines ("per_line").
enum class TaxRounding : std::uint8_t { per_tax_code_total, per_line };

std::string_view as_str(TaxRounding rounding);

// One configured tax code. Draft lines, line templates and calculated lines
// refer to it by `code`, compared byte for byte.
struct TaxCode {
  std::string code;
  std::string label;     // copied into the code's tax group
  Decimal rate_percent;  // 19 means 19 %; kept at its scale
  TaxTreatment treatment = TaxTreatment::taxable;
  std::optional<std::string> invoice_note;  // printed on documents using the code

  friend bool operator==(const TaxCode&, const TaxCode&) = default;
};

// JSON: enumerations as their names; TaxCode as an object of its five keys in
// declaration order, `invoice_note` null when absent.
void to_json(nlohmann::ordered_json& out, TaxTreatment treatment);
void to_json(nlohmann::ordered_json& out, TaxRounding rounding);
void to_json(nlohmann::ordered_json& out, const TaxCode& code);

// Readers: a name (or {"name": null}); TaxCode from an object or an array of
// its five values ("struct TaxCode").
Result<void> read_json(const json::Node& in, TaxTreatment& out);
Result<void> read_json(const json::Node& in, TaxRounding& out);
Result<void> read_json(const json::Node& in, TaxCode& out);

}  // namespace brenvolta_core::invoice::config
