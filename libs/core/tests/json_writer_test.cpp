#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/json_canonical.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/pdr/calculate.hpp>
#include <brenvolta_core/pdr/job_calculation.hpp>
#include <brenvolta_core/vehicle.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

// Every control character, the two escaped printable ones, DEL and texts of
// one to four UTF-8 bytes per character.
std::vector<std::string> awkward_texts() {
  std::vector<std::string> texts = {"",
                                    "plain",
                                    "\"quoted\" and \\back\\slashed\\",
                                    "\x7f delete",
                                    "Müller · Straße € 𝄞",
                                    "tab\there\r\nnew line\f\b",
                                    std::string("nul \0 inside", 12)};
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls.push_back(c);
  texts.push_back(controls);
  return texts;
}

// Texts that are no UTF-8: a stray continuation byte, a cut sequence (also at
// the end), an overlong form, a surrogate and a code point above U+10FFFF.
const std::vector<std::string> kInvalidTexts = {
    "\x80", "ok \xC3 cut", "end \xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};

void expect_same_result(const Result<std::string>& written, const Result<std::string>& tree) {
  ASSERT_EQ(tree.has_value(), written.has_value());
  if (tree) {
    EXPECT_EQ(*written, *tree);
  } else {
    EXPECT_EQ(written.error().message(), tree.error().message());
  }
}

// The writer gives the bytes of the value's tree, in declaration order and
// in canonical order (those of the sorted generic value; a bad text fails as
// it does in declaration order).
template <typename T>
void expect_same_bytes(const T& value) {
  const nlohmann::ordered_json tree(value);
  expect_same_result(json::written_text(value), json::dump(tree));
  const auto sorted = json::sorted(tree);
  expect_same_result(json::canonical_text(value), sorted ? json::dump(*sorted) : json::dump(tree));
}

// The canonical form of a record, the form of payloads: the sorted value's
// text, or the error that value gives.
template <typename T>
void expect_same_payload(const T& record) {
  expect_same_bytes(record);
  const auto sorted = json::to_value(record);
  const auto canonical = json::canonical(record);
  ASSERT_EQ(canonical.has_value(), sorted.has_value());
  if (sorted) {
    EXPECT_EQ(canonical->text().value(), json::dump(*sorted).value());
  } else {
    EXPECT_EQ(canonical.error().message(), sorted.error().message());
  }
}

TEST(JsonWriter, WritesTextsAndNumbersAsDumpDoes) {
  for (const auto& text : awkward_texts()) {
    SCOPED_TRACE(text);
    expect_same_bytes(text);
    expect_same_bytes(std::vector<std::string>{text, text});
  }
  expect_same_bytes(std::numeric_limits<std::int64_t>::min());
  expect_same_bytes(std::numeric_limits<std::int64_t>::max());
  expect_same_bytes(std::numeric_limits<std::uint64_t>::max());
  expect_same_bytes(std::vector<std::int64_t>{0, -1, 7});
  expect_same_bytes(std::vector<std::string>{});
  expect_same_bytes(std::vector<bool>{true, false});
}

// Stamps and dates are written from a fixed layout for years 0000 to 9999 and
// as to_string gives them otherwise.
TEST(JsonWriter, StampsAndDatesAtTheEdgesOfTheirLayout) {
  constexpr std::int64_t kDay = 86'400'000;
  for (const std::int64_t millis :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-62'167'219'200'000},
        std::int64_t{-62'167'219'200'001}, std::int64_t{253'402'300'799'999},
        std::int64_t{253'402'300'800'000}, std::int64_t{-400} * 366 * kDay * 100}) {
    const auto stamp = time::Timestamp::from_unix_millis(millis);
    SCOPED_TRACE(stamp.to_string());
    EXPECT_EQ(json::written_text(stamp).value(), '"' + stamp.to_string() + '"');
    expect_same_bytes(stamp.date());
  }
  for (const int year : {0, 1, 999, 9999, 10000, -1, 32767, -32767}) {
    const auto date = time::CalendarDate::from_ymd(year, 12, 31).value();
    SCOPED_TRACE(date.to_string());
    EXPECT_EQ(json::written_text(date).value(), '"' + date.to_string() + '"');
    expect_same_bytes(date);
  }
}

