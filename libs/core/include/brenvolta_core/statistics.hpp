#pragma once

// The business statistics of a period: net revenue per customer, month,
// customer kind and damage type, the damage types of the best customers,
// the vehicles per customer and the split into paid, unpaid and not yet
// billed. `compute` is a pure function of facts the command handlers gather
// from the store; its result is written as JSON for the start page and
// printed as the statistics report. All amounts are net cents.
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::statistics {

// The labels that do not come from the user's data.
inline constexpr std::string_view kOther = "Sonstige";
inline constexpr std::string_view kNoCustomer = "Ohne Kunde";
inline constexpr std::string_view kNoDamageType = "Ohne Angabe";

// One issued invoice or cancellation invoice of the period.
struct RevenueFact {
  CustomerId customer_id;
  std::string customer_name;  // the recipient name of the document's snapshot
  CustomerKind customer_kind;
  std::optional<std::string> damage_type;  // of the document's job, as stored
  CalendarDate issue_date;
  Money net;     // negative for a cancellation invoice
  Money paid;    // the part of `net` that counts as paid
  Money unpaid;  // net - paid
};

// One vehicle created in the period.
struct VehicleFact {
  std::optional<std::string> customer_name;  // none without a customer
};

// The result records. Each is written as one JSON object with its fields in
// declaration order; amounts and counts as JSON integers, dates as
// "YYYY-MM-DD". They are never read back.
struct Amount {
  std::string label;
  Money net;

  friend bool operator==(const Amount&, const Amount&) = default;
};

struct Count {
  std::string label;
  std::uint32_t count = 0;

  friend bool operator==(const Count&, const Count&) = default;
};

struct Month {
  std::string month;  // "YYYY-MM"
  Money net;

  friend bool operator==(const Month&, const Month&) = default;
};

struct KindSplit {
  Money individual;
  Money business;

  friend bool operator==(const KindSplit&, const KindSplit&) = default;
};

struct DamageRow {
  std::string customer;
  std::vector<Money> values;  // one per column of DamageByCustomer

  friend bool operator==(const DamageRow&, const DamageRow&) = default;
};

struct DamageByCustomer {
  std::vector<std::string> damage_types;  // the column labels
  std::vector<DamageRow> rows;

  friend bool operator==(const DamageByCustomer&, const DamageByCustomer&) = default;
};

struct PaymentSplit {
  Money paid;
  Money unpaid;
  Money unbilled;

  friend bool operator==(const PaymentSplit&, const PaymentSplit&) = default;
};

struct Statistics {
  CalendarDate from;
  CalendarDate to;
  Money total_net;
  std::vector<Amount> by_customer;
  std::vector<Count> vehicles_by_customer;
  std::vector<Month> by_month;
  KindSplit by_kind;
  std::vector<Amount> by_damage_type;
  DamageByCustomer damage_by_customer;
  PaymentSplit payment;

  friend bool operator==(const Statistics&, const Statistics&) = default;
};

// The statistics of the period `from` to `to` (from not after to) from the
// revenue facts in document order (issue date, then number), the vehicle
// facts and the unbilled amount:
//  - a customer is named by the name of its last fact; revenue is summed per
//    name, so two customers of one name share an entry;
//  - by_customer and vehicles_by_customer ("Ohne Kunde" without customer)
//    are ordered by value descending, then label in byte order, and a list
//    of more than nine entries keeps eight and a "Sonstige" entry with the
//    rest;
//  - by_month lists every month of the period (at most the first 240);
//  - by_damage_type sums per damage_label, ordered the same way, never
//    shortened;
//  - damage_by_customer has the positive labels of by_damage_type as
//    columns (more than six: five and "Sonstige", which takes the rest) and
//    one row for each of the first eight customers with a positive net.
// Every sum is checked: Error::Rule "amount_out_of_range", and nothing else
// is returned.
Result<Statistics> compute(const CalendarDate& from, const CalendarDate& to,
                           const std::vector<RevenueFact>& revenue,
                           const std::vector<VehicleFact>& vehicles, Money unbilled);

// The paid part of an invoice's net amount: 0 when gross or paid is not
// positive, the whole net once paid reaches gross, else net × paid ÷ gross
// rounded to whole cents, halves away from zero (exact 128-bit arithmetic).
Result<Money> paid_share(Money net, Money gross, Money paid);

// The fact's damage type exactly as stored when it holds anything besides
// Unicode white space, else "Ohne Angabe".
std::string_view damage_label(const RevenueFact& fact);

void to_json(nlohmann::ordered_json& out, const Amount& value);
void to_json(nlohmann::ordered_json& out, const Count& value);
void to_json(nlohmann::ordered_json& out, const Month& value);
void to_json(nlohmann::ordered_json& out, const KindSplit& value);
void to_json(nlohmann::ordered_json& out, const DamageRow& value);
void to_json(nlohmann::ordered_json& out, const DamageByCustomer& value);
void to_json(nlohmann::ordered_json& out, const PaymentSplit& value);
void to_json(nlohmann::ordered_json& out, const Statistics& value);

}  // namespace brenvolta_core::statistics
