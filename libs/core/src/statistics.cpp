// The statistics of a period, computed from the gathered facts.
#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_core/statistics.hpp>
#include <brenvolta_core/validation.hpp>
#include <map>

namespace brenvolta_core::statistics {

namespace {

// Nine entries stay as they are; ten become eight and "Sonstige", so a list never exceeds nine.
constexpr std::size_t kListLength = 9;    // a longer list is shortened ...
constexpr std::size_t kListKept = 8;      // ... to this many entries and "Sonstige"
constexpr std::size_t kMaxColumns = 6;    // damage columns, "Sonstige" included
constexpr std::size_t kMaxRows = 8;       // customers of the damage table
constexpr std::int64_t kMaxMonths = 240;  // months listed at most

Error out_of_range() {
  return Error::rule(money::kAmountOutOfRange);
}

// Amount order: net descending, then label ascending byte by byte. The
// lists come from maps ordered by label, so a stable sort on the value
// alone gives the same order.
void sort_by_value(std::vector<Amount>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Amount& a, const Amount& b) { return a.net > b.net; });
}
void sort_by_value(std::vector<Count>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Count& a, const Count& b) { return a.count > b.count; });
}

// Adds only the amount; the label of `into` stays, which lets shortened collect entries under
// "Sonstige".
Result<void> add_to(Amount& into, const Amount& entry) {
  into.net = BRV_TRY(into.net.checked_add(entry.net));
  return {};
}
Result<void> add_to(Count& into, const Count& entry) {
  into.count += entry.count;
  return {};
}

// The first eight entries and "Sonstige" with the sum of the others, when
// the list has more than nine; otherwise the list unchanged.
template <typename Entry>
Result<std::vector<Entry>> shortened(std::vector<Entry> list) {
  if (list.size() <= kListLength) return list;
  // The collected entry goes to the end whatever its size, so it may be larger than the entries
  // before it. With twelve entries it sums those at index 8 to 11.
  Entry rest{std::string(kOther), {}};
  for (std::size_t i = kListKept; i < list.size(); ++i) BRV_TRY(add_to(rest, list[i]));
  list.resize(kListKept);
  list.push_back(std::move(rest));
  return list;
}

// One Amount per key of the map, in amount order.
std::vector<Amount> ranked(const std::map<std::string, Money>& sums) {
  std::vector<Amount> list;
  list.reserve(sums.size());
  for (const auto& [label, net] : sums) list.push_back({label, net});
  sort_by_value(list);
  return list;
}

// On a failed sum `into` keeps its old value and the error is returned.
Result<void> add(Money& into, Money amount) {
  into = BRV_TRY(into.checked_add(amount));
  return {};
}

// The months of the period as "YYYY-MM", each with net 0.
std::vector<Month> months_of(const CalendarDate& from, const CalendarDate& to) {
  // Months are numbered through as year * 12 + month - 1, so that a difference counts months
  // across years: March 2024 is 2024 * 12 + 2 = 24290.
  const std::int64_t first = std::int64_t{from.year()} * 12 + (from.month() - 1);
  const std::int64_t last = std::int64_t{to.year()} * 12 + (to.month() - 1);
  // At most 240 months are listed, counted from the start of the period. If the end lies in an
  // earlier month than the start, the count is not positive and the list stays empty.
  const std::int64_t count = std::min(last - first + 1, kMaxMonths);
  std::vector<Month> months;
  for (std::int64_t m = first; m < first + count; ++m) {
    // The way back from the number: 24290 / 12 is 2024 and 24290 % 12 + 1 is 3, giving "2024-03".
    const auto year = m / 12;
    const auto month = m % 12 + 1;
    months.push_back({fmt::format("{:04}-{:02}", year, month), Money::zero()});
  }
  return months;
}

// The damage columns: the positive labels in ranking order, shortened to
// five and a "Sonstige" column beyond six.
struct DamageColumns {
  std::vector<std::string> labels;
  std::size_t named = 0;  // the columns before "Sonstige" (all without it)
  bool has_rest = false;
};

// Takes the labels in the order given, so the list has to be ranked already. Six positive labels
// give six named columns and no rest; seven give five named ones and "Sonstige", with named = 5.
DamageColumns damage_columns(const std::vector<Amount>& by_damage_type) {
  DamageColumns columns;
  for (const auto& entry : by_damage_type) {
    if (entry.net > Money::zero()) columns.labels.push_back(entry.label);
  }
  columns.has_rest = columns.labels.size() > kMaxColumns;
  if (columns.has_rest) {
    columns.labels.resize(kMaxColumns - 1);
    columns.labels.emplace_back(kOther);
  }
  columns.named = columns.labels.size() - (columns.has_rest ? 1 : 0);
  return columns;
}

}  // namespace