// Plain bytes are passed over in blocks: a byte that needs care is found
// wherever it stands in a longer text, including around a block's edges.
TEST(JsonWriter, FindsEveryByteThatNeedsCareAtEveryOffset) {
  std::vector<std::string> cares = {"\"", "\\", "\x7f", "ü", "€", "𝄞", std::string(1, '\0')};
  for (char c = 1; c < 0x20; ++c) cares.emplace_back(1, c);
  cares.insert(cares.end(), kInvalidTexts.begin(), kInvalidTexts.end());
  for (const auto& care : cares) {
    for (std::size_t at = 0; at <= 17; ++at) {
      for (const std::size_t length : {at, at + 1, at + 9, std::size_t{24}}) {
        std::string text(std::max(length, at), 'a');
        text.insert(at, care);
        SCOPED_TRACE(testing::Message() << "offset " << at << " of " << text.size());
        // Our own compact writer writes dump's text too: nlohmann's is the
        // measure here.
        const auto written = json::written_text(text);
        try {
          const auto expected =
              nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
          ASSERT_TRUE(written);
          EXPECT_EQ(*written, expected);
        } catch (const nlohmann::json::exception&) {
          EXPECT_FALSE(written);
        }
      }
    }
  }
  // Texts that outgrow the writer's first buffer, plain and not.
  const std::vector<std::string> long_texts = {
      std::string(700, 'a'), std::string(400, 'b') + "\"\n" + std::string(400, 'c')};
  EXPECT_EQ(json::written_text(long_texts).value(), nlohmann::json(long_texts).dump());
}

TEST(JsonWriter, TextNoUtf8FailsWithDumpsError) {
  for (const auto& text : kInvalidTexts) {
    SCOPED_TRACE(text);
    expect_same_bytes(text);
    // The first bad text decides, wherever it stands.
    expect_same_bytes(std::vector<std::string>{"fine", text, "\xFF"});
    const auto written = json::written_text(text);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is<Error::Serialization>());
  }
}

// Records with every text field set to `text`, every optional absent
// (`text` none) or set, and numbers at their limits.
struct Samples {
  Customer customer;
  Employee employee;
  Vehicle vehicle;
  Job job;
};

Samples samples(const std::optional<std::string>& text) {
  const auto org = OrganizationId::new_id();
  RecordMeta meta{std::numeric_limits<std::uint64_t>::max(),
                  *Timestamp::parse("2025-03-07T14:05:09.042Z"),
                  *Timestamp::parse("9999-12-31T23:59:59.999Z"),
                  ActorId::new_id(),
                  ActorId::new_id(),
                  std::nullopt};
  if (text) meta.archived_at = *Timestamp::parse("0001-01-01T00:00:00.000Z");
  const std::string required = text.value_or("");
  Samples s;
  s.customer = Customer{CustomerId::new_id(), org,
                        CustomerData{CustomerKind::Business, text, text, text, text, text, text,
                                     required, text, text, text, text},
                        meta};
  s.employee = Employee{EmployeeId::new_id(), org,
                        EmployeeData{text, required, text, text, text, text}, meta};
  VehicleData vehicle{};
  vehicle.make = required;
  vehicle.model = vehicle.variant = vehicle.registration_number = vehicle.vin = vehicle.color =
      vehicle.notes = text;
  if (text) {
    vehicle.customer_id = s.customer.id;
    vehicle.first_registration = CalendarDate::from_ymd(2019, 2, 28);
    vehicle.mileage_km = std::numeric_limits<std::uint32_t>::max();
  }
  s.vehicle = Vehicle{VehicleId::new_id(), org, vehicle, meta};
  JobData job{};
  job.customer_id = s.customer.id;
  job.damage_description = job.internal_notes = text;
  auto& c = job.case_details;
  c.damage_type = c.insurance_company = c.insurance_policy_number = c.claim_number =
      c.custom_reference = c.repair_location = text;
  if (text) {
    job.vehicle_id = s.vehicle.id;
    job.scheduled_start = meta.created_at;
    job.assigned_actor_id = meta.created_by;
    job.assigned_employee_id = s.employee.id;
    c.deductible = Money::from_cents(std::numeric_limits<std::int64_t>::min());
    c.repair_start = CalendarDate::from_ymd(2025, 1, 1);
    c.repair_end = CalendarDate::from_ymd(2025, 12, 31);
  }
  s.job = Job{JobId::new_id(),
              org,
              required.empty() ? "2025-0001" : required,
              JobStatus::InBearbeitung,
              meta.updated_at,
              job,
              meta};
  return s;
}

TEST(JsonWriter, RecordsWriteTheBytesOfTheirTrees) {
  std::vector<std::optional<std::string>> texts = {std::nullopt};
  for (auto& text : awkward_texts()) texts.emplace_back(text);
  for (auto& text : kInvalidTexts) texts.emplace_back(text);
  for (const auto& text : texts) {
    SCOPED_TRACE(text.value_or("(none)"));
    const auto s = samples(text);
    expect_same_payload(s.customer);
    expect_same_payload(s.employee);
    expect_same_payload(s.vehicle);
    expect_same_payload(s.job);
    expect_same_bytes(s.customer.data);
    expect_same_bytes(s.employee.data);
    expect_same_bytes(s.vehicle.data);
    expect_same_bytes(s.job.data);
    expect_same_bytes(std::vector<Job>{s.job, s.job});
  }
}

