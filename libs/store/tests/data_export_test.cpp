/*
 * Exercises the JSON export of a store at two levels. export_json runs against the fixture's
 * database, and its envelope, table list and key order are checked, while data_export::value is
 * fed single SQL results to pin how one stored value turns into JSON. The last test removes a
 * table to show that a gap in the schema fails the whole export instead of shortening it.
 */
#include <gtest/gtest.h>

#include <brenvolta_store/data_export.hpp>

#include "backup_fixture.hpp"

namespace {

class DataExportTest : public BackupTest {};

TEST_F(DataExportTest, EveryTableWithRowsAsSortedObjects) {
  // Taken before the export because exported_at is compared as text below, which relies on
  // to_string giving text that sorts in time order.
  const auto before = brenvolta_core::Timestamp::now();
  make_customer("Huber");
  auto exported = store->export_json();
  ASSERT_TRUE(exported) << exported.error().message();
  const auto& out = *exported;
  EXPECT_EQ(out["format"], "kestrulan-export");
  EXPECT_EQ(out["format_version"], 1);
  EXPECT_EQ(out["schema_version"], 9);
  EXPECT_EQ(out["note"],
            "Fotos und PDF-Dateien sind nicht enthalten; sie liegen in der Datensicherung.");
  EXPECT_GE(out["exported_at"].get<std::string>(), before.to_string());
  EXPECT_EQ(out["tables"].size(), 20u);
  EXPECT_TRUE(out["tables"].contains("audit_log"));
  EXPECT_FALSE(out["tables"].contains("applied_operation"));
  EXPECT_EQ(out["tables"]["payment"], nlohmann::json::array());
  const auto& customer = out["tables"]["customer"][0];
  EXPECT_EQ(customer["last_name"], "Huber");
  EXPECT_EQ(customer["version"], 1);
  EXPECT_TRUE(customer["street"].is_null());
  // JSON columns are embedded as JSON, not as text.
  exec(fmt::format(
      "INSERT INTO organization_setting (organization_id, key, value, version, updated_at, "
      "updated_by) VALUES ('{}', 'k', '{{\"z\":1,\"a\":[]}}', 1, 'x', '{}')",
      ctx.organization_id.to_string(), ctx.actor_id.to_string()));
  const auto again = store->export_json().value();
  EXPECT_EQ(again["tables"]["organization_setting"][0]["value"],
            (nlohmann::json{{"a", nlohmann::json::array()}, {"z", 1}}));

  const std::string text = brenvolta_core::json::dump_pretty(out).value();
  // The brace, line break, two spaces, quoted key, colon and space make 19 characters, so
  // exported_at has to sort ahead of the other top-level keys.
  EXPECT_EQ(text.substr(0, 19), "{\n  \"exported_at\": ");
  EXPECT_EQ(text.back(), '}');
  EXPECT_LT(text.find("\"accounting_export\""), text.find("\"actor\""));
  EXPECT_LT(text.find("\"archived_at\""), text.find("\"city\""));
}

TEST_F(DataExportTest, StoredValuesBecomeJson) {
  struct Case {
    std::string sql;
    nlohmann::json expected;
  };
  // Text becomes JSON only if it starts with a bracket or brace and parses to its last character,
  // so "[abc", "[1] x" and " {}" stay strings. 9e999 overflows to infinity in SQLite, which JSON
  // cannot express, and ends as null, as does a blob.
  const std::vector<Case> cases = {
      {"NULL", nullptr},
      {"42", 42},
      {"2.5", 2.5},
      {"9e999", nullptr},
      {"'Straße'", "Straße"},
      {"'[]'", nlohmann::json::array()},
      {"'{}'", nlohmann::json::object()},
      {"'{\"b\":1,\"a\":[true]}'", nlohmann::json{{"a", {true}}, {"b", 1}}},
      {"'[abc'", "[abc"},
      {"'[1] x'", "[1] x"},
      {"' {}'", " {}"},
      {"''", ""},
      {"CAST(X'61FF62' AS TEXT)",
       "a\xEF\xBF\xBD"
       "b"},
      {"X'0102'", nullptr},
  };
  for (const auto& c : cases) {
    auto stmt = conn().prepare("SELECT " + c.sql);
    ASSERT_TRUE(stmt) << c.sql;
    ASSERT_TRUE(stmt->step().value_or(false)) << c.sql;
    EXPECT_EQ(brenvolta_store::data_export::value(stmt->row(), 0), c.expected) << c.sql;
  }
}

TEST_F(DataExportTest, MissingTableFailsTheExport) {
  exec("DROP TABLE payment_reminder");
  auto exported = store->export_json();
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error().message(), "storage error: no such table: payment_reminder");
}

}  // namespace
