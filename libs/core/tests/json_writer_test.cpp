#include <gtest/gtest.h>

#include <brenvolta_core/customer.hpp>
#include <brenvolta_core/employee.hpp>
#include <brenvolta_core/job.hpp>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/json_writer.hpp>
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

template <typename T>
void expect_same_bytes(const T& value) {
  const auto tree = json::dump(nlohmann::ordered_json(value));
  const auto written = json::written_text(value);
  ASSERT_EQ(tree.has_value(), written.has_value());
  if (tree) {
    EXPECT_EQ(*written, *tree);
  } else {
    EXPECT_EQ(written.error().message(), tree.error().message());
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
    expect_same_bytes(s.customer);
    expect_same_bytes(s.employee);
    expect_same_bytes(s.vehicle);
    expect_same_bytes(s.job);
    expect_same_bytes(std::vector<Job>{s.job, s.job});
  }
}

}  // namespace
}  // namespace brenvolta_core