// Calculation data with every text set to `text` (or left out), both kinds
// of pricing, items with and without paint kind and rate, with and without
// a rate table.
pdr::JobCalculation calculation(const std::optional<std::string>& text, bool full) {
  pdr::CalculationData data;
  data.labour_unit = pdr::LabourUnit::Aw12;
  data.hourly_rate = Money::from_cents(std::numeric_limits<std::int64_t>::max());
  data.aluminium_surcharge_percent = *Decimal::parse("12.50");
  data.adhesive_surcharge_percent = *Decimal::parse("-0.00");
  data.consumables_percent = *Decimal::parse("3");
  data.apply_consumables = full;
  pdr::PanelEntry price{
      pdr::Panel::Dach, true, false, std::nullopt, pdr::PanelPrice{Money::from_cents(-1)}, text};
  pdr::PanelEntry labour{pdr::Panel::Motorhaube,
                         false,
                         true,
                         std::numeric_limits<std::uint32_t>::max(),
                         pdr::PanelLabour{*Decimal::parse("1.25")},
                         std::nullopt};
  data.panels = {price, labour};
  pdr::EstimateItem fixed{
      pdr::ItemSection::Parts, text, text.value_or(""), std::nullopt, *Decimal::parse("2.5000"),
      Money::from_cents(999),  text, std::nullopt,      std::nullopt};
  pdr::EstimateItem timed = fixed;
  timed.section = pdr::ItemSection::Paint;
  timed.panel = pdr::Panel::Dach;
  timed.paint_kind = pdr::PaintKind::SpotRepair;
  timed.rate = pdr::RateKind::Paint;
  data.items = {fixed, timed};
  data.incidentals = {full,
                      *Decimal::parse("0.5"),
                      Money::from_cents(1),
                      Money::from_cents(2),
                      *Decimal::parse("1.5"),
                      !full};
  if (full) data.rates = pdr::Rates{};
  const auto s = samples(text);
  return pdr::JobCalculation{JobCalculationId::new_id(), s.job.organization_id, s.job.id,
                             std::move(data), s.job.meta};
}

TEST(JsonWriter, CalculationsWriteTheBytesOfTheirTrees) {
  std::vector<std::optional<std::string>> texts = {std::nullopt};
  for (auto& text : awkward_texts()) texts.emplace_back(text);
  for (auto& text : kInvalidTexts) texts.emplace_back(text);
  for (const auto& text : texts) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(text.value_or("(none)") + (full ? " full" : ""));
      const auto c = calculation(text, full);
      expect_same_bytes(c.data);
      expect_same_payload(c);
    }
  }
  pdr::CalculationTotals totals;
  totals.panel_lines = {{pdr::Panel::Dach, Money::from_cents(1), Money::from_cents(0),
                         Money::from_cents(std::numeric_limits<std::int64_t>::min())}};
  totals.item_totals = {Money::from_cents(-5), Money::from_cents(0)};
  totals.net_total = Money::from_cents(std::numeric_limits<std::int64_t>::max());
  expect_same_bytes(totals);
  expect_same_bytes(pdr::CalculationTotals{});
}

// Objects nested in arrays and objects are each put in order; an object
// already in order, one member and an empty one stay as they are.
TEST(JsonWriter, SortedOrderAtEveryLevel) {
  json::Writer out(json::Writer::Order::sorted);
  out.begin_object();
  out.field("z", std::vector<std::int64_t>{3, 1});
  out.key("b");
  out.begin_array();
  out.begin_object();
  out.field("y", true);
  out.field("x", nullptr);
  out.end_object();
  out.begin_object();
  out.end_object();
  out.begin_object();
  out.field("only", std::string("1"));
  out.end_object();
  out.end_array();
  out.key("a");
  out.begin_object();
  out.field("ab", 1);
  out.field("aa", 2);
  out.field("a", 3);
  out.end_object();
  out.field("", std::string("empty name"));
  out.end_object();
  EXPECT_EQ(*std::move(out).finish(),
            R"({"":"empty name","a":{"a":3,"aa":2,"ab":1},"b":[{"x":null,"y":true},{},)"
            R"({"only":"1"}],"z":[3,1]})");
}

}  // namespace
}  // namespace brenvolta_core
