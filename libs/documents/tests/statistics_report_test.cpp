// The statistics report: month labels, bar charts and their shares, the
// damage table, the sections in order and the rendered PDF read back.
#include <gtest/gtest.h>

#include <brenvolta_documents/build.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "pdf_fixtures.hpp"

namespace brenvolta_documents::testing {
namespace {

using brenvolta_core::CalendarDate;
using brenvolta_core::Money;
using brenvolta_core::statistics::Statistics;

// Amounts in these tests are whole cents: 10000 stands for 100,00 €.
Money cents(std::int64_t value) {
  return Money::from_cents(value);
}

brenvolta_core::invoice::config::IssuerProfile issuer() {
  brenvolta_core::invoice::config::IssuerProfile p;
  p.name = "Dellenwerk Nord GmbH";
  p.street = "Industriestraße 12";
  p.postal_code = "22525";
  p.city = "Hamburg";
  p.country_code = "DE";
  return p;
}

// A first quarter with two customers, a damage table and every split.
Statistics quarter() {
  // Several figures agree with each other: the customers (10000 + 5000), the damage types (14999 +
  // 1) and the first two payment amounts (6000 + 9000) each add up to the net total of 15000. The
  // amounts in each damage row follow the order of the label list, so its columns add up to 14999
  // and 1. Change these numbers together, as the tests below expect texts and shares derived from
  // them.
  Statistics s;
  s.from = *CalendarDate::from_ymd(2026, 1, 1);
  s.to = *CalendarDate::from_ymd(2026, 3, 31);
  s.total_net = cents(15000);
  s.by_customer = {{"Autohaus Berger KG", cents(10000)}, {"Jana Müller", cents(5000)}};
  s.vehicles_by_customer = {{"Autohaus Berger KG", 3}, {"Ohne Kunde", 1}};
  s.by_month = {{"2026-01", cents(0)}, {"2026-02", cents(10000)}, {"2026-03", cents(5000)}};
  s.by_kind = {cents(1), cents(2)};
  s.by_damage_type = {{"Hagel", cents(14999)}, {"Ohne Angabe", cents(1)}};
  s.damage_by_customer = {
      {"Hagel", "Ohne Angabe"},
      {{"Autohaus Berger KG", {cents(10000), cents(0)}}, {"Jana Müller", {cents(4999), cents(1)}}}};
  s.payment = {cents(6000), cents(9000), cents(25000)};
  return s;
}

std::optional<std::string> title_of(const model::Section& section) {
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        // The check runs at compile time for each section type, so a type without a title member
        // takes the other branch instead of failing to compile. An unset title and a missing
        // member both come back as nullopt.
        if constexpr (requires { s.title; }) {
          return s.title;
        } else {
          return std::nullopt;
        }
      },
      section);
}

// Flattens each bar to label, value and share so that a whole chart compares as a list of strings.
// A section of another type makes std::get throw, which fails the test.
std::vector<std::string> bars_of(const model::Section& section) {
  std::vector<std::string> out;
  for (const auto& bar : std::get<model::BarsSection>(section).bars) {
    out.push_back(fmt::format("{}|{}|{}", bar.label, bar.value, bar.share));
  }
  return out;
}

TEST(StatisticsReportDocument, MonthLabelsNameTheMonthOrKeepTheKey) {
  // A key is translated when the part after the first dash reads as a month from 1 to 12. A
  // missing zero, a plus sign or a following day is accepted, while a missing dash, a month out of
  // range or a stray letter returns the key unchanged.
  for (const auto& [key, label] : std::vector<std::pair<std::string, std::string>>{
           {"2026-03", "März 2026"},
           {"2025-12", "Dezember 2025"},
           {"2026-1", "Januar 2026"},
           {"2026-+7", "Juli 2026"},
           {"2026-05-17", "Mai 2026"},
           {"202603", "202603"},
           {"2026-00", "2026-00"},
           {"2026-13", "2026-13"},
           {"2026-0a", "2026-0a"},
           {"2026-", "2026-"},
           {"2026--3", "2026--3"},
       }) {
    EXPECT_EQ(build::month_label(key), label) << key;
  }
}

