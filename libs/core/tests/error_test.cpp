/*
 * Covers the error plumbing the library shares. Field errors are collected and turned into a
 * result, optional texts are cleaned, error cases get a fixed index and message, and a failure
 * travels up through nested calls by way of BRV_TRY.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/result.hpp>

namespace brenvolta_core {
namespace {

TEST(ValidationErrors, TextAndConversion) {
  ValidationErrors errors;
  EXPECT_TRUE(ValidationErrors{}.into_result().has_value());
  errors.add("make", "required");
  errors.add("vin", "invalid");
  EXPECT_EQ(errors.text(), "make: required, vin: invalid");
  // Converts a copy, because the original list is compared with the stored errors below.
  auto result = ValidationErrors(errors).into_result();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "validation failed: make: required, vin: invalid");
  ASSERT_TRUE(result.error().is<Error::Validation>());
  EXPECT_EQ(result.error().get_if<Error::Validation>()->errors, errors);
}

TEST(Clean, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(validation::clean(std::optional<std::string>{}), std::nullopt);
  EXPECT_EQ(validation::clean(""), std::nullopt);
  // Text made up of white space alone becomes absent, just like an empty string. Inner white space
  // stays, including the no-break space in the last case.
  EXPECT_EQ(validation::clean(" \t\u00a0 \u3000"), std::nullopt);
  EXPECT_EQ(validation::clean("  two words \u2029"), "two words");
  EXPECT_EQ(validation::clean("\u00e4 b\u00a0c"), "\u00e4 b\u00a0c");
}

TEST(Error, MessagesInCaseOrder) {
  const std::string id = "0190a2b4-c5d6-7e8f-9a0b-1c2d3e4f5a6b";
  struct Row {
    Error error;
    // Pins the position of each case, so reordering the cases breaks this test even if the
    // messages stay the same.
    std::size_t index;
    std::string message;
  };
  const Row rows[] = {
      {Error::not_found("customer", id), 1, "customer " + id + " not found"},
      {Error::conflict("customer", id, 3, 4), 2,
       "customer " + id + " was modified concurrently (expected version 3, current version 4)"},
      {Error::invalid_transition("anfrage", "bezahlt"), 3,
       "job status transition anfrage -> bezahlt is not allowed"},
      {Error::rule("amount_out_of_range"), 4, "business rule violated: amount_out_of_range"},
      {Error::idempotency_mismatch(id), 5,
       "operation " + id + " was already applied with a different request"},
      {Error::incompatible_database("x"), 6, "incompatible database: x"},
      {Error::integrity("x"), 7, "database integrity check failed: x"},
      {Error::backup("x"), 8, "backup error: x"},
      {Error::storage("x"), 9, "storage error: x"},
      {Error::serialization("x"), 10, "serialization error: x"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.error.index(), row.index);
    EXPECT_EQ(row.error.message(), row.message);
  }
}

Result<int> half(int n) {
  if (n % 2 != 0) return fail(Error::rule("odd"));
  return n / 2;
}

Result<int> quarter(int n) {
  // BRV_TRY yields the value or returns the error from quarter() at once. For 8 the steps are 4
  // and 2; for 6 the first half is 3, and the second call fails as odd.
  int h = BRV_TRY(half(n));
  return BRV_TRY(half(h));
}

TEST(Result, TryPropagates) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().message(), "business rule violated: odd");
}

}  // namespace
}  // namespace brenvolta_core
