#pragma once

// The issuer's bank account and the IBAN check.
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_core::invoice::config {

// Bank details printed on invoices. Stored form (see
// InvoicingConfig::normalized): holder trimmed, IBAN without blanks and in
// upper case, BIC trimmed and in upper case.
struct BankAccount {
  std::string account_holder;
  std::string iban;
  std::optional<std::string> bic;
  std::optional<std::string> bank_name;

  friend bool operator==(const BankAccount&, const BankAccount&) = default;
};

// Whether `iban` passes the ISO 13616 check (ISO 7064 MOD 97-10): 15 to 34
// ASCII letters and digits whose check value, after moving the first four
// characters to the end, is 1. Letters count alike in either case. Nothing
// is trimmed or removed first.
bool is_valid_iban(std::string_view iban);

// JSON: an object of the four keys in declaration order, absent ones null;
// read from an object or an array of four values ("struct BankAccount").
void to_json(nlohmann::ordered_json& out, const BankAccount& account);
Result<void> read_json(const json::Node& in, BankAccount& out);

}  // namespace brenvolta_core::invoice::config