TEST(StatisticsReportDocument, ChartsScaleToTheGreatestAmountOrSayKeineDaten) {
  // Each call appends one section. No bars, or only zero amounts, give the text section; a
  // negative amount beside a zero still gives bars, both with share 0, although the greatest
  // amount is zero there.
  std::vector<model::Section> sections;
  build::chart(sections, "Leer", {});
  build::chart(sections, "Null", {{"A", 0, "0,00 €"}});
  build::chart(sections, "Kunden", {{"A", 10000, "100,00 €"}, {"B", 5000, "50,00 €"}});
  build::chart(sections, "Negativ", {{"A", -5, "−0,05 €"}, {"B", 0, "0,00 €"}});
  // Stops the test here if a section is missing, because the lines below index all four.
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(std::get<model::TextSection>(sections[0]),
            (model::TextSection{"Leer", "Keine Daten", true}));
  EXPECT_EQ(std::get<model::TextSection>(sections[1]),
            (model::TextSection{"Null", "Keine Daten", true}));
  EXPECT_EQ(bars_of(sections[2]), (std::vector<std::string>{"A|100,00 €|1", "B|50,00 €|0.5"}));
  EXPECT_EQ(bars_of(sections[3]), (std::vector<std::string>{"A|−0,05 €|0", "B|0,00 €|0"}));
}

TEST(StatisticsReportDocument, SplitChartsCarrySharesOfTheirTotal) {
  struct Case {
    std::int64_t individual, business;
    std::vector<std::string> bars;
  };
  // Two amounts of this size overflow a 64-bit sum, so the case demands 50 % each from a total
  // that cannot be formed by plain addition.
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The percentage is a part of the total, but the bar length is relative to the greatest amount:
  // for 1 and 2 cents the labels say 33 % and 67 %, while the shares are 0.5 and 1. A total below
  // zero gives 0 % for both.
  for (const auto& c : std::vector<Case>{
           {1, 2, {"Privat (33 %)|0,01 €|0.5", "Gewerbe (67 %)|0,02 €|1"}},
           {-500, 0, {"Privat (0 %)|−5,00 €|0", "Gewerbe (0 %)|0,00 €|0"}},
           {max, max, {"Privat (50 %)|", "Gewerbe (50 %)|"}},
       }) {
    auto s = quarter();
    s.by_kind = {cents(c.individual), cents(c.business)};
    const auto built = build::statistics_report(s, issuer(), std::nullopt, s.to);
    auto bars = bars_of(built.model.sections.at(4));
    if (c.individual == max) {
      // For the huge amounts only the label up to the first separator is compared, which leaves
      // out the long euro text and the share.
      for (auto& bar : bars) bar = bar.substr(0, bar.find('|') + 1);
    }
    EXPECT_EQ(bars, c.bars) << c.individual;
  }
  // The payment amounts total 40000 cents, so the exact parts are 15, 22.5 and 62.5 %. Halves
  // round up, which makes the labels add up to 101. Shares use the greatest amount: 6000 / 25000 =
  // 0.24 and 9000 / 25000 = 0.36.
  const auto built = build::statistics_report(quarter(), issuer(), std::nullopt, quarter().to);
  EXPECT_EQ(
      bars_of(built.model.sections.at(7)),
      (std::vector<std::string>{"Bezahlt (15 %)|60,00 €|0.24", "Unbezahlt (23 %)|90,00 €|0.36",
                                "Nicht abgerechnet (63 %)|250,00 €|1"}));
}