// The label is the text as stored; the cleaned form only decides whether there is one. The
// returned view may point into `fact` and must not outlive it.
std::string_view damage_label(const RevenueFact& fact) {
  const bool written = fact.damage_type && validation::clean(std::string_view(*fact.damage_type));
  return written ? std::string_view(*fact.damage_type) : kNoDamageType;
}

// The net part of a payment, net × paid / gross, rounded half away from zero. With net 100, gross
// 119 and paid 59 cents, 5900 / 119 is 49 with remainder 69; twice 69 reaches 119, so the result
// is 50.
Result<Money> paid_share(Money net, Money gross, Money paid) {
  // Also keeps the divisor below positive.
  if (gross <= Money::zero() || paid <= Money::zero()) return Money::zero();
  // An overpayment counts as the whole net amount and no more.
  if (paid >= gross) return net;
  // |net × paid| < 2^126 and 0 < paid < gross, so the quotient is smaller
  // than |net| and always fits.
  using Wide = __int128;
  const Wide product = Wide{net.cents()} * Wide{paid.cents()};
  const Wide divisor = gross.cents();
  Wide quotient = product / divisor;
  const Wide remainder = product % divisor;
  // Division truncates toward zero and the remainder has the sign of the product, so its absolute
  // value is compared and the correction goes away from zero for negative amounts too.
  const Wide twice = (remainder < 0 ? -remainder : remainder) * 2;
  if (twice >= divisor) quotient += product < 0 ? -1 : 1;
  if (quotient > Wide{INT64_MAX} || quotient < Wide{INT64_MIN}) return fail(out_of_range());
  return Money::from_cents(static_cast<std::int64_t>(quotient));
}

// Goes over the revenue once for all sums, then ranks them, and builds the damage table last
// because it needs both rankings. A sum that fails ends the whole computation; no partial
// statistics are returned.
Result<Statistics> compute(const CalendarDate& from, const CalendarDate& to,
                           const std::vector<RevenueFact>& revenue,
                           const std::vector<VehicleFact>& vehicles, Money unbilled) {
  Statistics out;
  out.from = from;
  out.to = to;

  // A customer is listed under the name of its last document.
  std::map<CustomerId, std::string> names;
  // A later fact replaces the name, so `revenue` has to arrive with the last document of a
  // customer last.
  for (const auto& fact : revenue) names.insert_or_assign(fact.customer_id, fact.customer_name);
  // The pointers lead into `names`, which must not lose entries while they are in use.
  std::vector<const std::string*> name_of;
  name_of.reserve(revenue.size());
  for (const auto& fact : revenue) name_of.push_back(&names.at(fact.customer_id));

  out.by_month = months_of(from, to);
  const std::int64_t first_month = std::int64_t{from.year()} * 12 + (from.month() - 1);
  const auto month_count = static_cast<std::int64_t>(out.by_month.size());

  std::map<std::string, Money> per_customer;
  std::map<std::string, Money> per_damage;
  for (std::size_t i = 0; i < revenue.size(); ++i) {
    const auto& fact = revenue[i];
    // Summed by name, not by id: two customers listed under the same name share one entry.
    BRV_TRY(add(per_customer[*name_of[i]], fact.net));
    BRV_TRY(add(per_damage[std::string(damage_label(fact))], fact.net));
    const std::int64_t month =
        std::int64_t{fact.issue_date.year()} * 12 + (fact.issue_date.month() - 1) - first_month;
    // A fact outside the listed months is left out of by_month alone; the other sums still include
    // it.
    if (month >= 0 && month < month_count) {
      BRV_TRY(add(out.by_month[static_cast<std::size_t>(month)].net, fact.net));
    }
    // Every kind other than Business is counted as individual.
    BRV_TRY(add(fact.customer_kind == CustomerKind::Business ? out.by_kind.business
                                                             : out.by_kind.individual,
                fact.net));
    BRV_TRY(add(out.total_net, fact.net));
    BRV_TRY(add(out.payment.paid, fact.paid));
    BRV_TRY(add(out.payment.unpaid, fact.unpaid));
  }
  out.payment.unbilled = unbilled;

  // The full ranking is kept beside the shortened list, because the damage table must not get a
  // row for "Sonstige".
  const std::vector<Amount> ranking = ranked(per_customer);
  out.by_customer = BRV_TRY(shortened(ranking));
  out.by_damage_type = ranked(per_damage);

  std::map<std::string, std::uint32_t> per_vehicle_label;
  for (const auto& vehicle : vehicles) {
    // Vehicles without a customer are counted together under one label of their own.
    ++per_vehicle_label[vehicle.customer_name ? *vehicle.customer_name : std::string(kNoCustomer)];
  }
  std::vector<Count> vehicle_counts;
  vehicle_counts.reserve(per_vehicle_label.size());
  for (const auto& [label, count] : per_vehicle_label) vehicle_counts.push_back({label, count});
  sort_by_value(vehicle_counts);
  out.vehicles_by_customer = BRV_TRY(shortened(std::move(vehicle_counts)));

  auto& table = out.damage_by_customer;
  const DamageColumns columns = damage_columns(out.by_damage_type);
  table.damage_types = columns.labels;
  // Points into table.damage_types, which must not change from here on.
  const auto named_end = table.damage_types.begin() + static_cast<std::ptrdiff_t>(columns.named);
  for (const auto& entry : ranking) {
    if (table.rows.size() == kMaxRows) break;
    // The ranking descends, so from the first such entry on no further row is added.
    if (entry.net <= Money::zero()) continue;
    DamageRow row{entry.label, std::vector<Money>(table.damage_types.size())};
    for (std::size_t i = 0; i < revenue.size(); ++i) {
      // Compares names as per_customer does, so a row covers the same facts as its ranking entry.
      if (*name_of[i] != entry.label) continue;
      // The search stops before "Sonstige". A type without a column of its own goes into that last
      // column, or is skipped if there is none; it then has no positive sum overall, so a row need
      // not add up to the customer's total.
      const auto found = std::find(table.damage_types.begin(), named_end, damage_label(revenue[i]));
      std::size_t column = static_cast<std::size_t>(found - table.damage_types.begin());
      if (found == named_end) {
        if (!columns.has_rest) continue;
        column = table.damage_types.size() - 1;
      }
      BRV_TRY(add(row.values[column], revenue[i].net));
    }
    table.rows.push_back(std::move(row));
  }
  return out;
}

