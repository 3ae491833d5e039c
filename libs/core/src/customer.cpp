/*
 * Brings customer data into one normal form, checks it and converts it to and from JSON. Creating
 * a customer consumes the entered data: the texts are cleaned first, the rules are applied to the
 * cleaned values, and a record is built if no error was found. For output, one list of fields
 * serves both the JSON tree and the direct writer, so the two forms carry the same keys in the
 * same order. Customer data and meta data lie flat beside the ids in the full record.
 */
#include <brenvolta_core/customer.hpp>

#include "record_json.hpp"
#include "record_text.hpp"

namespace brenvolta_core::customer {

namespace {

using record_text::char_count;

bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_ascii_alnum(char c) {
  return is_ascii_upper(c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_valid_country_code(const std::string& code) {
  return code.size() == 2 && is_ascii_upper(code[0]) && is_ascii_upper(code[1]);
}

// Accepts two capital letters followed by letters or digits, 4 to 14 characters in total. The
// length is tested before the first two characters are accessed, so an empty text is simply
// invalid. This checks the form alone, not whether the number exists.
bool is_valid_vat_id(const std::string& vat_id) {
  for (char c : vat_id) {
    if (!is_ascii_alnum(c)) return false;
  }
  return vat_id.size() >= 4 && vat_id.size() <= 14 && is_ascii_upper(vat_id[0]) &&
         is_ascii_upper(vat_id[1]);
}

}  // namespace

std::optional<CustomerKind> CustomerKind::parse(std::string_view text) {
  if (text == "individual") return CustomerKind::Individual;
  if (text == "business") return CustomerKind::Business;
  return std::nullopt;
}

std::string_view CustomerKind::as_str() const {
  return value_ == Business ? "business" : "individual";
}

// Callable on an rvalue only, since it moves the contents out; the source object should not be
// used afterwards, even if errors are returned.
std::expected<CustomerData, ValidationErrors> CustomerData::normalized() && {
  using validation::clean;
  CustomerData d = std::move(*this);
  d.country_code = record_text::ascii_upper(record_text::trim(d.country_code));
  // The default is set before the check, so a missing country is accepted while a wrong one such
  // as "D" is reported.
  if (d.country_code.empty()) d.country_code = "DE";
  d.company_name = clean(d.company_name);
  d.first_name = clean(d.first_name);
  d.last_name = clean(d.last_name);
  d.street = clean(d.street);
  d.postal_code = clean(d.postal_code);
  d.city = clean(d.city);
  d.email = clean(d.email);
  if (d.email) d.email = record_text::to_lower(*d.email);
  d.phone = clean(d.phone);
  d.vat_id = clean(d.vat_id);
  // Spaces go and letters are raised before the check, so "de 123 456 789" is kept as
  // "DE123456789", with 11 characters.
  if (d.vat_id) d.vat_id = record_text::ascii_upper(record_text::remove_ascii(*d.vat_id, " "));
  d.notes = clean(d.notes);

  ValidationErrors errors;
  // Which name is required depends on the kind: a business needs a company name, an individual a
  // last name. The other name fields may be filled in or absent in both cases.
  if (d.kind == CustomerKind::Business && !d.company_name) errors.add("company_name", "required");
  if (d.kind == CustomerKind::Individual && !d.last_name) errors.add("last_name", "required");
  if (!is_valid_country_code(d.country_code)) errors.add("country_code", "invalid");
  if (d.email && !record_text::is_valid_email(*d.email)) errors.add("email", "invalid");
  if (d.vat_id && !is_valid_vat_id(*d.vat_id)) errors.add("vat_id", "invalid");
  // The entries refer to the optionals inside `d` and copy nothing, so the table must be used
  // before `d` is returned. It stands after the cleaning and thus measures the final values, in
  // characters. Country code and VAT id are missing because their own checks already bound the
  // length.
  const struct {
    const char* field;
    const std::optional<std::string>& value;
    std::size_t limit;
  } limits[] = {
      {"company_name", d.company_name, 200},
      {"first_name", d.first_name, 200},
      {"last_name", d.last_name, 200},
      {"street", d.street, 200},
      {"city", d.city, 200},
      {"email", d.email, 200},
      {"phone", d.phone, 200},
      {"postal_code", d.postal_code, 20},
      {"notes", d.notes, 10'000},
  };
  for (const auto& limit : limits) {
    if (limit.value && char_count(*limit.value) > limit.limit)
      errors.add_too_long(limit.field, limit.limit);
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

// A business shows its company name and ignores first and last name. For an individual the space
// is added only between two present parts, so a last name alone has no leading space. With no name
// at all the result is empty.
std::string CustomerData::display_name() const {
  if (kind == CustomerKind::Business) return company_name.value_or("");
  std::string name = first_name.value_or("");
  if (last_name) {
    if (!name.empty()) name += ' ';
    name += *last_name;
  }
  return name;
}

// Passes errors from normalized on unchanged; the id made beforehand is then simply dropped.
std::expected<Customer, ValidationErrors> Customer::create(const OperationContext& ctx,
                                                           CustomerData data) {
  CustomerId id = CustomerId::new_id();
  auto normalized = std::move(data).normalized();
  if (!normalized) return std::unexpected(std::move(normalized).error());
  return Customer{id, ctx.organization_id, std::move(*normalized), RecordMeta::created(ctx)};
}

namespace {

// Used for reading, while as_str and parse spell the same two texts themselves. The three places
// must agree.
constexpr json::Variant<CustomerKind> kKinds[] = {
    {CustomerKind::Individual, "individual"},
    {CustomerKind::Business, "business"},
};

// Written once for any sink with a field function; the functions below use it with TreeMembers and
// with Writer. A new field belongs here and in add_data_fields.
template <typename Sink>
void write_data(Sink& out, const CustomerData& d) {
  out.field("kind", d.kind);
  out.field("company_name", d.company_name);
  out.field("first_name", d.first_name);
  out.field("last_name", d.last_name);
  out.field("street", d.street);
  out.field("postal_code", d.postal_code);
  out.field("city", d.city);
  out.field("country_code", d.country_code);
  out.field("email", d.email);
  out.field("phone", d.phone);
  out.field("vat_id", d.vat_id);
  out.field("notes", d.notes);
}

template <typename Sink>
void write_record(Sink& out, const Customer& customer) {
  out.field("id", customer.id);
  out.field("organization_id", customer.organization_id);
  write_data(out, customer.data);
  record_json::write_meta(out, customer.meta);
}

// Kind and country code must be present in the JSON, while the remaining fields may be missing.
// Shared by the readers for plain customer data and for the full record.
void add_data_fields(json::ObjectReader& reader, CustomerData& d) {
  reader.required("kind", d.kind)
      .optional("company_name", d.company_name)
      .optional("first_name", d.first_name)
      .optional("last_name", d.last_name)
      .optional("street", d.street)
      .optional("postal_code", d.postal_code)
      .optional("city", d.city)
      .required("country_code", d.country_code)
      .optional("email", d.email)
      .optional("phone", d.phone)
      .optional("vat_id", d.vat_id)
      .optional("notes", d.notes);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, CustomerKind kind) {
  out = std::string(kind.as_str());
}

void to_json(nlohmann::ordered_json& out, const CustomerData& data) {
  json::set_object(out, data, write_data<json::TreeMembers>);
}

void write_json(json::Writer& out, const CustomerData& data) {
  json::write_object(out, data, write_data<json::Writer>);
}

void to_json(nlohmann::ordered_json& out, const Customer& customer) {
  json::set_object(out, customer, write_record<json::TreeMembers>);
}

void write_json(json::Writer& out, const Customer& customer) {
  json::write_object(out, customer, write_record<json::Writer>);
}

Result<void> read_json(const json::Node& in, CustomerKind& out) {
  return json::read_enum(in, kKinds, out);
}

Result<void> read_json(const json::Node& in, CustomerData& out) {
  json::ObjectReader reader(in, "CustomerData");
  add_data_fields(reader, out);
  return reader.finish();
}

// Ids, customer data and meta data share one reader and one object level, in the order used by
// write_record. finish must come after the last group, as its result decides the whole read.
Result<void> read_json(const json::Node& in, Customer& out) {
  json::ObjectReader reader(in, "Customer");
  reader.required("id", out.id).required("organization_id", out.organization_id).flatten();
  add_data_fields(reader, out.data);
  reader.flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::customer