TEST(StatisticsReportDocument, HoldsTheNineSectionsInOrder) {
  // The creation date lies after the period, so the info block cannot pass by showing the period's
  // end in its place.
  const auto built = build::statistics_report(quarter(), issuer(), std::nullopt,
                                              *CalendarDate::from_ymd(2026, 4, 2));
  const auto& m = built.model;
  EXPECT_EQ(m.title, "Auswertung");
  EXPECT_FALSE(m.sender_line);
  EXPECT_TRUE(m.recipient.empty());
  EXPECT_EQ(m.info, (std::vector<model::Fact>{{"Zeitraum", "01.01.2026 – 31.03.2026"},
                                              {"Erstellt am", "02.04.2026"}}));
  // Joins type and title, with a dash for no title, so that one comparison covers the kind, name
  // and order of the sections.
  std::vector<std::string> titles;
  for (const auto& section : m.sections) {
    titles.push_back(std::string(model::section_type(section)) + " " +
                     title_of(section).value_or("-"));
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{
                "facts -", "bars Umsatz nach Kunden (netto)", "bars Fahrzeuge nach Kunden",
                "bars Umsatz nach Monaten (netto)", "bars Privat / Gewerbe (netto)",
                "bars Umsatz nach Schadensart (netto)", "table Schadensart nach Kunden (netto)",
                "bars Bezahlt / Unbezahlt / Nicht abgerechnet (netto)", "text -"}));
  EXPECT_EQ(std::get<model::FactsSection>(m.sections[0]).rows,
            (std::vector<model::Fact>{{"Gesamtumsatz netto", "150,00 €"}}));
  // Vehicles are shown as plain counts, not money, and scaled to the greatest count: 1 of 3 gives
  // the repeating fraction.
  EXPECT_EQ(bars_of(m.sections[2]), (std::vector<std::string>{"Autohaus Berger KG|3|1",
                                                              "Ohne Kunde|1|0.3333333333333333"}));
  // A month without revenue keeps its bar, with share 0, because another month has an amount to
  // scale to.
  EXPECT_EQ(bars_of(m.sections[3]).front(), "Januar 2026|0,00 €|0");

  const auto& table = std::get<model::TableSection>(m.sections[6]);
  EXPECT_EQ(table.columns, (std::vector<model::Column>{{"Kunde", model::Align::left, 3},
                                                       {"Hagel", model::Align::right, 2},
                                                       {"Ohne Angabe", model::Align::right, 2}}));
  // A zero amount appears as a dash, while a single cent is still written out.
  EXPECT_EQ(table.rows,
            (std::vector<std::vector<std::string>>{{"Autohaus Berger KG", "100,00 €", "–"},
                                                   {"Jana Müller", "49,99 €", "0,01 €"}}));
  EXPECT_TRUE(std::get<model::TextSection>(m.sections[8]).small);
}

TEST(StatisticsReportDocument, EmptyPeriodSaysKeineDatenForEveryChartAndTheTable) {
  Statistics s;
  s.from = s.to = *CalendarDate::from_ymd(2026, 3, 1);
  // One month with a zero amount and otherwise unfilled lists cover both ways a chart can have no
  // data.
  s.by_month = {{"2026-03", cents(0)}};
  const auto built = build::statistics_report(s, issuer(), std::nullopt, s.to);
  // Sections 1 to 7 are the charts and the table; 0 holds the facts and 8 the closing text. Empty
  // data must not drop a section, or these positions would shift.
  for (std::size_t i = 1; i < 8; ++i) {
    const auto* text = std::get_if<model::TextSection>(&built.model.sections[i]);
    ASSERT_NE(text, nullptr) << i;
    EXPECT_EQ(text->body, "Keine Daten");
  }
}

TEST(StatisticsReportDocument, RendersAReadableReport) {
  const auto built = build::statistics_report(quarter(), issuer(), std::nullopt,
                                              *CalendarDate::from_ymd(2026, 4, 2));
  const auto pdf = render_ok(built.model, built.files);
  const auto text = pdf_text(pdf);
  // The strings must appear in this order in the extracted text, so moving a block on the page can
  // fail the test even when all the content is there.
  expect_in_order(
      text, {"Dellenwerk Nord GmbH", "Zeitraum", "Erstellt am", "Auswertung", "Gesamtumsatz netto",
             "150,00 €", "Umsatz nach Kunden (netto)", "Autohaus Berger KG",
             "Fahrzeuge nach Kunden", "Umsatz nach Monaten (netto)", "Januar 2026", "März 2026",
             "Privat (33 %)", "Gewerbe (67 %)", "Schadensart nach Kunden (netto)", "Jana Müller",
             "Nicht abgerechnet", "Umsatz: ausgestellte Rechnungen abzüglich Stornorechnungen"});
  // The info values are read after the title, beside which they stand.
  EXPECT_NE(text.find("01.01.2026 – 31.03.2026\n02.04.2026"), std::string::npos);
  // The run of spaces is part of the match, so it depends on how the info output pads its labels.
  EXPECT_NE(pdf_info(pdf).find("Title:           Auswertung"), std::string::npos);
}

}  // namespace
}  // namespace brenvolta_documents::testing
