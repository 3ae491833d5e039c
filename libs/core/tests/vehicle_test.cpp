/*
 * Runs a table of vehicles through normalized() and checks either the cleaned-up record or the
 * exact list of field errors. A case edits a fresh base vehicle, the loop normalizes it, and an
 * empty or filled error list decides which of the two outcomes is compared. Expected records start
 * from the same base vehicle, so a case spells out just the fields that differ from it.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/vehicle.hpp>
#include <functional>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The make is filled because a blank one is reported as "required"; without it, cases about other
// fields would carry that extra error.
VehicleData vehicle() {
  VehicleData d;
  d.make = "VW";
  return d;
}

// An empty `errors` marks a case that must succeed, so an error case needs at least one entry.
struct Case {
  const char* name;
  std::function<void(VehicleData&)> input;
  std::function<void(VehicleData&)> expected;  // applied to vehicle(); unused on errors
  std::vector<FieldError> errors;
};

TEST(VehicleNormalized, Table) {
  const auto same = [](VehicleData&) {};
  const Case cases[] = {
      {"make trimmed", [](auto& d) { d.make = "  VW \t"; }, same, {}},
      {"texts trimmed, blanks absent",
       [](auto& d) {
         d.model = " Golf ";
         d.variant = "  ";
         // A no-break space counts as blank too, so the color ends up absent like the variant.
         d.color = "\u00a0";
         d.notes = "\n Notiz \n";
       },
       [](auto& d) {
         d.model = "Golf";
         d.notes = "Notiz";
       },
       {}},
      {"vin without blanks and hyphens, upper-cased",
       [](auto& d) { d.vin = " wvw zzz-1kz 6w-000 001 "; },
       [](auto& d) { d.vin = "WVWZZZ1KZ6W000001"; },
       {}},
      {"registration collapsed and upper-cased",
       [](auto& d) { d.registration_number = " b  ab\t\u00a0 123 "; },
       [](auto& d) { d.registration_number = "B AB 123"; },
       {}},
      {"registration keeps hyphens",
       [](auto& d) { d.registration_number = "m-xy 12e"; },
       [](auto& d) { d.registration_number = "M-XY 12E"; },
       {}},
      {"registration of 20 characters after collapsing",
       [](auto& d) { d.registration_number = "abcdefghi     abcdefghij"; },
       [](auto& d) { d.registration_number = "ABCDEFGHI ABCDEFGHIJ"; },
       {}},
      {"blank registration and vin absent",
       [](auto& d) {
         // Blank text means "not given" and raises no error, unlike the VIN "- - -" further down,
         // which is invalid.
         d.registration_number = " \t";
         d.vin = "";
       },
       same,
       {}},
      {"no customer, future registration, zero mileage",
       [](auto& d) {
         d.first_registration = CalendarDate::parse("2999-01-01").value();
         // Zero is a real reading and must stay distinct from an absent mileage.
         d.mileage_km = 0;
       },
       [](auto& d) {
         d.first_registration = CalendarDate::parse("2999-01-01").value();
         d.mileage_km = 0;
       },
       {}},
      {"model of 100 two-byte characters",
       [](auto& d) { d.model = repeat("\u00e4", 100); },
       [](auto& d) { d.model = repeat("\u00e4", 100); },
       {}},
      {"notes of 10,000 characters",
       [](auto& d) { d.notes = std::string(10'000, 'n'); },
       [](auto& d) { d.notes = std::string(10'000, 'n'); },
       {}},
      {"blank make", [](auto& d) { d.make = "   "; }, same, {{"make", "required"}}},
      {"vin of 16 characters",
       [](auto& d) { d.vin = "WVWZZZ1KZ6W00000"; },
       same,
       {{"vin", "invalid"}}},
      {"vin of 18 characters",
       [](auto& d) { d.vin = "WVWZZZ1KZ6W0000001"; },
       same,
       {{"vin", "invalid"}}},
      {"vin with I", [](auto& d) { d.vin = "WVWZZZ1KZ6W00000I"; }, same, {{"vin", "invalid"}}},
      {"vin with o typed in lower case",
       [](auto& d) { d.vin = "wvwzzz1kz6w00000o"; },
       same,
       {{"vin", "invalid"}}},
      {"vin with q", [](auto& d) { d.vin = "qvwzzz1kz6w000001"; }, same, {{"vin", "invalid"}}},
      {"vin with umlaut",
       [](auto& d) { d.vin = "WVWZZZ1KZ6W0000\u00c4"; },
       same,
       {{"vin", "invalid"}}},
      {"vin of hyphens and blanks only",
       [](auto& d) { d.vin = "- - -"; },
       same,
       {{"vin", "invalid"}}},
      {"vin with tab inside",
       [](auto& d) { d.vin = "WVWZZZ1K\tZ6W00000"; },
       same,
       {{"vin", "invalid"}}},
      {"registration of 21 characters",
       [](auto& d) { d.registration_number = "ABCDEFGHIJ ABCDEFGHIJ"; },
       same,
       {{"registration_number", "too_long"}}},
      {"registration that grows when upper-cased",
       [](auto& d) { d.registration_number = repeat("\u00df", 11); },
       same,
       {{"registration_number", "too_long"}}},
      {"empty make, short vin, long model",
       [](auto& d) {
         d.make = "";
         d.vin = "WVWZZZ1KZ6W00000";
         d.model = std::string(101, 'm');
       },
       same,
       {{"make", "required"}, {"vin", "invalid"}, {"model", "too_long"}}},
      {"color before notes",
       [](auto& d) {
         // Notes are assigned first, yet color is expected first: errors follow the order of the
         // checks, not of the assignments.
         d.notes = std::string(10'001, 'n');
         d.color = std::string(101, 'c');
       },
       same,
       {{"color", "too_long"}, {"notes", "too_long"}}},
      {"every length limit in order",
       [](auto& d) {
         // Each text is one character over its limit: 100 for the short texts, 20 for the
         // registration, 10,000 for the notes.
         d.make = std::string(101, 'a');
         d.model = std::string(101, 'b');
         d.variant = std::string(101, 'c');
         d.color = std::string(101, 'd');
         d.registration_number = std::string(21, 'E');
         d.notes = std::string(10'001, 'f');
       },
       same,
       {{"make", "too_long"},
        {"model", "too_long"},
        {"variant", "too_long"},
        {"color", "too_long"},
        {"registration_number", "too_long"},
        {"notes", "too_long"}}},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure message of this iteration.
    SCOPED_TRACE(c.name);
    VehicleData input = vehicle();
    c.input(input);
    auto result = std::move(input).normalized();
    if (c.errors.empty()) {
      // An ASSERT, since `*result` below must not be read on an error; a failure here also ends
      // the remaining cases. The streamed error text is evaluated only when the assertion fails.
      ASSERT_TRUE(result.has_value()) << result.error().text();
      VehicleData expected = vehicle();
      c.expected(expected);
      // Compares the whole record, so a change to a field the case never touched fails as well.
      EXPECT_EQ(*result, expected);
    } else {
      ASSERT_FALSE(result.has_value());
      // Fields, codes, count and order must all match.
      EXPECT_EQ(result.error().items(), c.errors) << result.error().text();
    }
  }
}

}  // namespace
}  // namespace brenvolta_core
