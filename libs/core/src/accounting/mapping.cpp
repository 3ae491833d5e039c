// The account mapping: its JSON form and its normalization.
#include <algorithm>
#include <array>
#include <brenvolta_core/accounting/mapping.hpp>
#include <brenvolta_core/json_read.hpp>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvolta_core::accounting::mapping {

namespace {

using Map = std::map<std::string, std::string>;

// Cleans and checks the account mapping and converts it to and from JSON. normalized() builds a
// trimmed copy, collects the violations of all three fields and returns either the copy or the
// whole list, leaving the original unchanged. Reading checks only the JSON shape, so a mapping
// fresh from JSON has to pass normalized() before its accounts can be relied on. The names below
// are the keys allowed in the payment map; the tax codes that key the revenue map are not
// restricted.
constexpr std::array<std::string_view, 4> kMethods = {"cash", "bank_transfer", "card_external",
                                                      "other"};

// An absent result of clean() becomes an empty text, which valid_account() refuses when it stands
// for an account.
std::string trimmed(std::string_view text) {
  return validation::clean(text).value_or(std::string());
}

// The map rebuilt from its trimmed entries: taken in key order, sorted
// stably by the trimmed key, the last of equal keys kept.
Map trimmed_map(const Map& map) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(map.size());
  for (const auto& [key, account] : map) pairs.emplace_back(trimmed(key), trimmed(account));
  // Stability decides which duplicate wins. The keys " 19" and "19" both trim to "19"; the one
  // with the blank comes first in map order, stays first here, and is overwritten by the other in
  // the loop below.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Map out;
  for (auto& [key, account] : pairs) out[std::move(key)] = std::move(account);
  return out;
}

// Accepts 1 to 20 characters. The explicit ASCII ranges keep the result independent of the locale:
// "1200-01" passes, an umlaut or an inner blank does not.
bool valid_account(std::string_view account) {
  if (account.empty() || account.size() > 20) return false;
  return std::all_of(account.begin(), account.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

// An empty map has no bad account, so a mapping without any entries in it is accepted.
bool any_bad_account(const Map& map) {
  return std::any_of(map.begin(), map.end(),
                     [](const auto& entry) { return !valid_account(entry.second); });
}

Result<void> read_map(const json::Node& in, Map& out) {
  if (!in.is_object()) return fail(in.invalid_type("a map"));
  // Drops what the target held before, so entries from an earlier value cannot mix with those
  // read. After a failure the map may be partly filled.
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::string value;
    BRV_TRY(json::read_json(in.value(i), value));
    out[std::string(in.key(i))] = std::move(value);
  }
  return {};
}

// Lets the object reader pick the read_json() below for a map field by its type; it points at the
// map and does not own it.
struct MapField {
  Map* map;
};

Result<void> read_json(const json::Node& in, MapField& out) {
  return read_map(in, *out.map);
}

}  // namespace

std::expected<AccountMapping, ValidationErrors> AccountMapping::normalized() const {
  AccountMapping out;
  out.revenue_account_by_tax_code = trimmed_map(revenue_account_by_tax_code);
  out.receivables_account = trimmed(receivables_account);
  out.payment_account_by_method = trimmed_map(payment_account_by_method);

  ValidationErrors errors;
  if (!valid_account(out.receivables_account)) errors.add("receivables_account", "invalid");
  if (any_bad_account(out.revenue_account_by_tax_code)) {
    errors.add("revenue_account_by_tax_code", "invalid");
  }
  if (any_bad_account(out.payment_account_by_method)) {
    errors.add("payment_account_by_method", "invalid");
  }
  // Keys are compared after trimming and with exact case: " cash " is accepted, "Cash" is not.
  // However many keys are unknown, one error is added, possibly next to "invalid" for the same
  // field.
  const bool foreign_key = std::any_of(out.payment_account_by_method.begin(),
                                       out.payment_account_by_method.end(), [](const auto& entry) {
                                         return std::find(kMethods.begin(), kMethods.end(),
                                                          entry.first) == kMethods.end();
                                       });
  if (foreign_key) errors.add("payment_account_by_method", "unknown_method");
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return out;
}

void to_json(nlohmann::ordered_json& out, const AccountMapping& mapping) {
  auto map_of = [](const Map& map) {
    // Starts as an explicit object so that an empty map is written as {}; a default value would be
    // null, which read_map() refuses.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, account] : map) object[key] = account;
    return object;
  };
  out = nlohmann::ordered_json::object();
  out["revenue_account_by_tax_code"] = map_of(mapping.revenue_account_by_tax_code);
  out["receivables_account"] = mapping.receivables_account;
  out["payment_account_by_method"] = map_of(mapping.payment_account_by_method);
}

Result<void> read_json(const json::Node& in, AccountMapping& out) {
  MapField revenue{&out.revenue_account_by_tax_code};
  MapField payment{&out.payment_account_by_method};
  return json::ObjectReader(in, "AccountMapping")
      .required("revenue_account_by_tax_code", revenue)
      .required("receivables_account", out.receivables_account)
      .required("payment_account_by_method", payment)
      .finish();
}

}  // namespace brenvolta_core::accounting::mapping
