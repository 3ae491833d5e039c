/*
 * Builds one JSON document, wholly in memory, from the rows of a fixed list of tables. Each row
 * becomes an object keyed by column name, its cells converted one at a time by their stored SQLite
 * type. The first statement or step that fails ends the export with its error, so no partial
 * document is returned.
 */
#include <fmt/format.h>

#include <brenvolta_core/utf8.hpp>
#include <brenvolta_store/data_export.hpp>
#include <brenvolta_store/migrations.hpp>
#include <brenvolta_store/store.hpp>
#include <cmath>

namespace brenvolta_store {

namespace data_export {

// A table is exported only if it is named here, so one added by a migration must be added to this
// list as well. The order decides which is read first, but not the output, since nlohmann::json
// objects sort their keys.
const std::vector<std::string_view>& exported_tables() {
  static const std::vector<std::string_view> tables = {"organization",
                                                       "actor",
                                                       "organization_setting",
                                                       "number_sequence",
                                                       "customer",
                                                       "employee",
                                                       "vehicle",
                                                       "job",
                                                       "job_calculation",
                                                       "job_calculation_revision",
                                                       "invoice_draft",
                                                       "issued_document",
                                                       "payment",
                                                       "accounting_export",
                                                       "accounting_export_item",
                                                       "attachment",
                                                       "case_document",
                                                       "email_message",
                                                       "payment_reminder",
                                                       "audit_log"};
  return tables;
}

// Goes by the type of the stored value, not the declared type of the column, as SQLite may hold
// different types in one column.
nlohmann::json value(const sqlite::Row& row, int column) {
  switch (row.type(column)) {
    case sqlite::ColumnType::Integer:
      return row.integer(column).value_or(0);
    case sqlite::ColumnType::Real: {
      const double number = row.real(column).value_or(0.0);
      // JSON has no infinity or NaN, so such a number becomes null.
      if (!std::isfinite(number)) return nullptr;
      return number;
    }
    case sqlite::ColumnType::Text: {
      // Read raw and passed through lossy first, because nlohmann's dump() throws on invalid UTF-8
      // by default.
      std::string text = brenvolta_core::utf8::lossy(row.raw_text(column).value_or(""));
      // Text holding a JSON object or array is embedded as such: {"a":1} becomes an object, while
      // 12 stays the string "12" and "[draft" stays a string because it does not parse.
      if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
        // With exceptions off, a failed parse gives a discarded value instead of throwing.
        auto embedded = nlohmann::json::parse(text, nullptr, false);
        if (!embedded.is_discarded()) return embedded;
      }
      return text;
    }
    case sqlite::ColumnType::Blob:
    case sqlite::ColumnType::Null:
      return nullptr;
  }
  return nullptr;
}

}  // namespace data_export

brenvolta_core::Result<nlohmann::json> Store::export_json() {
  nlohmann::json tables = nlohmann::json::object();
  for (const std::string_view table : data_export::exported_tables()) {
    // A table name cannot be a bound parameter, so it is formatted in; it comes from the fixed
    // list only.
    auto stmt = BRV_TRY(db(conn_.prepare(fmt::format("SELECT * FROM {} ORDER BY rowid", table))));
    nlohmann::json rows = nlohmann::json::array();
    while (BRV_TRY(db(stmt.step()))) {
      const sqlite::Row row = stmt.row();
      nlohmann::json object = nlohmann::json::object();
      for (int i = 0; i < row.column_count(); ++i) {
        // With SELECT *, a column added by a migration appears here without a change.
        object[std::string(row.column_name(i))] = data_export::value(row, i);
      }
      rows.push_back(std::move(object));
    }
    tables[std::string(table)] = std::move(rows);
  }
  nlohmann::json out = nlohmann::json::object();
  out["format"] = "kestrulan-export";
  out["format_version"] = 1;
  out["exported_at"] = brenvolta_core::Timestamp::now();
  out["schema_version"] = BRV_TRY(migrations::current_version(conn_));
  out["note"] = "Fotos und PDF-Dateien sind nicht enthalten; sie liegen in der Datensicherung.";
  out["tables"] = std::move(tables);
  return out;
}

}  // namespace brenvolta_store
