// The statistics report of a period: facts, bar charts and the damage table.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>
#include <charconv>

namespace brenvolta_documents::build {

using brenvolta_core::Money;
using brenvolta_core::statistics::Amount;
using brenvolta_core::statistics::Statistics;

namespace {

// Takes the place of a chart or table that has nothing to show.
constexpr std::string_view kNoData = "Keine Daten";
// Shared by the table and its placeholder, so the title is the same with and without data.
constexpr std::string_view kDamageTable = "Schadensart nach Kunden (netto)";
constexpr std::string_view kExplanation =
    "Umsatz: ausgestellte Rechnungen abzüglich Stornorechnungen nach Rechnungsdatum, netto. "
    "Bezahlt/Unbezahlt anteilig nach Zahlungseingängen. Nicht abgerechnet: gespeicherte "
    "Kalkulationen offener Aufträge, die im Zeitraum angelegt wurden.";

// Indexed by month number minus one, so a caller must check for 1 to 12 first.
constexpr std::array<std::string_view, 12> kMonths = {
    "Januar", "Februar", "März",      "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

// The share texts of amounts that together make 100 %: negative amounts
// count as zero; (amount × 100 + total ÷ 2) ÷ total, in 128 bits so that
// no sum of amounts can overflow.
std::vector<std::string> shares(const std::vector<Money>& amounts) {
  using Wide = __int128;
  const auto counted = [](Money m) { return Wide{std::max<std::int64_t>(m.cents(), 0)}; };
  Wide total = 0;
  for (const auto amount : amounts) total += counted(amount);
  std::vector<std::string> out;
  for (const auto amount : amounts) {
    // Adding half the total rounds to the nearest percent: amounts of 1 and 2 give (100 + 1) / 3 =
    // 33 and (200 + 1) / 3 = 67. Each share is rounded on its own, so three equal amounts give 33
    // each and add up to 99. The test for zero avoids a division by zero and yields "0 %".
    const Wide percent = total == 0 ? 0 : (counted(amount) * 100 + total / 2) / total;
    out.push_back(fmt::format("{} %", static_cast<std::int64_t>(percent)));
  }
  return out;
}

// The raw cents set the bar length, while the formatted text is what gets printed beside it.
std::vector<ChartItem> amount_items(const std::vector<Amount>& list) {
  std::vector<ChartItem> items;
  for (const auto& entry : list) {
    items.push_back({entry.label, entry.net.cents(), format::money(entry.net)});
  }
  return items;
}

// Bars labelled "{label} ({share})" over the amounts of a split.
std::vector<ChartItem> split_items(const std::vector<std::pair<std::string_view, Money>>& parts) {
  // The share texts have the same order and length as the parts, so one index serves both. Parts
  // of 300 and 100 are labelled "Privat (75 %)" and "Gewerbe (25 %)"; a negative part gets 0 % but
  // still prints its amount.
  std::vector<Money> amounts;
  for (const auto& part : parts) amounts.push_back(part.second);
  const auto texts = shares(amounts);
  std::vector<ChartItem> items;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    items.push_back({fmt::format("{} ({})", parts[i].first, texts[i]), parts[i].second.cents(),
                     format::money(parts[i].second)});
  }
  return items;
}

// Returns a text section when there are no customers and a table otherwise, which is why the
// return type is the general section.
model::Section damage_table(const brenvolta_core::statistics::DamageByCustomer& table) {
  if (table.rows.empty()) {
    return model::TextSection{std::string(kDamageTable), std::string(kNoData), true};
  }
  model::TableSection section;
  section.title = std::string(kDamageTable);
  section.columns.push_back({"Kunde", model::Align::left, 3});
  // One column per damage type follows the customer. The cells below are placed by position, so
  // the values of a row must come in the order of damage_types.
  for (const auto& type : table.damage_types) {
    section.columns.push_back({type, model::Align::right, 2});
  }
  for (const auto& row : table.rows) {
    std::vector<std::string> cells{row.customer};
    for (const auto value : row.values) {
      // A dash marks a zero, so the amounts stand out in a wide table.
      cells.push_back(value == Money::zero() ? "–" : format::money(value));
    }
    section.rows.push_back(std::move(cells));
  }
  return section;
}

}  // namespace

// Scales the bars against the largest amount: 200, 50 and -30 give shares of 1.0, 0.25 and 0. An
// empty list, or one with only zeros, becomes a placeholder text instead.
void chart(std::vector<model::Section>& sections, std::string title, std::vector<ChartItem> items) {
  const bool any = std::any_of(items.begin(), items.end(),
                               [](const ChartItem& item) { return item.amount != 0; });
  if (!any) {
    sections.push_back(model::TextSection{std::move(title), std::string(kNoData), true});
    return;
  }
  // Starting at 1 keeps the division valid when the amounts are all negative; such a chart has
  // bars of zero length that still show their values.
  std::int64_t divisor = 1;
  for (const auto& item : items) divisor = std::max(divisor, item.amount);
  model::BarsSection bars;
  bars.title = std::move(title);
  for (auto& item : items) {
    const double share =
        static_cast<double>(std::max<std::int64_t>(item.amount, 0)) / static_cast<double>(divisor);
    // Label and value are moved out, so the items must not be read after this loop.
    bars.bars.push_back({std::move(item.label), std::move(item.value), std::min(share, 1.0)});
  }
  sections.push_back(std::move(bars));
}

// Turns "2024-03" into "März 2024"; a key without a hyphen or with a month such as 13 comes back
// unchanged.
std::string month_label(std::string_view key) {
  const auto hyphen = key.find('-');
  if (hyphen == std::string_view::npos) return std::string(key);
  const std::string_view year = key.substr(0, hyphen);
  std::string_view month = key.substr(hyphen + 1);
  // Cuts off a further part, so "2024-03-15" is read as March too.
  month = month.substr(0, month.find('-'));
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!month.empty() && month.front() == '+') month.remove_prefix(1);
  unsigned number = 0;
  const auto* end = month.data() + month.size();
  const auto parsed = std::from_chars(month.data(), end, number);
  // Comparing the end pointer rejects trailing characters as in "3x", and the range test protects
  // the index into kMonths.
  if (month.empty() || parsed.ec != std::errc() || parsed.ptr != end || number < 1 || number > 12) {
    return std::string(key);
  }
  return fmt::format("{} {}", kMonths[number - 1], year);
}

