/*
 * Checks the functions that turn a SQLite column into a typed value, and above all the exact error
 * text when they cannot. Each test wraps one decoder in a lambda and runs it over a select of
 * constants, so no table is needed. The failures differ in the column index they report:
 * rows::parse gives the real position, while the others tested here give 0 wherever the column
 * stands.
 */
#include <gtest/gtest.h>

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/rows.hpp>
#include <optional>
#include <string_view>

namespace {

using brenvolta_core::OrganizationId;
using brenvolta_core::time::CalendarDate;
using brenvolta_core::time::Timestamp;
using brenvolta_store::DbResult;
using brenvolta_store::read_first_row;
namespace rows = brenvolta_store::rows;
namespace sqlite = brenvolta_store::sqlite;

// The database lives in memory and belongs to one test, so nothing carries over between tests.
class Decoders : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sqlite::Connection::open(":memory:", sqlite::kOpenReadWriteCreateNoMutex);
    ASSERT_TRUE(opened);
    conn = std::move(*opened);
  }

  // Runs `select` and applies `reader` to its first row; the failure text or
  // "ok".
  template <typename Reader>
  std::string outcome(const std::string& select, Reader reader) {
    // An error in the SQL text comes back through the same string as a decoding error. The decoded
    // value itself is dropped; a test that needs it captures it in its reader.
    auto stmt = conn.prepare(select);
    if (!stmt) return stmt.error().message;
    auto value = read_first_row(*stmt, {}, reader);
    return value ? "ok" : value.error().message;
  }

  sqlite::Connection conn;
};

TEST_F(Decoders, ParseReportsTheColumnsPositionAndTheParsersCause) {
  auto org = [](const sqlite::Row& row) {
    return rows::parse<OrganizationId>(row, "organization_id");
  };
  // The leading `id` column puts organization_id at index 1, which shows that the reported index
  // follows the column's place in the select.
  EXPECT_EQ(
      outcome("SELECT 'x' AS id, '00000000-0000-7000-8000-000000000001' AS organization_id", org),
      "ok");
  EXPECT_EQ(
      outcome("SELECT 'x' AS id, 'keine-id' AS organization_id", org),
      "Conversion error from type Text at index: 1, invalid length: expected 32, 36, 38 or 45 "
      "characters, found 8");
  // NULL and a missing column are told apart from bad text: they fail before the parser runs and
  // name the column.
  EXPECT_EQ(outcome("SELECT NULL AS organization_id", org),
            "Invalid column type Null at index: 0, name: organization_id");
  EXPECT_EQ(outcome("SELECT 1 AS other", org), "Invalid column name: organization_id");

  auto at = [](const sqlite::Row& row) { return rows::parse<Timestamp>(row, "created_at"); };
  // The text has the right form, but February has no 30th day, so the range check refuses it.
  EXPECT_EQ(outcome("SELECT 1 AS a, '2025-02-30T00:00:00Z' AS created_at", at),
            "Conversion error from type Text at index: 1, input is out of range");
}

TEST_F(Decoders, OptionalParseTakesNullAsNoneAndReportsIndexZero) {
  std::optional<Timestamp> seen;
  // Copies the parsed value out through `seen`, since outcome only reports success or the failure
  // text.
  auto archived = [&](const sqlite::Row& row) -> DbResult<bool> {
    auto value = rows::parse_opt<Timestamp>(row, "archived_at");
    if (!value) return std::unexpected(value.error());
    seen = *value;
    return true;
  };
  EXPECT_EQ(outcome("SELECT 1 AS a, NULL AS archived_at", archived), "ok");
  EXPECT_EQ(seen, std::nullopt);
  EXPECT_EQ(outcome("SELECT 1 AS a, '2025-03-07T14:05:09.042Z' AS archived_at", archived), "ok");
  EXPECT_EQ(seen->to_string(), "2025-03-07T14:05:09.042Z");
  // An empty text is not NULL: it goes to the parser and fails there. The index reads 0 although
  // archived_at is the second column.
  EXPECT_EQ(outcome("SELECT 1 AS a, '' AS archived_at", archived),
            "Conversion error from type Text at index: 0, premature end of input");
  auto date = [](const sqlite::Row& row) { return rows::parse_opt<CalendarDate>(row, "d"); };
  // The month has one digit where two are required, so it is refused rather than padded.
  EXPECT_EQ(outcome("SELECT '2025-1-01' AS d", date),
            "Conversion error from type Text at index: 0, input contains invalid characters");
}

TEST_F(Decoders, EnumerationTextsAreMatchedExactly) {
  auto kind = [](const sqlite::Row& row) {
    // The callback returns an empty optional for a text it does not know, and parse_with turns
    // that into an error naming the column and the value. "Business" fails because of its capital
    // letter.
    return rows::parse_with(row, "kind", [](std::string_view text) -> std::optional<int> {
      if (text == "business") return 1;
      return std::nullopt;
    });
  };
  EXPECT_EQ(outcome("SELECT 'business' AS kind", kind), "ok");
  EXPECT_EQ(outcome("SELECT 'x' AS a, 'Business' AS kind", kind),
            "Conversion error from type Text at index: 0, invalid stored value: kind=Business");
}

TEST_F(Decoders, UnsignedCountsRefuseNegativeValues) {
  // Zero is the smallest accepted value. The message for -1 speaks of type Text although the
  // column holds an integer; the wording is fixed and compared as it stands.
  auto size = [](const sqlite::Row& row) { return rows::u64_col(row, "size_bytes"); };
  EXPECT_EQ(outcome("SELECT 0 AS size_bytes", size), "ok");
  EXPECT_EQ(outcome("SELECT -1 AS size_bytes", size),
            "Conversion error from type Text at index: 0, out of range integral type conversion "
            "attempted");
}

}  // namespace
