#pragma once

// The workshop as the issuer of its documents.
#include <brenvolta_core/invoice/bank_account.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace brenvolta_core::invoice::config {

// The issuer's particulars. A plain value: every issued document keeps its
// own copy, and its text form is part of the hashed document snapshot, so the
// JSON form below is fixed byte for byte. The record sets no rules of its
// own; InvoicingConfig::normalized checks it.
struct IssuerProfile {
  std::string name;
  std::string street;
  std::string postal_code;
  std::string city;
  std::string country_code;
  std::optional<std::string> tax_number;
  std::optional<std::string> vat_id;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> phone2;
  std::optional<std::string> website;
  std::optional<BankAccount> bank;
  std::optional<std::string> legal_footer;

  friend bool operator==(const IssuerProfile&, const IssuerProfile&) = default;
};

// JSON: the members in declaration order; an absent `phone2` or `website` is
// left out, key included, every other absent member written as null (11 to
// 13 members). Read from an object or an array of all thirteen values
// ("struct IssuerProfile").
void to_json(nlohmann::ordered_json& out, const IssuerProfile& issuer);
Result<void> read_json(const json::Node& in, IssuerProfile& out);

}  // namespace brenvolta_core::invoice::config