Built statistics_report(const Statistics& statistics,
                        const brenvolta_core::invoice::config::IssuerProfile& issuer,
                        const std::optional<Logo>& logo, brenvolta_core::CalendarDate created) {
  Built out;
  auto& m = out.model;
  m.title = "Auswertung";
  m.letterhead = letterhead(issuer, logo, out.files);
  m.info.push_back({"Zeitraum", fmt::format("{} – {}", format::date(statistics.from),
                                            format::date(statistics.to))});
  m.info.push_back({"Erstellt am", format::date(created)});

  auto& sections = m.sections;
  sections.push_back(model::FactsSection{
      std::nullopt, {{"Gesamtumsatz netto", format::money(statistics.total_net)}}});
  chart(sections, "Umsatz nach Kunden (netto)", amount_items(statistics.by_customer));

  std::vector<ChartItem> vehicles;
  for (const auto& entry : statistics.vehicles_by_customer) {
    // Here the amount is a count, not cents. That works because bars are scaled only within their
    // own chart.
    vehicles.push_back({entry.label, std::int64_t{entry.count}, std::to_string(entry.count)});
  }
  chart(sections, "Fahrzeuge nach Kunden", std::move(vehicles));

  std::vector<ChartItem> months;
  // The months keep the order of the statistics; nothing is sorted here.
  for (const auto& entry : statistics.by_month) {
    months.push_back({month_label(entry.month), entry.net.cents(), format::money(entry.net)});
  }
  chart(sections, "Umsatz nach Monaten (netto)", std::move(months));

  chart(sections, "Privat / Gewerbe (netto)",
        split_items(
            {{"Privat", statistics.by_kind.individual}, {"Gewerbe", statistics.by_kind.business}}));
  chart(sections, "Umsatz nach Schadensart (netto)", amount_items(statistics.by_damage_type));
  sections.push_back(damage_table(statistics.damage_by_customer));
  chart(sections, "Bezahlt / Unbezahlt / Nicht abgerechnet (netto)",
        split_items({{"Bezahlt", statistics.payment.paid},
                     {"Unbezahlt", statistics.payment.unpaid},
                     {"Nicht abgerechnet", statistics.payment.unbilled}}));
  sections.push_back(model::TextSection{std::nullopt, std::string(kExplanation), true});
  return out;
}

}  // namespace brenvolta_documents::build
