// Line templates: normalization and JSON form.
#include <brenvolta_core/invoice/templates.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <set>

#include "invoice/json_fields.hpp"
#include "record_text.hpp"

namespace brenvolta_core::invoice::templates {

namespace {

constexpr std::size_t kMaxItems = 500;
constexpr std::size_t kMaxDescription = 500;
constexpr std::size_t kMaxUnit = 20;

}  // namespace

// Consumes the templates and gives them back cleaned, or gives the errors of all items together.
// An error names the field and the rule, not the item it came from.
std::expected<LineTemplates, ValidationErrors> LineTemplates::normalized() && {
  LineTemplates t = std::move(*this);
  ValidationErrors errors;
  // Too many items do not end the pass; the checks on each item still run.
  if (t.items.size() > kMaxItems) errors.add_too_many("items", kMaxItems);
  std::set<std::string> keys;
  for (LineTemplate& item : t.items) {
    // Trimmed before the set sees it, so " wash" and "wash" collide.
    item.key = record_text::trim(item.key);
    item.description = record_text::trim(item.description);
    item.unit = validation::clean(item.unit);
    item.tax_code = validation::clean(item.tax_code);
    // An empty key is reported under the same code as a repeated one and, as the test stops there,
    // never enters the set.
    if (item.key.empty() || !keys.insert(item.key).second) errors.add("items.key", "duplicate");
    if (item.description.empty()) errors.add("items.description", "required");
    if (record_text::char_count(item.description) > kMaxDescription)
      errors.add_too_long("items.description", kMaxDescription);
    // An unset unit is accepted; only a present one is measured, after cleaning.
    if (item.unit && record_text::char_count(*item.unit) > kMaxUnit)
      errors.add_too_long("items.unit", kMaxUnit);
    // A price of zero is allowed.
    if (item.unit_price.cents() < 0) errors.add("items.unit_price", "must_not_be_negative");
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return t;
}

namespace {

// The members of a template, for the tree and the text writer alike.
template <typename Sink>
void members(Sink& out, const LineTemplate& item) {
  // Called with json::TreeMembers by to_json() and with json::Writer by write_json(), so a member
  // added here appears in both forms; read_json() has to be extended separately.
  out.field("key", item.key);
  out.field("description", item.description);
  out.field("unit", item.unit);
  out.field("unit_price", item.unit_price);
  out.field("tax_code", item.tax_code);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const LineTemplate& item) {
  json::set_object(out, item, members<json::TreeMembers>);
}

void to_json(nlohmann::ordered_json& out, const LineTemplates& templates) {
  // Kept by hand beside write_json() below: both must use the "items" key that read_json()
  // requires.
  out = nlohmann::ordered_json::object();
  out["items"] = detail::array_of(templates.items);
}

void write_json(json::Writer& out, const LineTemplate& item) {
  json::write_object(out, item, members<json::Writer>);
}

void write_json(json::Writer& out, const LineTemplates& templates) {
  out.begin_object();
  out.field("items", templates.items);
  out.end_object();
}

Result<void> read_json(const json::Node& in, LineTemplate& out) {
  // Reads the fields as they stand; trimming and checks come only from normalized().
  return json::ObjectReader(in, "LineTemplate")
      .required("key", out.key)
      .required("description", out.description)
      .optional("unit", out.unit)
      .required("unit_price", out.unit_price)
      .optional("tax_code", out.tax_code)
      .finish();
}

Result<void> read_json(const json::Node& in, LineTemplates& out) {
  return json::ObjectReader(in, "LineTemplates").required("items", out.items).finish();
}

}  // namespace brenvolta_core::invoice::templates
