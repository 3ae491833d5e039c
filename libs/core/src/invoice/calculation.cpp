// The invoice calculation: line nets, tax groups, totals and negation.
#include <brenvolta_core/invoice/calculation.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <limits>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::invoice::calculation {

namespace {

// Turns draft lines and the invoicing config into line nets, tax groups and document totals, all
// as whole-cent Money, and turns a finished calculation into its negative. calculate drives the
// flow: each line goes through line_net and percent_of, the lines are grouped by tax code, and the
// totals add up the groups. Amounts stay in checked arithmetic, so a failed step ends the call
// with an error instead of a partial result. The negating functions work on stored amounts and
// never go back to prices or rates. The JSON functions write and read the same three record types.
const Decimal& hundred() {
  static const Decimal value = Decimal::from_i64(100);
  return value;
}

// Turns a zero-based index into a one-based position, so index 0 gives 1. An index whose position
// would pass the 32-bit maximum gets that maximum instead of wrapping round to a small number.
std::uint32_t position_of(std::size_t index) {
  constexpr std::size_t max = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(index + 1 > max ? max : index + 1);
}

}  // namespace

// Multiplies by the percentage that remains after the discount and rounds once, at the end. A
// quantity of 2.5 at 1000 cents with 10 percent off gives factor 90, then 2500, 225000 and, after
// the division, 2250 cents.
Result<Money> line_net(const draft::DraftLine& line) {
  Decimal factor = BRV_TRY(hundred().checked_sub(line.discount_percent));
  Decimal net = BRV_TRY(line.quantity.checked_mul(Decimal::from_i64(line.unit_price.cents())));
  net = BRV_TRY(net.checked_mul(factor));
  net = BRV_TRY(net.checked_div(hundred()));
  return Money::round_cents(net);
}

// Works in cents like line_net: 2000 cents at 19 percent is 38000 / 100 = 380 cents. Both tax
// rounding modes use it, once per line or once per group.
Result<Money> percent_of(Money amount, const Decimal& percent) {
  Decimal value = BRV_TRY(Decimal::from_i64(amount.cents()).checked_mul(percent));
  value = BRV_TRY(value.checked_div(hundred()));
  return Money::round_cents(value);
}

Result<Calculation> calculate(const std::vector<draft::DraftLine>& lines,
                              const config::InvoicingConfig& config) {
  Calculation result;
  // Runs parallel to result.lines: both grow once per line with a known code, so one index fits
  // both.
  std::vector<Money> line_taxes;
  ValidationErrors unknown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const draft::DraftLine& line = lines[i];
    const config::TaxCode* code = config.tax_code(line.tax_code);
    if (code == nullptr) {
      // Unknown codes are collected rather than returned at once, so a single call reports them
      // for all lines. A skipped line would shift the indexes, but the check after the loop
      // returns before anything uses them.
      unknown.add("lines.tax_code", "unknown");
      continue;
    }
    Money net = BRV_TRY(line_net(line));
    line_taxes.push_back(BRV_TRY(percent_of(net, code->rate_percent)));
    // The code and rate are copied from the config entry, so the calculated line keeps the rate it
    // was taxed with even if the config changes later.
    result.lines.push_back(CalculatedLine{
        .position = position_of(i),
        .description = line.description,
        .quantity = line.quantity,
        .unit = line.unit,
        .unit_price = line.unit_price,
        .discount_percent = line.discount_percent,
        .net = net,
        .tax_code = code->code,
        .tax_rate_percent = code->rate_percent,
    });
  }
  if (!unknown.empty()) return fail(Error::validation(std::move(unknown)));

  // Groups follow the order of the config, not of the lines, and a code without lines gives no
  // group. The codes must be unique, as a repeated one would pick up the same lines again.
  for (const config::TaxCode& code : config.tax_codes) {
    std::vector<std::size_t> members = positions_with_tax_code(result.lines, code.code);
    if (members.empty()) continue;
    Money net;
    Money tax;
    for (std::size_t index : members) {
      net = BRV_TRY(net.checked_add(result.lines[index].net));
      // The modes can differ by a cent. Two nets of 102 at 20 percent give 20.4 each, so 20 + 20 =
      // 40 per line when rounded to the nearest cent, while the group total of 204 gives 40.8 and
      // thus 41.
      if (config.tax_rounding == config::TaxRounding::per_line)
        tax = BRV_TRY(tax.checked_add(line_taxes[index]));
    }
    if (config.tax_rounding == config::TaxRounding::per_tax_code_total)
      tax = BRV_TRY(percent_of(net, code.rate_percent));
    result.tax_groups.push_back(TaxGroup{
        .code = code.code,
        .label = code.label,
        .treatment = code.treatment,
        .rate_percent = code.rate_percent,
        .net = net,
        .tax = tax,
    });
  }

  DocumentTotals& totals = result.totals;
  for (const TaxGroup& group : result.tax_groups) {
    totals.net = BRV_TRY(totals.net.checked_add(group.net));
    totals.tax = BRV_TRY(totals.tax.checked_add(group.tax));
  }
  // Gross is the sum of the rounded group figures, so net plus tax matches it to the cent in
  // either mode.
  totals.gross = BRV_TRY(totals.net.checked_add(totals.tax));
  return result;
}

