#pragma once

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Customers: private persons and businesses to which vehicles, jobs and
// invoices refer.
namespace brenvolta_core::customer {

// A private person (needs a last name) or a business (needs a company name).
// Text forms "individual" and "business".
class CustomerKind {
 public:
  enum Value : std::uint8_t { Individual, Business };

  constexpr CustomerKind(Value value = Individual) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exact match of a text form; any other text (other case, blanks) gives none.
  static std::optional<CustomerKind> parse(std::string_view text);
  std::string_view as_str() const;

 private:
  Value value_;
};

// The editable fields of a customer, in the order of their JSON keys.
//
// normalized() rewrites the values, then checks them and reports every
// violation at once, in this order:
//   1. ("company_name", "required") for a business without company name,
//      ("last_name", "required") for an individual without last name;
//   2. ("country_code", "invalid") unless exactly two letters A-Z;
//   3. ("email", "invalid") for a present e-mail that breaks the e-mail rule;
//   4. ("vat_id", "invalid") unless 4-14 ASCII letters and digits beginning
//      with two letters;
//   5. ("…", "too_long") for company_name, first_name, last_name, street,
//      city, email, phone (200 characters each), postal_code (20) and notes
//      (10,000), in this order.
// Rewrites: every optional text is trimmed and absent when empty; the country
// code is trimmed, ASCII upper-cased and "DE" when empty; the e-mail is
// lower-cased (full Unicode mapping); the VAT id loses its blanks and is
// ASCII upper-cased.
struct CustomerData {
  CustomerKind kind;
  std::optional<std::string> company_name;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> street;
  std::optional<std::string> postal_code;
  std::optional<std::string> city;
  std::string country_code;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> vat_id;
  std::optional<std::string> notes;

  std::expected<CustomerData, ValidationErrors> normalized() &&;
  std::expected<CustomerData, ValidationErrors> normalized() const& {
    return CustomerData(*this).normalized();
  }

  // A business: its company name (empty when absent). An individual: first
  // and last name, those present, joined by one blank. Values as stored.
  std::string display_name() const;

  friend bool operator==(const CustomerData&, const CustomerData&) = default;
};

// A stored customer. Every customer the system writes has passed
// CustomerData::normalized. Customers are archived, never deleted.
struct Customer {
  CustomerId id;
  OrganizationId organization_id;
  CustomerData data;
  RecordMeta meta;

  // A new customer: a fresh id, the normalized data, the context's
  // organization and creation stamps (version 1, not archived).
  static std::expected<Customer, ValidationErrors> create(const OperationContext& ctx,
                                                          CustomerData data);

  friend bool operator==(const Customer&, const Customer&) = default;
};

// JSON forms. CustomerKind is its text. CustomerData is an object of its
// twelve keys in declaration order, absent texts written as null. Customer is
// one flat object: "id", "organization_id", the data's keys, then the
// RecordMeta keys.
//
// Reading CustomerData: "kind" and "country_code" are required (a missing
// "kind" is named first); other keys may be missing or null; unknown keys are
// ignored, repeated ones refused; an array of the twelve values in
// declaration order is accepted too. Reading Customer: "id" and
// "organization_id" first, then the data's keys and the RecordMeta keys of
// the same object; only an object.
void to_json(nlohmann::ordered_json& out, CustomerKind kind);
void to_json(nlohmann::ordered_json& out, const CustomerData& data);
void write_json(json::Writer& out, const CustomerData& data);
void to_json(nlohmann::ordered_json& out, const Customer& customer);
// The same JSON form written as text (the same bytes json::dump writes).
void write_json(json::Writer& out, const Customer& customer);
Result<void> read_json(const json::Node& in, CustomerKind& out);
Result<void> read_json(const json::Node& in, CustomerData& out);
Result<void> read_json(const json::Node& in, Customer& out);

}  // namespace brenvolta_core::customer

namespace brenvolta_core {
using customer::Customer;
using customer::CustomerData;
using customer::CustomerKind;
}  // namespace brenvolta_core