// ordered_json keeps keys in the order they are added, so the order of the assignments here and in
// the functions below is the order in the output.
void to_json(nlohmann::ordered_json& out, const Amount& value) {
  out = nlohmann::ordered_json::object();
  out["label"] = value.label;
  out["net"] = value.net;
}

void to_json(nlohmann::ordered_json& out, const Count& value) {
  out = nlohmann::ordered_json::object();
  out["label"] = value.label;
  out["count"] = value.count;
}

void to_json(nlohmann::ordered_json& out, const Month& value) {
  out = nlohmann::ordered_json::object();
  out["month"] = value.month;
  out["net"] = value.net;
}

void to_json(nlohmann::ordered_json& out, const KindSplit& value) {
  out = nlohmann::ordered_json::object();
  out["individual"] = value.individual;
  out["business"] = value.business;
}

void to_json(nlohmann::ordered_json& out, const DamageRow& value) {
  out = nlohmann::ordered_json::object();
  out["customer"] = value.customer;
  // Set to an array first, so that a row without values is written as [] and not as null.
  out["values"] = nlohmann::ordered_json::array();
  for (const auto amount : value.values) out["values"].push_back(amount);
}

void to_json(nlohmann::ordered_json& out, const DamageByCustomer& value) {
  out = nlohmann::ordered_json::object();
  out["damage_types"] = value.damage_types;
  out["rows"] = value.rows;
}

void to_json(nlohmann::ordered_json& out, const PaymentSplit& value) {
  out = nlohmann::ordered_json::object();
  out["paid"] = value.paid;
  out["unpaid"] = value.unpaid;
  out["unbilled"] = value.unbilled;
}

// The nested values are converted by the overloads above, which the JSON library finds through
// their types.
void to_json(nlohmann::ordered_json& out, const Statistics& value) {
  out = nlohmann::ordered_json::object();
  out["from"] = value.from;
  out["to"] = value.to;
  out["total_net"] = value.total_net;
  out["by_customer"] = value.by_customer;
  out["vehicles_by_customer"] = value.vehicles_by_customer;
  out["by_month"] = value.by_month;
  out["by_kind"] = value.by_kind;
  out["by_damage_type"] = value.by_damage_type;
  out["damage_by_customer"] = value.damage_by_customer;
  out["payment"] = value.payment;
}

}  // namespace brenvolta_core::statistics
