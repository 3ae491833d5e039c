// Bank account: JSON form and the IBAN check.
#include <brenvolta_core/invoice/bank_account.hpp>
#include <brenvolta_core/json_read.hpp>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::invoice::config {

namespace {

// 0-9 for digits, 10-35 for letters of either case, -1 for anything else.
int iban_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool is_valid_iban(std::string_view iban) {
  // Spaces are rejected by the loop below, so the grouped printed form has to be compacted before
  // the call.
  if (iban.size() < 15 || iban.size() > 34) return false;
  for (char c : iban) {
    if (iban_value(c) < 0) return false;
  }
  unsigned remainder = 0;
  auto feed = [&](std::string_view part) {
    for (char c : part) {
      auto v = static_cast<unsigned>(iban_value(c));
      // A letter stands for two decimal digits, hence the factor 100: remainder 5 followed by 'A'
      // gives 510 % 97 = 25. Reducing at each step keeps the number small for the longest input.
      remainder = (remainder * (v < 10 ? 10 : 100) + v) % 97;
    }
  };
  // The check runs with the country code and check digits moved to the end, and a valid IBAN
  // leaves the remainder 1.
  feed(iban.substr(4));
  feed(iban.substr(0, 4));
  return remainder == 1;
}

void to_json(nlohmann::ordered_json& out, const BankAccount& account) {
  out = nlohmann::ordered_json::object();
  out["account_holder"] = account.account_holder;
  out["iban"] = account.iban;
  out["bic"] = detail::or_null(account.bic);
  out["bank_name"] = detail::or_null(account.bank_name);
}

// Only reads the fields; is_valid_iban is not called here, so a caller has to check the IBAN
// separately.
Result<void> read_json(const json::Node& in, BankAccount& out) {
  return json::ObjectReader(in, "BankAccount")
      .required("account_holder", out.account_holder)
      .required("iban", out.iban)
      .optional("bic", out.bic)
      .optional("bank_name", out.bank_name)
      .finish();
}

}  // namespace brenvolta_core::invoice::config
