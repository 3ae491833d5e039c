#pragma once

// The account mapping: which ledger accounts the bookkeeping export writes.
// Stored as the settings document "accounting.account_mapping"; there is no
// default mapping, and while none is stored the export has no accounts.
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/validation.hpp>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace brenvolta_core::accounting::mapping {

// Both maps are ordered by key in byte order, which is also their written
// order. Keys are compared exactly (case-sensitive) by the export.
struct AccountMapping {
  std::map<std::string, std::string> revenue_account_by_tax_code;  // tax code → account
  std::string receivables_account;
  std::map<std::string, std::string> payment_account_by_method;  // "cash", … → account

  // Every key and account trimmed of surrounding white space (of keys that
  // become equal, the entry whose untrimmed key sorts last wins), then
  // checked, errors in this order: ("receivables_account", "invalid"); the
  // first bad revenue account ("revenue_account_by_tax_code", "invalid");
  // the first bad payment account ("payment_account_by_method", "invalid");
  // the first key that is no payment method ("payment_account_by_method",
  // "unknown_method"). An account is 1 to 20 ASCII letters, digits, hyphens
  // or full stops. Revenue keys are not checked.
  std::expected<AccountMapping, ValidationErrors> normalized() const;

  friend bool operator==(const AccountMapping&, const AccountMapping&) = default;
};

// The three keys in declaration order; maps as objects of strings. Reading
// needs all three keys, a string for the receivables account and objects of
// strings for the maps (of a member name given twice the later value
// counts); an array of the three fields reads as well.
void to_json(nlohmann::ordered_json& out, const AccountMapping& mapping);
Result<void> read_json(const json::Node& in, AccountMapping& out);

}  // namespace brenvolta_core::accounting::mapping

namespace brenvolta_core::accounting {
using mapping::AccountMapping;
}  // namespace brenvolta_core::accounting