// Negates each stored figure instead of calculating again, so no rounding step can make the result
// differ from the original by a cent.
Result<Calculation> Calculation::negated() const {
  Calculation out;
  out.lines = BRV_TRY(negate_calculated_lines(lines));
  out.tax_groups = BRV_TRY(negate_tax_groups(tax_groups));
  out.totals.net = BRV_TRY(totals.net.checked_neg());
  out.totals.tax = BRV_TRY(totals.tax.checked_neg());
  out.totals.gross = BRV_TRY(totals.gross.checked_neg());
  return out;
}

// Goes by group, so a code used on many lines gives its note once, in group order. A code the
// config no longer has, or one without a note, is passed over.
std::vector<std::string> collect_tax_notes(const std::vector<TaxGroup>& groups,
                                           const config::InvoicingConfig& config) {
  std::vector<std::string> notes;
  for (const TaxGroup& group : groups) {
    const config::TaxCode* code = config.tax_code(group.code);
    if (code != nullptr && code->invoice_note) notes.push_back(*code->invoice_note);
  }
  return notes;
}

Result<std::vector<CalculatedLine>> negate_calculated_lines(
    const std::vector<CalculatedLine>& lines) {
  std::vector<CalculatedLine> out;
  out.reserve(lines.size());
  for (const CalculatedLine& line : lines) {
    CalculatedLine copy = line;
    // Quantity and net change sign while the unit price stays, so the line still multiplies out: 2
    // x 500 = 1000 becomes -2 x 500 = -1000.
    copy.quantity = line.quantity.negated();
    copy.net = BRV_TRY(line.net.checked_neg());
    out.push_back(std::move(copy));
  }
  return out;
}

Result<std::vector<TaxGroup>> negate_tax_groups(const std::vector<TaxGroup>& groups) {
  std::vector<TaxGroup> out;
  out.reserve(groups.size());
  for (const TaxGroup& group : groups) {
    TaxGroup copy = group;
    copy.net = BRV_TRY(group.net.checked_neg());
    copy.tax = BRV_TRY(group.tax.checked_neg());
    out.push_back(std::move(copy));
  }
  return out;
}

// Returns zero-based indexes in ascending order, not the one-based position field; calculate uses
// them to index both lines and line_taxes. The match is exact, including case.
std::vector<std::size_t> positions_with_tax_code(const std::vector<CalculatedLine>& lines,
                                                 std::string_view code) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].tax_code == code) out.push_back(i);
  }
  return out;
}

std::vector<std::string> descriptions_with_tax_code(const std::vector<CalculatedLine>& lines,
                                                    std::string_view code) {
  std::vector<std::string> out;
  for (const CalculatedLine& line : lines) {
    if (line.tax_code == code) out.push_back(line.description);
  }
  return out;
}

// Keys keep the order in which they are set here, and these lines are nested in document
// snapshots, so moving a key changes the canonical text.
void to_json(nlohmann::ordered_json& out, const CalculatedLine& line) {
  out = nlohmann::ordered_json::object();
  out["position"] = line.position;
  out["description"] = line.description;
  out["quantity"] = line.quantity;
  out["unit"] = detail::or_null(line.unit);
  out["unit_price"] = line.unit_price;
  out["discount_percent"] = line.discount_percent;
  out["net"] = line.net;
  out["tax_code"] = line.tax_code;
  out["tax_rate_percent"] = line.tax_rate_percent;
}

void to_json(nlohmann::ordered_json& out, const TaxGroup& group) {
  out = nlohmann::ordered_json::object();
  out["code"] = group.code;
  out["label"] = group.label;
  config::to_json(out["treatment"], group.treatment);
  out["rate_percent"] = group.rate_percent;
  out["net"] = group.net;
  out["tax"] = group.tax;
}

void to_json(nlohmann::ordered_json& out, const DocumentTotals& totals) {
  out = nlohmann::ordered_json::object();
  out["net"] = totals.net;
  out["tax"] = totals.tax;
  out["gross"] = totals.gross;
}

void to_json(nlohmann::ordered_json& out, const Calculation& calculation) {
  out = nlohmann::ordered_json::object();
  out["lines"] = detail::array_of(calculation.lines);
  out["tax_groups"] = detail::array_of(calculation.tax_groups);
  to_json(out["totals"], calculation.totals);
}

Result<void> read_json(const json::Node& in, CalculatedLine& out) {
  return json::ObjectReader(in, "CalculatedLine")
      .required("position", out.position)
      .required("description", out.description)
      .required("quantity", out.quantity)
      .optional("unit", out.unit)
      .required("unit_price", out.unit_price)
      .required("discount_percent", out.discount_percent)
      .required("net", out.net)
      .required("tax_code", out.tax_code)
      .required("tax_rate_percent", out.tax_rate_percent)
      .finish();
}

Result<void> read_json(const json::Node& in, TaxGroup& out) {
  return json::ObjectReader(in, "TaxGroup")
      .required("code", out.code)
      .required("label", out.label)
      .required("treatment", out.treatment)
      .required("rate_percent", out.rate_percent)
      .required("net", out.net)
      .required("tax", out.tax)
      .finish();
}

Result<void> read_json(const json::Node& in, DocumentTotals& out) {
  return json::ObjectReader(in, "DocumentTotals")
      .required("net", out.net)
      .required("tax", out.tax)
      .required("gross", out.gross)
      .finish();
}

}  // namespace brenvolta_core::invoice::calculation
