/*
 * Checks how employee data is cleaned and validated before use. Each table row edits a valid base
 * employee, runs normalized() and compares either the cleaned record or the complete list of
 * errors. A separate test covers how the display name is put together.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/employee.hpp>
#include <functional>
#include <string>
#include <vector>

namespace brenvolta_core {
namespace {

// The smallest valid employee, with just a last name. Rows start from a fresh copy, so an edit in
// one cannot leak into the next.
EmployeeData employee() {
  EmployeeData d;
  d.last_name = "Dellmann";
  return d;
}

struct Case {
  const char* name;
  std::function<void(EmployeeData&)> input;
  // An empty error list marks a row that must succeed, and only then is this edit applied.
  std::function<void(EmployeeData&)> expected;  // applied to employee(); unused on errors
  std::vector<FieldError> errors;
};

TEST(EmployeeNormalized, Table) {
  // Changes nothing, so the expected result is the base employee itself.
  const auto same = [](EmployeeData&) {};
  const Case cases[] = {
      {"last name trimmed", [](auto& d) { d.last_name = "  Dellmann\t"; }, same, {}},
      {"no first name passes", same, same, {}},
      {"blank role and phone become absent",
       [](auto& d) {
         d.role = "   ";
         // An ideographic space, which counts as white space although it is not ASCII.
         d.phone = "\u3000";
         d.first_name = "";
       },
       same,
       {}},
      {"texts trimmed, e-mail lower-cased",
       [](auto& d) {
         d.first_name = " Jana ";
         d.role = " Techniker ";
         d.email = " Jana.D@Werkstatt.DE ";
         d.notes = "\nnotiz\n";
       },
       [](auto& d) {
         d.first_name = "Jana";
         d.role = "Techniker";
         d.email = "jana.d@werkstatt.de";
         d.notes = "notiz";
       },
       {}},
      {"limits reached exactly",
       [](auto& d) {
         // The limits are inclusive: 200 and 10,000 characters pass, while 201 and 10,001 fail in
         // the rows below.
         d.role = std::string(200, 'r');
         d.notes = std::string(10'000, 'n');
       },
       [](auto& d) {
         d.role = std::string(200, 'r');
         d.notes = std::string(10'000, 'n');
       },
       {}},
      {"e-mail with two at signs passes",
       [](auto& d) { d.email = "a@b@c.de"; },
       [](auto& d) { d.email = "a@b@c.de"; },
       {}},
      {"blank last name",
       [](auto& d) { d.last_name = " \u00a0 "; },
       same,
       {{"last_name", "required"}}},
      {"blank last name and malformed e-mail",
       [](auto& d) {
         d.last_name = "";
         // There is no dot after the at sign, which makes the address malformed. Checking goes on
         // after the blank last name, so both errors are reported.
         d.email = "jana@werkstatt";
       },
       same,
       {{"last_name", "required"}, {"email", "invalid"}}},
      {"e-mail beginning with at sign",
       [](auto& d) { d.email = "@werkstatt.de"; },
       same,
       {{"email", "invalid"}}},
      {"e-mail with blank inside",
       [](auto& d) { d.email = "jana d@werkstatt.de"; },
       same,
       {{"email", "invalid"}}},
      {"role of 201 characters",
       [](auto& d) { d.role = std::string(201, 'r'); },
       same,
       {{"role", "too_long"}}},
      {"notes of 10,001 characters",
       [](auto& d) { d.notes = std::string(10'001, 'n'); },
       same,
       {{"notes", "too_long"}}},
      {"last name too long after first name",
       [](auto& d) {
         // The last name is set first, yet the first name's error is expected first: errors follow
         // the order of the checks, not of the edits.
         d.last_name = std::string(201, 'l');
         d.first_name = std::string(201, 'f');
         d.phone = std::string(201, '1');
       },
       same,
       {{"first_name", "too_long"}, {"last_name", "too_long"}, {"phone", "too_long"}}},
      {"malformed and too long e-mail",
       [](auto& d) { d.email = std::string(201, 'e'); },
       same,
       {{"email", "invalid"}, {"email", "too_long"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmployeeData input = employee();
    c.input(input);
    // normalized() is called on an rvalue, so the input must not be read afterwards.
    auto result = std::move(input).normalized();
    if (c.errors.empty()) {
      // A failed ASSERT leaves the whole test, so later rows do not run. It also keeps the
      // dereference below from touching a missing value.
      ASSERT_TRUE(result.has_value()) << result.error().text();
      EmployeeData expected = employee();
      c.expected(expected);
      EXPECT_EQ(*result, expected);
    } else {
      ASSERT_FALSE(result.has_value());
      // Compares the lists element by element, so order and repeated fields matter.
      EXPECT_EQ(result.error().items(), c.errors) << result.error().text();
    }
  }
}

TEST(EmployeeData, DisplayName) {
  EmployeeData d = employee();
  EXPECT_EQ(d.display_name(), "Dellmann");
  d.first_name = "Jana";
  EXPECT_EQ(d.display_name(), "Jana Dellmann");
}

}  // namespace
}  // namespace brenvolta_core
